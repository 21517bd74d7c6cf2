// SPDX-License-Identifier: GPL-3.0-or-later
// "Options": a modal dialog with eight tabs ("DVD", "Audio CD", "MP3", "OGG",
// "WAV", "FLAC", "OPUS", "!!"). The main window hides while it is open. OK has
// every settings page write its controls into g_settings,
// saves the settings, and 512 ms later shows the main window and ends;
// Cancel, Escape, the close box and the About page's Credits write nothing
// and show the main window at once. Whenever the dialog moves (and when it
// is first shown) the guide window is placed beside it.
//
// Keys for the dialog as a whole, wherever the focus is: Enter is OK and
// Escape is Cancel (a focused push button takes Enter for itself, an open
// list takes Escape to close), Ctrl+Tab / Ctrl+PgDn show the next page and
// Ctrl+Shift+Tab / Ctrl+PgUp the previous one, wrapping round.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <array>

class QLabel;
class QPushButton;

namespace tavik {

class PageTabControl;
class OggPage;

// The tabs: the seven settings pages and the About page.
inline constexpr int kOptionsPageCount = 8;

class OptionsDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kCloseDelayMs = 512;

  explicit OptionsDialog(QWidget* mainWindow);
  ~OptionsDialog() override;

  PageTabControl* tabs() const { return tabs_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Page `index` in tab order, nullptr when gone.
  QWidget* page(int index) const;
  bool committing() const { return committing_; }

  void accept() override;  // OK
  void reject() override;  // Cancel, Escape, close box, Credits

 protected:
  void moveEvent(QMoveEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void PlaceGuide();
  void AddPageKeys();
  // Shows the page `step` tabs away from the current one (wrapping).
  void StepPage(int step);
  void ShowMainWindow();

  QPointer<QWidget> main_;
  PageTabControl* tabs_;
  std::array<QPointer<QWidget>, kOptionsPageCount> pages_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QLabel* notice_;
  QTimer closeTimer_;
  bool committing_ = false;
};

}  // namespace tavik
