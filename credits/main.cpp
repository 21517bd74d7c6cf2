// SPDX-License-Identifier: GPL-3.0-or-later
// rollen: the credits. Started by Tavik as "rollen zulbg"; with any other
// arguments it ends at once without a window.
#include <QApplication>
#include <cstring>

#include "credits/credits_dialog.h"

int main(int argc, char** argv) {
  // The raw arguments, before Qt takes any of its own options.
  if (argc != 2 || std::strcmp(argv[1], "zulbg") != 0) return 1;
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("rollen"));
  tavik::credits::CreditsOptions options;
  options.musicPath = tavik::credits::FindMusic();
  tavik::credits::CreditsDialog dialog(std::move(options));
  dialog.exec();
  return 0;
}
