// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_readout.h"

#include <QFontMetrics>
#include <QPainter>

#include "core/clip_text.h"
#include "ui/skin/skin.h"

namespace tavik {

// The widget lets mouse input through to the skin beneath and draws no background, so only its
// text shows. It uses an 11-pixel monospace font until SetStyle gives it the skin's style.
SkinText::SkinText(QWidget* parent, const QString& id) : QWidget(parent) {
  setObjectName(id);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  style_.font = QFont(QStringLiteral("DejaVu Sans Mono"));
  style_.font.setPixelSize(11);
}

SkinText::Style SkinText::StyleOf(const Skin* skin, const QString& id) {
  Style s;
  s.font = QFont(QStringLiteral("DejaVu Sans Mono"));
  s.font.setPixelSize(11);
  // Without a skin every field keeps its default: light grey, 11-pixel monospace, left-aligned,
  // with no backing plate.
  if (skin == nullptr) return s;
  const auto data = [&](const char* name) { return skin->ElementData(id, QString::fromLatin1(name)); };
  // An empty or unknown colour string makes an invalid QColor, so the default colour stays.
  const QColor color(data("data-color"));
  if (color.isValid()) s.color = color;
  if (const QString family = data("data-font-family"); !family.isEmpty()) s.font.setFamily(family);
  bool ok = false;
  // Example: "10.6" rounds to 11 pixels, while "3" or a non-number leaves the size at 11.
  const double size = data("data-font-size").toDouble(&ok);
  // Sizes are document units; a tiny or huge one would hide the text.
  if (ok && size >= 4 && size <= 64) s.font.setPixelSize(static_cast<int>(size + 0.5));
  const QString weight = data("data-font-weight");
  // Any weight other than exactly "normal", including a missing attribute, gives bold.
  s.font.setWeight(weight == QLatin1String("normal") ? QFont::Normal : QFont::Bold);
  const QString align = data("data-align");
  if (align == QLatin1String("right")) s.align = Qt::AlignRight;
  // Any other alignment value, or none, keeps left alignment.
  if (align == QLatin1String("center") || align == QLatin1String("middle")) s.align = Qt::AlignHCenter;
  return s;
}

void SkinText::SetStyle(const Style& style) {
  style_ = style;
  update();
}

void SkinText::SetText(const QString& text) {
  // Equal text returns early, so the 100 ms refresh repaints only when the readout changes.
  if (text == text_) return;
  text_ = text;
  // The tooltip carries the whole text, which the paint may cut short with an ellipsis.
  setToolTip(text);
  update();
}

void SkinText::paintEvent(QPaintEvent*) {
  if (text_.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  if (style_.backing) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(12, 15, 20, 230));
    p.drawRoundedRect(QRectF(rect()), 5, 5);
  }
  p.setFont(style_.font);
  p.setPen(style_.color);
  // With a backing plate, 6 pixels on each side keep the text off the rounded edges.
  const QRect box = rect().adjusted(style_.backing ? 6 : 0, 0, style_.backing ? -6 : 0, 0);
  // Text wider than the box is cut at the right with an ellipsis, so it stays on one line.
  const QString shown = QFontMetrics(style_.font).elidedText(text_, Qt::ElideRight, box.width());
  p.drawText(box, static_cast<int>(style_.align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

MainReadout::MainReadout(QWidget* window, const Skin* skin, std::function<State()> state)
    : QObject(window), window_(window), state_(std::move(state)) {
  clock_ = new SkinText(window, QStringLiteral("m_clock"));
  marks_ = new SkinText(window, QStringLiteral("m_marks"));
  Place(skin);
  timer_.setInterval(kPeriodMs);
  connect(&timer_, &QTimer::timeout, this, &MainReadout::Refresh);
  timer_.start();
  // Refreshing at once makes the readout right before the first timer tick.
  Refresh();
}

void MainReadout::Place(const Skin* skin) {
  // A missing skin, an unloaded one or one without the element gives an empty rect, which selects
  // the fallback strip below.
  const QRect clockRect = skin != nullptr && skin->IsLoaded() ? skin->ElementRect(QStringLiteral("m_clock")) : QRect();
  const QRect marksRect = skin != nullptr && skin->IsLoaded() ? skin->ElementRect(QStringLiteral("m_marks")) : QRect();
  SkinText::Style clockStyle = SkinText::StyleOf(skin, QStringLiteral("m_clock"));
  SkinText::Style marksStyle = SkinText::StyleOf(skin, QStringLiteral("m_marks"));
  // Where the skin places neither, both share a plate along the bottom
  // edge: the clock on the left, the marks on the right.
  constexpr int kStrip = 20, kMargin = 10;
  // Example: a window 400 wide and 300 high gives a strip at x 10, y 270, 380 wide. The clock
  // takes 152 pixels (x 10 to 161) and the marks the remaining 228 (x 162 to 389).
  const QRect strip(kMargin, window_->height() - kStrip - kMargin, std::max(window_->width() - 2 * kMargin, 0), kStrip);
  const QRect left(strip.left(), strip.top(), strip.width() * 2 / 5, kStrip);
  const QRect right(left.right() + 1, strip.top(), strip.right() - left.right(), kStrip);
  // Each element falls back on its own, so a skin that places only one still gets the other in its
  // part of the strip.
  if (clockRect.isEmpty()) {
    clockStyle.backing = true;
    clockStyle.align = Qt::AlignLeft;
  }
  if (marksRect.isEmpty()) {
    marksStyle.backing = true;
    marksStyle.align = Qt::AlignRight;
  }
  clock_->SetStyle(clockStyle);
  marks_->SetStyle(marksStyle);
  clock_->setGeometry(clockRect.isEmpty() ? left : clockRect);
  marks_->setGeometry(marksRect.isEmpty() ? right : marksRect);
  // Raised above sibling widgets so the skin's other children do not cover the text.
  clock_->raise();
  marks_->raise();
}

void MainReadout::Refresh() {
  // Without a state callback an empty State counts as no DVD, which hides both readouts.
  const State s = state_ ? state_() : State{};
  clock_->setVisible(s.dvd);
  marks_->setVisible(s.dvd);
  // Clearing the texts also clears their tooltips while the readouts are hidden.
  if (!s.dvd) {
    clock_->SetText({});
    marks_->SetText({});
    return;
  }
  clock_->SetText(QString::fromStdString(PlayerReadoutText(s.menu, s.title, s.chapter, s.ms)));
  marks_->SetText(QString::fromStdString(MarksReadoutText(s.clip)));
}

}  // namespace tavik
