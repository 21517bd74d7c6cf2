// SPDX-License-Identifier: GPL-3.0-or-later
// The guide: a skinned window showing the program's help pages
// (guide/welcome.gud at first). The options dialog places it beside itself
// with MSG_PLACE (x, y): the first time after each opening of the options it
// turns to guide/setting.gud, then it moves to (x + 2, y) and shows.
// "h_close" hides it, "h_home", "h_back" and "h_forward" navigate, "h_mail"
// opens the prepared mail (misc/toa.eml) with the desktop's mail program.
// In safe mode a strip above the page says that it is on.
#pragma once

#include <QUrl>

#include "ui/skinned_window.h"

class QTextBrowser;

namespace tavik {

class GuideWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  GuideWindow();
  std::vector<FallbackObject> FallbackObjects() const override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  static QString HomePage();      // g_appFolder + "/guide/welcome.gud"
  static QString SettingsPage();  // g_appFolder + "/guide/setting.gud"
  QTextBrowser* browser() const { return page_; }
  // The page shown now.
  QUrl CurrentPage() const;

 protected:
  void OnObjectClicked(const QString& name) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Navigate(const QString& file);
  // In safe mode a strip above the page says so.
  void ShowSafeModeNotice();
  QTextBrowser* page_ = nullptr;
};

}  // namespace tavik
