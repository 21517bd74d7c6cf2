// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of launcher_test: the real launcher (Tavik started from this
// program's own folder) with the mode given as the first argument
// ("normal", "safe", "501", or "exit") chosen and "Start" (or "Exit")
// clicked by the program itself once the dialog shows.
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "launcher/launcher_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "normal";
  return tavik::RunLauncher([mode](tavik::LauncherDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, mode] {
      const char* radio = std::strcmp(mode, "safe") == 0  ? "safeMode"
                          : std::strcmp(mode, "501") == 0 ? "ring501"
                                                          : "normal";
      auto* r = dialog.findChild<QRadioButton*>(QString::fromLatin1(radio));
      QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(8, r->height() / 2));
      const char* button = std::strcmp(mode, "exit") == 0 ? "exit" : "start";
      QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
    });
  });
}
