// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/page_tab_control.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QStyleOptionTabWidgetFrame>

namespace tavik {

// Implements embedded tab pages and the tab control that hosts them. TabPage finds its controls
// when polished, when shown and in one queued pass after children are added. It connects each
// control once, marked by a property, and turns clicks, choices, edits and value changes into
// command or notification signals, which PageTabControl re-emits as its own. PageTabControl keeps
// one Entry (page, remembered focus, data) per tab of its QTabBar. On currentChanged it hides the
// page being left and shows and focuses the new one, and the application's focusChanged keeps the
// shown page's focus up to date.
TabPage::TabPage(QWidget* parent) : QDialog(parent, Qt::Widget) { setAutoFillBackground(true); }

namespace {

// Marks a widget as already connected, so the repeated wiring passes (polish, show, queued after
// ChildAdded) never connect one control twice.
constexpr const char* kWiredProperty = "tavikPageWired";

int ControlId(const QWidget* control) {
  bool ok = false;
  // A missing property, or one that is not an int, gives 0.
  const int id = control->property(TabPage::kControlIdProperty).toInt(&ok);
  return ok ? id : 0;
}

}  // namespace

// The controls are destroyed after this object has stopped being a TabPage:
// nothing they emit on the way may reach it.
TabPage::~TabPage() {
  // findChildren is recursive, so controls inside containers at any depth are cut off as well.
  for (QWidget* w : findChildren<QWidget*>()) QObject::disconnect(w, nullptr, this, nullptr);
}

void TabPage::SendCommand(int id, Event event, QWidget* control) {
  // The page's own handling runs before the signal, so a derived page sees a command before the
  // tab control and the dialog do.
  OnCommand(id, event, control);
  emit command(id, event, control);
}

void TabPage::SendNotification(int id, Event event, QWidget* control) { emit notification(id, event, control); }

void TabPage::WireControls() {
  // Cleared first: a child added during or after this pass queues a fresh pass. Only direct
  // children are walked here; Wire descends into containers.
  wirePending_ = false;
  for (QObject* child : children()) {
    if (auto* w = qobject_cast<QWidget*>(child)) Wire(w);
  }
}

// Connects one control, or looks inside a container. The inner parts of a
// control (a combo box's edit and list, a spin box's edit) are its own, and
// a nested page reports for itself.
void TabPage::Wire(QWidget* w) {
  if (qobject_cast<TabPage*>(w) != nullptr || w->isWindow()) return;
  const bool wired = w->property(kWiredProperty).toBool();
  // The QPointer becomes null when the control is destroyed, and each lambda tests it before
  // reporting.
  QPointer<QWidget> control(w);
  // A recognised control is not descended into, so the inner edit of an editable combo box or a
  // spin box is never wired on its own.
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    if (!wired) {
      connect(button, &QAbstractButton::clicked, this, [this, control] {
        if (control) SendCommand(ControlId(control), Event::kClicked, control);
      });
    }
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    if (!wired) {
      // activated fires only for the user's choice, not for setCurrentIndex.
      connect(combo, &QComboBox::activated, this, [this, control] {
        if (control) SendCommand(ControlId(control), Event::kSelectionChanged, control);
      });
    }
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (!wired) {
      // textEdited fires only for the user's typing, not for setText.
      connect(edit, &QLineEdit::textEdited, this, [this, control] {
        if (control) SendCommand(ControlId(control), Event::kTextChanged, control);
      });
    }
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
    if (!wired) {
      // valueChanged also fires when code sets the value, so notifications include programmatic
      // changes.
      connect(slider, &QAbstractSlider::valueChanged, this, [this, control] {
        if (control) SendNotification(ControlId(control), Event::kValueChanged, control);
      });
    }
  } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
    if (!wired) {
      connect(spin, &QSpinBox::valueChanged, this, [this, control] {
        if (control) SendNotification(ControlId(control), Event::kValueChanged, control);
      });
    }
  } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
    if (!wired) {
      connect(spin, &QDoubleSpinBox::valueChanged, this, [this, control] {
        if (control) SendNotification(ControlId(control), Event::kValueChanged, control);
      });
    }
  } else {
    // Containers are never marked, so every pass looks inside them again and finds controls added
    // to them later.
    for (QObject* child : w->children()) {
      if (auto* inner = qobject_cast<QWidget*>(child)) Wire(inner);
    }
    return;
  }
  w->setProperty(kWiredProperty, true);
}

bool TabPage::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Polish:
      WireControls();
      break;
    case QEvent::ChildAdded:
      // The child is not built yet: look at it once the event loop runs.
      if (!wirePending_) {
        wirePending_ = true;
        // Many ChildAdded events before the loop runs collapse into one pass: adding five controls
        // in a constructor queues a single WireControls.
        QMetaObject::invokeMethod(this, &TabPage::WireControls, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  // Both handled cases still reach QDialog.
  return QDialog::event(e);
}

void TabPage::showEvent(QShowEvent* e) {
  // Picks up controls added since the last pass before the page becomes visible.
  WireControls();
  QDialog::showEvent(e);
}

// A dialog would take Enter for its default button and Escape for reject:
// an embedded page leaves both to the window around it.
void TabPage::keyPressEvent(QKeyEvent* e) {
  // The keypad flag is masked so keypad Enter counts as plain Enter; with Ctrl, Shift or Alt held,
  // QDialog still gets the key.
  const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
  const bool dialogKey = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape;
  if (dialogKey && mods == Qt::NoModifier) {
    // Ignored events propagate to the parent widget.
    e->ignore();
    return;
  }
  QDialog::keyPressEvent(e);
}

PageTabControl::PageTabControl(QWidget* parent) : QWidget(parent), tabs_(new QTabBar(this)) {
  // paintEvent draws the frame itself; tabs keep their natural width.
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  setFocusPolicy(Qt::TabFocus);
  connect(tabs_, &QTabBar::currentChanged, this, &PageTabControl::OnCurrentChanged);
  // Application-wide, so focus moving inside the shown page is recorded whatever widget takes it.
  connect(qApp, &QApplication::focusChanged, this, &PageTabControl::OnFocusChanged);
}

PageTabControl::~PageTabControl() {
  RemoveAllPages();
  // Focus moves while the base class takes the tab bar down: they are no
  // longer this control's to note.
  QObject::disconnect(qApp, &QApplication::focusChanged, this, &PageTabControl::OnFocusChanged);
  // The tab bar is a child taken down later by ~QWidget; cut so OnCurrentChanged is not called
  // then.
  QObject::disconnect(tabs_, nullptr, this, nullptr);
}

QWidget* PageTabControl::Page(int index) const {
  // Out of range, including shown_ == -1, gives null.
  if (index < 0 || index >= Count()) return nullptr;
  return entries_[static_cast<size_t>(index)].page;
}

int32_t PageTabControl::Data(int index) const {
  if (index < 0 || index >= Count()) return 0;
  return entries_[static_cast<size_t>(index)].data;
}

QWidget* PageTabControl::FocusOf(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return entries_[static_cast<size_t>(index)].focus;
}

int PageTabControl::AddPage(const QString& label, int32_t data, QWidget* page) {
  if (page == nullptr) return -1;
  // addTab on an empty bar would emit currentChanged(0) before the entry exists; the first page is
  // shown by hand below instead.
  const QSignalBlocker block(tabs_);
  const int index = tabs_->addTab(label);
  if (index < 0) return -1;
  Entry entry;
  entry.page = page;
  entry.data = data;
  page->setParent(this);
  // Hidden until its tab is selected.
  page->hide();
  if (auto* tabPage = qobject_cast<TabPage*>(page)) {
    // Wired at once, so controls already on the page report before it is ever shown.
    tabPage->WireControls();
    connect(tabPage, &TabPage::command, this, &PageTabControl::command);
    connect(tabPage, &TabPage::notification, this, &PageTabControl::notification);
  }
  entries_.push_back(entry);
  // An empty size would give the page negative dimensions; every page is placed again when it is
  // shown.
  if (!rect().isEmpty()) PlacePage(index);
  // The page's focus starts on its first control that takes the focus.
  QWidget* first = nullptr;
  if (WantsFirstChildFocus(index, data)) {
    for (QWidget* child : page->findChildren<QWidget*>()) {
      // Tab or strong focus both include TabFocus.
      if (child->focusPolicy() & Qt::TabFocus) {
        first = child;
        break;
      }
    }
    if (first == nullptr) first = page;
  } else {
    // The widget focused right now, which may lie outside the page.
    first = QApplication::focusWidget();
  }
  entries_.back().focus = first;
  Layout();
  // Only the first page is shown here, since the blocked currentChanged could not show it.
  if (index == 0) {
    tabs_->setCurrentIndex(0);
    shown_ = 0;
    PlacePage(0);
    page->show();
  }
  return index;
}

void PageTabControl::RemoveAllPages() {
  for (int i = Count() - 1; i >= 0; --i) {
    Entry& e = entries_[static_cast<size_t>(i)];
    OnPageRemoved(i, e.data);
    // Out of the table before it goes, so the focus changes its deletion
    // causes find nothing of it.
    QPointer<QWidget> page = e.page;
    e.page = nullptr;
    e.focus = nullptr;
    // Deleting a page already destroyed elsewhere deletes null, which does nothing.
    delete page.data();
  }
  entries_.clear();
  shown_ = -1;
  // Removing the tabs emits no currentChanged while entries_ is already empty.
  const QSignalBlocker block(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(tabs_->count() - 1);
}

void PageTabControl::SetTabShape(QTabBar::Shape shape) {
  tabs_->setShape(shape);
  Layout();
}

// The index is unused: every page gets the same rect. Example, tabs north, 400×300 control, bar
// hint height 24: {4, 28, 392, 268}.
QRect PageTabControl::PageRect(int) const {
  const int w = width(), h = height();
  const int rows = 1;
  const QSize bar = tabs_->sizeHint();
  switch (tabs_->shape()) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
      return {4, 4, w - 8, h - rows * bar.height() - 8};
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
      return {rows * bar.width() + 4, 4, w - rows * bar.width() - 8, h - 8};
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
      // The bar takes the right edge, so x stays 4 and only the width shrinks.
      return {4, 4, w - rows * bar.width() - 8, h - 8};
    default:
      return {4, rows * bar.height() + 4, w - 8, h - rows * bar.height() - 8};
  }
}

void PageTabControl::PlacePage(int index) {
  QWidget* page = Page(index);
  if (page != nullptr) page->setGeometry(PageRect(index));
}

void PageTabControl::Layout() {
  // The bar spans the whole edge it sits on, at its hinted thickness.
  const QSize bar = tabs_->sizeHint();
  switch (tabs_->shape()) {
    case QTabBar::RoundedSouth:
    case QTabBar::TriangularSouth:
      tabs_->setGeometry(0, height() - bar.height(), width(), bar.height());
      break;
    case QTabBar::RoundedWest:
    case QTabBar::TriangularWest:
      tabs_->setGeometry(0, 0, bar.width(), height());
      break;
    case QTabBar::RoundedEast:
    case QTabBar::TriangularEast:
      tabs_->setGeometry(width() - bar.width(), 0, bar.width(), height());
      break;
    default:
      tabs_->setGeometry(0, 0, width(), bar.height());
  }
  if (shown_ >= 0) PlacePage(shown_);
}

void PageTabControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Layout();
}

void PageTabControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  // 3 pixels outside the page rect, so with the 4-pixel margin the frame lies 1 pixel inside the
  // control; shown_ may be -1, since PageRect ignores it.
  frame.rect = PageRect(shown_).adjusted(-3, -3, 3, 3);
  frame.shape = tabs_->shape();
  frame.tabBarSize = tabs_->sizeHint();
  style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &p, this);
}

void PageTabControl::OnCurrentChanged(int index) {
  // The page being left: tell, then hide it (its focus is already known).
  if (shown_ >= 0 && shown_ < Count()) {
    Entry& old = entries_[static_cast<size_t>(shown_)];
    OnPageHiding(shown_, old.data);
    QWidget* focus = QApplication::focusWidget();
    // Read before hide(), which moves the focus out of the page; a focus outside the old page is
    // not kept.
    if (old.page && focus != nullptr && old.page->isAncestorOf(focus)) old.focus = focus;
    if (old.page) old.page->hide();
  }
  // Updated before the range check, so a tab index of -1 leaves nothing shown.
  shown_ = index;
  if (index < 0 || index >= Count()) return;
  Entry& now = entries_[static_cast<size_t>(index)];
  if (now.page) {
    PlacePage(index);
    now.page->show();
    if (now.focus) now.focus->setFocus(Qt::OtherFocusReason);
  }
  // Called even when the entry's page has been destroyed.
  OnPageShown(index, now.data);
}

void PageTabControl::OnFocusChanged(QWidget*, QWidget* now) {
  if (now == nullptr || shown_ < 0 || shown_ >= Count()) return;
  Entry& e = entries_[static_cast<size_t>(shown_)];
  // Only visible widgets inside the shown page are recorded.
  if (e.page && e.page->isAncestorOf(now) && now->isVisible()) e.focus = now;
}

void PageTabControl::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  // When the control itself receives the focus (it takes Tab focus), the focus is passed on to the
  // shown page's remembered control.
  if (QWidget* focus = FocusOf(shown_)) focus->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavik
