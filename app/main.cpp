// SPDX-License-Identifier: GPL-3.0-or-later
// Tavik: the program. Run from its data folder (or anywhere: it moves
// there itself), optionally with one switch, "-safemode" or "-fp501".
#include <QApplication>
#include <QStyleFactory>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tavik_app.h"
#include "disc/drives.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  // Sounds go through GStreamer unless the user chose otherwise.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  // Disc images and DVD folders named after the switch, made absolute before
  // the program moves to its own folder.
  std::vector<std::string> discNames;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == tavik::kSwitchSafeMode || arg == tavik::kSwitchRing501) continue;
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(arg, ec);
    if (!ec && std::filesystem::exists(path, ec)) discNames.push_back(path.string());
  }
  tavik::TavikApp::EnterProgramFolder();
  // The start switch is the raw argument tail, taken before QApplication
  // removes the options it knows ("-reverse", "-style x", ...) from argv.
  const std::string tail = tavik::CommandTail(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavik"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  tavik::TavikApp tavik;
  tavik::UseDiscProbe();
  // The job threads run a few nice steps below the window thread, so the
  // windows answer at once while a rip takes the rest of the machine.
  tavik::SetJobThreadNice(5);
  return tavik.Run(tail, discNames);
}
