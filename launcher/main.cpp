// SPDX-License-Identifier: GPL-3.0-or-later
// launcher: the start manager. Starts Tavik from this program's own folder
// in the mode the user picks, and ends.
#include <QApplication>
#include <QStyleFactory>

#include "launcher/launcher_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("launcher"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  return tavik::RunLauncher();
}
