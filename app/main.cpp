// Tavik: the program. Run from its data folder (or anywhere: it moves
// there itself), optionally with one switch, "-safemode" or "-fp501".
#include <QApplication>
#include <QStyleFactory>

#include "app/tavik_app.h"

int main(int argc, char** argv) {
  // Sounds go through GStreamer unless the user chose otherwise.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");
  tavik::TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavik"));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  tavik::TavikApp tavik;
  return tavik.Run(argc, argv);
}
