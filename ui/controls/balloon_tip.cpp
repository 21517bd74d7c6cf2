// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/balloon_tip.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

namespace tavik {

// The balloon never takes focus from the dialog, and lets clicks through unless ShowAt gives it
// links. The translucent background lets the rounded outline and its tip show over what lies
// beneath.
BalloonTip::BalloonTip() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  font_ = QFont(QStringLiteral("Arial"));
  font_.setPixelSize(16);
  font_.setWeight(QFont::Bold);
}

BalloonTip::~BalloonTip() {
  showTimer_.stop();
  watchTimer_.stop();
  hideTimer_.stop();
  // Create installs this filter on the whole application, so it must come off before the object
  // goes. The qApp check covers a balloon that outlives the application object.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

void BalloonTip::Create(QWidget* parent) {
  parent_ = parent;
  // Owned by the dialog's window: hidden and destroyed with it.
  if (parent != nullptr) {
    // setParent would reset the window flags, so the current ones are passed back to keep the
    // balloon a frameless tooltip window.
    setParent(parent->window(), windowFlags());
    // The filter sees every object's events in the program, and eventFilter narrows them to the
    // owner's window.
    qApp->installEventFilter(this);
  }
}

void BalloonTip::AddTool(QWidget* control, const QString& text, const QIcon& icon) {
  if (control == nullptr) return;
  // One watch per control: a second call only replaces text and icon. (A
  // lambda cannot be a unique connection, so the map says whether it exists.)
  if (!tools_.contains(control)) {
    // The destroyed signal drops the control's entry, so tools_ never keeps a pointer to a deleted
    // widget as a key. With `this` as context, the connection ends if the balloon goes first.
    connect(control, &QObject::destroyed, this, [this, control] { tools_.remove(control); });
  }
  tools_.insert(control, Tool{text, icon});
}

void BalloonTip::SetIcon(const QIcon& icon) {
  icon_ = icon;
  if (icon.isNull()) {
    iconWidth_ = iconHeight_ = 0;
  } else {
    // Twice the icon's centre: its full size.
    const QList<QSize> sizes = icon.availableSizes();
    // An icon that reports no sizes is taken as 32 by 32.
    const QSize s = sizes.isEmpty() ? QSize(32, 32) : sizes.front();
    iconWidth_ = s.width();
    iconHeight_ = s.height();
  }
  if (isVisible()) update();
}

bool BalloonTip::eventFilter(QObject* watched, QEvent* event) {
  // Only events of the owner's window are relayed.
  if (parent_ != nullptr && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w != this && w->window() == parent_->window()) RelayEvent(watched, event);
  }
  // The base result is returned, so every relayed event still reaches its own target.
  return QWidget::eventFilter(watched, event);
}

void BalloonTip::RelayEvent(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseMove: {
      const QPoint cursor = QCursor::pos();
      // With a tool under the cursor, anchor_ becomes the cursor, so the check below leaves the
      // new balloon pending. With no tool under it, a cursor off the anchor hides the balloon.
      if (cursor != anchor_) {
        QWidget* under = QApplication::widgetAt(cursor);
        auto it = under != nullptr ? tools_.constFind(under) : tools_.constEnd();
        if (it != tools_.constEnd()) {
          actionShown_ = false;
          setAttribute(Qt::WA_TransparentForMouseEvents, true);
          text_ = it->text;
          anchor_ = cursor;
          SetIcon(it->icon);
          showTimer_.start(showDelay, this);
        }
      }
      if (QCursor::pos() != anchor_) HideBalloon();
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
      HideBalloon();
      break;
    default:
      break;
  }
}

QPainterPath BalloonTip::Shape(QSize* box) const {
  const QFontMetrics fm(font_);
  QString measured = text_;
  if (actionShown_) {
    for (const Action& a : actions_) measured += QStringLiteral("\n") + a.label;
  }
  QRect text = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, measured);
  // The text gets 12 pixels of margin left and right and 10 above and below. Text measuring 100 by
  // 20 gives a box of 124 by 40.
  text.adjust(-12, -10, 12, 10);
  int w = text.width();
  int h = text.height();
  // With a 32-pixel icon, that 124-wide box becomes 148.
  if (!icon_.isNull()) w += iconWidth_ - 8;
  h = std::max(h, iconHeight_);
  if (box != nullptr) *box = QSize(w, h);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, w, h), 6, 5);
  QPainterPath tip;
  // The tip is a triangle 25 pixels wide at its base, hanging from the bottom edge. It ends 15
  // below the box, 12 in from the right.
  tip.moveTo(w - 12, h - 10);
  tip.lineTo(w - 12, h + 15);
  tip.lineTo(w - 37, h - 10);
  tip.closeSubpath();
  return path.united(tip);
}

void BalloonTip::ShowNow() {
  QSize box;
  const QPainterPath shape = Shape(&box);
  const int w = box.width(), h = box.height();
  // The extra 25 rows hold the tip. The mask limits the window to the outline, so clicks outside
  // it pass through.
  QBitmap mask(w, h + 25);
  mask.fill(Qt::color0);
  {
    QPainter p(&mask);
    p.setPen(Qt::color1);
    p.setBrush(Qt::color1);
    p.drawPath(shape);
  }
  // Both offsets put the tip's end (w - 12, h + 15) on the anchor. A 148 by 40 box at anchor (500,
  // 300) lands at (364, 245), sized 148 by 65.
  setGeometry(anchor_.x() - w + 12, anchor_.y() - h - 15, w, h + 25);
  setMask(mask);
  show();
  raise();
  update();
  watchTimer_.start(kWatchPeriodMs, this);
}

void BalloonTip::ShowAt(const QPoint& anchor, const QString& text, const QIcon& icon) {
  anchor_ = anchor;
  text_ = text;
  actionShown_ = !actions_.isEmpty();
  // A balloon with a link takes clicks; the others let them through.
  setAttribute(Qt::WA_TransparentForMouseEvents, !actionShown_);
  SetIcon(icon);
  ShowNow();
  // ShowNow starts the cursor watch, and this cancels it, so moving the mouse does not hide a
  // ShowAt balloon.
  watchTimer_.stop();  // stays until a button press, HideAfter or HideBalloon
}

void BalloonTip::SetAction(const QString& label, std::function<void()> run) {
  actions_.clear();
  AddAction(label, std::move(run));
}

void BalloonTip::AddAction(const QString& label, std::function<void()> run) {
  if (!label.isEmpty()) actions_.push_back({label, std::move(run)});
}

QRect BalloonTip::ActionRect(int index) const {
  if (!actionShown_ || index < 0 || index >= actionCount()) return {};
  const QFontMetrics fm(font_);
  const QRect textBox = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text_);
  int left = 12;
  if (!icon_.isNull()) left += iconWidth_ - 8;
  // Links go below the text, one line spacing apart, as Shape measures them. Text 19 high with a
  // spacing of 19 puts link 1 at y = 10 + 19 + 19 = 48.
  return QRect(left, 10 + textBox.height() + index * fm.lineSpacing(), fm.horizontalAdvance(actions_[index].label),
               fm.height());
}

void BalloonTip::HideAfter(int ms) {
  if (ms > 0) {
    hideTimer_.start(ms, this);
  } else {
    // A value of 0 or below cancels a pending hide.
    hideTimer_.stop();
  }
}

void BalloonTip::mousePressEvent(QMouseEvent* e) {
  std::function<void()> run;
  for (int i = 0; i < actionCount(); ++i) {
    // The lines' click areas meet halfway between them.
    if (ActionRect(i).adjusted(-4, -1, 4, 1).contains(e->position().toPoint())) {
      // The callback is copied before the balloon hides, then called from the local copy. That
      // copy stays valid even if the callback clears or replaces actions_.
      run = actions_[i].run;
      break;
    }
  }
  HideBalloon();
  if (run) run();
}

void BalloonTip::Hide() { HideBalloon(); }

bool BalloonTip::RunAction() {
  if (!isVisible() || !actionShown_ || actions_.isEmpty() || !actions_.front().run) return false;
  std::function<void()> run = actions_.front().run;
  HideBalloon();
  run();
  return true;
}

void BalloonTip::HideBalloon() {
  showTimer_.stop();
  watchTimer_.stop();
  hideTimer_.stop();
  if (isVisible()) hide();
}

void BalloonTip::timerEvent(QTimerEvent* e) {
  if (e->timerId() == showTimer_.timerId()) {
    showTimer_.stop();
    ShowNow();
  } else if (e->timerId() == watchTimer_.timerId()) {
    if (QCursor::pos() != anchor_) HideBalloon();
  } else if (e->timerId() == hideTimer_.timerId()) {
    HideBalloon();
  } else {
    QWidget::timerEvent(e);
  }
}

void BalloonTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = Shape();
  p.setPen(QPen(QColor(16, 16, 48), 1));
  p.setBrush(QColor(240, 240, 248));
  // The half-pixel shift puts the one-pixel outline on pixel centres, so antialiasing keeps it
  // sharp.
  p.drawPath(shape.translated(0.5, 0.5));
  p.setFont(font_);
  p.setPen(QColor(16, 16, 48));
  QRect textBox = rect().adjusted(12, 10, 0, 0);
  if (!icon_.isNull()) textBox.adjust(iconWidth_ - 8, 0, 0, 0);
  p.drawText(textBox, Qt::AlignLeft | Qt::AlignTop, text_);
  if (actionShown_) {
    QFont link = font_;
    link.setUnderline(true);
    p.setFont(link);
    p.setPen(QColor(24, 64, 176));
    for (int i = 0; i < actionCount(); ++i) p.drawText(ActionRect(i), Qt::AlignLeft | Qt::AlignTop, actions_[i].label);
  }
  // The icon is always drawn 16 by 16, whatever size SetIcon recorded.
  if (!icon_.isNull()) icon_.paint(&p, QRect(10, 8, 16, 16));
}

}  // namespace tavik
