// SPDX-License-Identifier: GPL-3.0-or-later
// Tab pages: a tab bar that owns one child page per tab, shows the page of
// the selected tab inside its frame and remembers, per page, which control
// had the focus, so switching tabs and back returns the focus there.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTabBar>
#include <QWidget>
#include <cstdint>
#include <vector>

namespace tavik {

// Base of the pages: a dialog embedded as a child. Enter and Escape never
// close it (accept and reject do nothing): the page passes both keys on to
// the window that holds it, so they act for the dialog as a whole.
//
// What the user does with the controls on a page is reported as commands
// and notifications, which the page passes on to its parent: the tab control
// re-emits them as its own signals of the same names, for the dialog that
// holds it. Commands come from buttons (check boxes and radio buttons
// included: clicked), combo boxes (the user chose an item: activated) and
// line edits (the user changed the text: textEdited); notifications from
// sliders, scroll bars and spin boxes (valueChanged). The page handles a
// command itself first (OnCommand), then passes it on; a notification goes
// on without its own handling. `id` is the control's "controlId" property
// (0 when it has none); `control` the control itself. Controls are found on
// the page, at any depth, when it is polished and each time it is shown;
// controls inside a nested page are that page's.
class TabPage : public QDialog {
  Q_OBJECT
 public:
  enum class Event : int {
    kClicked = 0,           // command
    kSelectionChanged = 1,  // command
    kTextChanged = 2,       // command
    kValueChanged = 3,      // notification
  };
  Q_ENUM(Event)
  // The property that carries a control's id (an int).
  static constexpr const char* kControlIdProperty = "controlId";

  explicit TabPage(QWidget* parent = nullptr);
  ~TabPage() override;
  void accept() override {}
  void reject() override {}

  // Reports a command / notification as a control would (for events the
  // automatic wiring does not know).
  void SendCommand(int id, Event event, QWidget* control = nullptr);
  void SendNotification(int id, Event event, QWidget* control = nullptr);
  // Connects the controls on the page not connected yet.
  void WireControls();

 signals:
  void command(int id, tavik::TabPage::Event event, QWidget* control);
  void notification(int id, tavik::TabPage::Event event, QWidget* control);

 protected:
  // The page's own handling of a command, before it goes to the parent.
  virtual void OnCommand(int /*id*/, Event /*event*/, QWidget* /*control*/) {}
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Wire(QWidget* widget);
  bool wirePending_ = false;
};

class PageTabControl : public QWidget {
  Q_OBJECT
 public:
  explicit PageTabControl(QWidget* parent = nullptr);
  ~PageTabControl() override;

  // Adds a tab with the label and shows `page` under it. The page becomes a
  // child of the control, which destroys it in RemoveAllPages and when it is
  // destroyed itself (a page deleted before that is simply dropped). A
  // TabPage's commands and notifications come out of the control's signals
  // below. -1, and no tab, when there is no page.
  int AddPage(const QString& label, int32_t data, QWidget* page);

  int Count() const { return static_cast<int>(entries_.size()); }
  QWidget* Page(int index) const;
  int32_t Data(int index) const;
  int CurrentIndex() const { return tabs_->currentIndex(); }
  void SetCurrentIndex(int index) { tabs_->setCurrentIndex(index); }
  QTabBar* tabBar() const { return tabs_; }
  // The control remembered as the page's focus.
  QWidget* FocusOf(int index) const;

  // Tabs at the top (North), bottom (South), left (West) or right (East).
  void SetTabShape(QTabBar::Shape shape);

  // Removes and destroys every page from the last to the first
  // (OnPageRemoved for each, before its page goes). A derived control calls
  // this in its destructor to get OnPageRemoved.
  void RemoveAllPages();

  // Where page `index` goes for the current size.
  QRect PageRect(int index) const;

 signals:
  // A command or notification of a page's control (see TabPage), passed on
  // from the page: the dialog holding the control connects to these.
  void command(int id, tavik::TabPage::Event event, QWidget* control);
  void notification(int id, tavik::TabPage::Event event, QWidget* control);

 protected:
  virtual bool WantsFirstChildFocus(int /*index*/, int32_t /*data*/) { return true; }
  virtual void OnPageShown(int /*index*/, int32_t /*data*/) {}
  virtual void OnPageHiding(int /*index*/, int32_t /*data*/) {}
  virtual void OnPageRemoved(int /*index*/, int32_t /*data*/) {}

  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  struct Entry {
    QPointer<QWidget> page;
    QPointer<QWidget> focus;
    int32_t data = 0;
  };
  void Layout();
  void PlacePage(int index);
  void OnCurrentChanged(int index);
  void OnFocusChanged(QWidget* old, QWidget* now);

  QTabBar* tabs_;
  std::vector<Entry> entries_;
  int shown_ = -1;
};

}  // namespace tavik
