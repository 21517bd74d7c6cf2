// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_units.h"

#include <QFontMetricsF>
#include <cmath>

namespace tavik {

// Gives the dialog font and converts dialog units to pixels. DialogUnits measures the font once,
// taking the average advance of the 52 letters as its base width and the line height as its base
// height (6 and 13 when either is not positive). X and Y scale units by a quarter and an eighth of
// these.
QFont DialogFont() {
  QFont font(QStringLiteral("Arial"));
  font.setPointSize(8);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetricsF fm(font);
  static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  baseX_ = fm.horizontalAdvance(kAlphabet) / kAlphabet.size();
  baseY_ = fm.height();
  if (baseX_ <= 0) baseX_ = 6;
  if (baseY_ <= 0) baseY_ = 13;
}

// lround rounds halves away from zero: with baseX_ 6, X(7) = round(10.5) = 11.
int DialogUnits::X(int units) const { return static_cast<int>(std::lround(units * baseX_ / 4.0)); }
int DialogUnits::Y(int units) const { return static_cast<int>(std::lround(units * baseY_ / 8.0)); }

QRect DialogUnits::Rect(int left, int top, int width, int height) const {
  return {X(left), Y(top), X(width), Y(height)};
}

QSize DialogUnits::Size(int width, int height) const { return {X(width), Y(height)}; }

}  // namespace tavik
