// SPDX-License-Identifier: GPL-3.0-or-later
// A review tool (not a test): the options dialog in its frame, on the tab
// given as the argument (0..5), with the guide beside it, for
// tools/screenshot-skins.sh.
#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTimer>
#include <cstdlib>

#include "app/tavik_app.h"
#include "core/state.h"
#include "ui/controls/page_tab_control.h"
#include "ui/guide_window.h"
#include "ui/options/options_window.h"

using namespace tavik;

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TavikApp tavik;
  g_appFolder = QDir::currentPath().toStdString();
  g_safeMode = true;  // a review: OK must not save anything
  NewSkin(g_commonSkin)->LoadSkin(QStringLiteral("skui/common.ui"));
  if (g_commonSkin->HasPalette()) QApplication::setPalette(g_commonSkin->Palette());
  const int tab = argc > 1 ? std::atoi(argv[1]) : 0;
  if (tab == 3 && argc > 2) {  // an Ogg choice the encoder refuses
    g_settings.oggVbrEnabled = false;
    g_settings.oggChannelsIndex = 0;
    g_settings.oggSampleRateIndex = 0;
    g_settings.oggCbrIndex = 2;
  }
  auto* guide = new GuideWindow;
  guide->hide();
  auto* main = new QWidget;
  OptionsDialog dialog(main);
  dialog.tabs()->SetCurrentIndex(tab);
  dialog.move(60, 60);
  dialog.show();
  return dialog.exec();
}
