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
// close it (accept and reject do nothing).
class TabPage : public QDialog {
  Q_OBJECT
 public:
  explicit TabPage(QWidget* parent = nullptr);
  void accept() override {}
  void reject() override {}
};

class PageTabControl : public QWidget {
  Q_OBJECT
 public:
  explicit PageTabControl(QWidget* parent = nullptr);
  ~PageTabControl() override;

  // Adds a tab with the label and shows `page` under it (the page becomes a
  // child of the control, not owned). -1, and no tab, when there is no page.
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

  // Removes every page from the last to the first (OnPageRemoved for each).
  // A derived control calls this in its destructor to get OnPageRemoved.
  void RemoveAllPages();

  // Where page `index` goes for the current size.
  QRect PageRect(int index) const;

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
    bool owned = false;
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
