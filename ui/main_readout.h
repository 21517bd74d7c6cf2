// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's readout: the playing title, chapter and time
// ("T1  C2  0:00:06.2") and the two marks of the clip being marked, written
// over the skin where the skin places the elements "m_clock" and "m_marks",
// in the colour, font and alignment the elements carry (data-color,
// data-font-size, data-font-weight, data-font-family, data-align). A skin
// without them gets a strip of its own along the window's bottom edge.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/state.h"

namespace tavik {

class Skin;

// A line of text drawn over a skin.
class SkinText : public QWidget {
  Q_OBJECT
 public:
  struct Style {
    QColor color{0xdb, 0xe3, 0xec};
    QFont font;
    Qt::Alignment align = Qt::AlignLeft;
    bool backing = false;  // a dark plate behind the text (placed by default)
  };
  SkinText(QWidget* parent, const QString& id);
  // The style the skin gives element `id`; defaults for whatever it leaves out.
  static Style StyleOf(const Skin* skin, const QString& id);
  void SetStyle(const Style& style);
  const Style& style() const { return style_; }
  void SetText(const QString& text);
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  Style style_;
  QString text_;
};

class MainReadout : public QObject {
  Q_OBJECT
 public:
  struct State {
    bool dvd = false;          // a DVD is chosen and its player exists
    bool menu = false;         // a menu shows
    uint32_t title = 0, chapter = 0, ms = 0;
    const ClipMark* clip = nullptr;  // the clip being marked; nullptr: table full
  };
  // Refreshes every 100 ms from `state` (and on Refresh()).
  MainReadout(QWidget* window, const Skin* skin, std::function<State()> state);

  void Refresh();
  SkinText* clock() const { return clock_; }
  SkinText* marks() const { return marks_; }

  static constexpr int kPeriodMs = 100;

 private:
  void Place(const Skin* skin);

  QWidget* window_;
  std::function<State()> state_;
  SkinText* clock_;
  SkinText* marks_;
  QTimer timer_;
};

}  // namespace tavik
