// SPDX-License-Identifier: GPL-3.0-or-later
// A drop-down list whose rows show a picture and a text. Rows are as high as
// the largest picture plus 6 pixels; magenta in a picture is transparent.
#pragma once

#include <QComboBox>
#include <QPixmap>
#include <vector>

namespace tavik {

class ImageComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ImageComboBox(QWidget* parent = nullptr);

  // Adds a row with the picture of a resource number (see ui/resources.h).
  // Return the row, or -1 when the picture or the row cannot be added.
  int AddBitmapItem(int resourceId, const QString& text);
  int InsertBitmapItem(int row, int resourceId, const QString& text);
  // The same with a picture at hand.
  int InsertPixmapItem(int row, const QPixmap& picture, const QString& text);

  int maxImageWidth() const { return maxImageWidth_; }
  int maxImageHeight() const { return maxImageHeight_; }
  int rowHeight() const { return maxImageHeight_ + 6; }
  QPixmap Picture(int row) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Paints one row's picture and text into `rect` (also used for the field).
  void PaintRowContent(QPainter& p, const QRect& rect, int row, const QColor& textColor) const;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  std::vector<QPixmap> pictures_;  // the image list; each row keeps an index into it
  int maxImageWidth_ = 0;
  int maxImageHeight_ = 0;
};

}  // namespace tavik
