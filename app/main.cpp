// Tavik: the program. Run from its data folder (or anywhere: it moves
// there itself), optionally with one switch, "-safemode" or "-fp501".
#include <QApplication>
#include <QStyleFactory>
#include <string>

#include "app/tavik_app.h"

int main(int argc, char** argv) {
  // Sounds go through GStreamer unless the user chose otherwise.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  tavik::TavikApp::EnterProgramFolder();
  // The start switch is the raw argument tail, taken before QApplication
  // removes the options it knows ("-reverse", "-style x", ...) from argv.
  const std::string tail = tavik::CommandTail(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavik"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  tavik::TavikApp tavik;
  return tavik.Run(tail);
}
