// SPDX-License-Identifier: GPL-3.0-or-later
// Where a floating window goes beside another window: to its right when it
// fits on the screen there, else to its left, else below, else above, and
// in any case inside the screen's available area. The two never overlap
// unless the screen has no room beside the other window at all.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <algorithm>

namespace tavik {

inline QPoint PlaceBeside(const QRect& other, QSize size, const QRect& screen, int gap = 8) {
  const auto clampX = [&](int x) { return std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())); };
  const auto clampY = [&](int y) { return std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())); };
  const int right = other.right() + 1 + gap;
  if (right + size.width() <= screen.right() + 1) return {right, clampY(other.top())};
  const int left = other.left() - gap - size.width();
  if (left >= screen.left()) return {left, clampY(other.top())};
  const int below = other.bottom() + 1 + gap;
  if (below + size.height() <= screen.bottom() + 1) return {clampX(other.left()), below};
  const int above = other.top() - gap - size.height();
  if (above >= screen.top()) return {clampX(other.left()), above};
  // No room beside it: at least on the screen.
  return {clampX(right), clampY(other.top())};
}

}  // namespace tavik
