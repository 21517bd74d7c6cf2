// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog units: the dialogs are laid out in units of the dialog font (a
// quarter of its average character width across, an eighth of its height
// down), so they keep their proportions with any font size or screen scale.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tavik {

// "Arial" 8, the font every plain dialog of the program is set in.
QFont DialogFont();

class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font = DialogFont());
  int X(int units) const;
  int Y(int units) const;
  QRect Rect(int left, int top, int width, int height) const;
  QSize Size(int width, int height) const;

 private:
  double baseX_;
  double baseY_;
};

}  // namespace tavik
