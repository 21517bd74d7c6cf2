// SPDX-License-Identifier: GPL-3.0-or-later
// A list of rows with an icon and a text, 38 pixels high, drawn over a
// background picture. Picking a row with the mouse (or SelectIndex) makes
// that row's item the current item: g_currentItem = row + 1.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QListWidget>
#include <QPixmap>

namespace tavik {

class IconListBox : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 38;
  static constexpr int kRowWidth = 100;
  static constexpr int kMaxTextLength = 255;

  explicit IconListBox(QWidget* parent = nullptr);

  // Append / insert a row; the text is cut to 255 characters. Return the row.
  int AddItem(const QString& text, const QIcon& icon);
  int InsertItem(int row, const QString& text, const QIcon& icon);
  // Makes `row` the selection and its item current.
  void SelectIndex(int row);
  // The row last chosen by the mouse or SelectIndex; -1 before any.
  int GetSelectedIndex() const { return selectedIndex_; }
  // Row removal, as the owner does it (the box's own delete and reset).
  void DeleteRow(int row);
  void ResetContent();

  // The picture painted behind the rows at (0, 0), unscaled.
  void SetBackground(const QPixmap& background);
  const QPixmap& background() const { return background_; }

  const QFont& rowFont() const { return font_; }
  QColor selectedTextColor() const { return selectedTextColor_; }
  bool mouseDown() const { return mouseDown_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void Refresh();
  int RowNearest(const QPoint& pos) const;

  QPixmap background_;
  QFont font_;
  QColor selectedTextColor_{255, 255, 255};
  bool mouseDown_ = false;
  int selectedIndex_ = -1;
};

}  // namespace tavik
