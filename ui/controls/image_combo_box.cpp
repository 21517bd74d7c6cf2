// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/image_combo_box.h"

#include <QAbstractItemView>
#include <QBitmap>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "ui/resources.h"

namespace tavik {
namespace {

// The item stores an index into pictures_, not the picture itself.
constexpr int kPictureRole = Qt::UserRole + 1;

class ImageRowDelegate final : public QStyledItemDelegate {
 public:
  explicit ImageRowDelegate(ImageComboBox* box) : QStyledItemDelegate(box), box_(box) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics fm(option.font);
    const int textWidth = fm.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // Each row is as wide as the widest picture, plus a 4-pixel gap, the text and 8 more. A
    // 16-pixel picture with 50 pixels of text gives 78.
    return {box_->maxImageWidth() + 4 + textWidth + 8, box_->rowHeight()};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QPalette& pal = option.palette;
    QColor text = pal.color(QPalette::Text);
    p->save();
    // A disabled box paints no fill, only grey text.
    if (box_->isEnabled()) {
      const bool selected = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
      p->fillRect(option.rect, pal.color(selected ? QPalette::Highlight : QPalette::Base));
      text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
    } else {
      text = pal.color(QPalette::Disabled, QPalette::Text);
    }
    // The popup and the closed box (paintEvent) share this drawing, so both look the same.
    box_->PaintRowContent(*p, option.rect, index.row(), text);
    if (option.state & QStyle::State_HasFocus) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect = option.rect;
      box_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, box_);
    }
    p->restore();
  }

 private:
  ImageComboBox* box_;
};

}  // namespace

ImageComboBox::ImageComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new ImageRowDelegate(this));
}

int ImageComboBox::AddBitmapItem(int resourceId, const QString& text) {
  return InsertBitmapItem(count(), resourceId, text);
}

int ImageComboBox::InsertBitmapItem(int row, int resourceId, const QString& text) {
  return InsertPixmapItem(row, ResourcePixmap(resourceId, {}, devicePixelRatioF()), text);
}

int ImageComboBox::InsertPixmapItem(int row, const QPixmap& picture, const QString& text) {
  if (picture.isNull()) return -1;
  QPixmap keyed = picture;
  // Pictures without an alpha channel use magenta (255, 0, 255) as their transparent colour.
  if (!keyed.hasAlphaChannel()) keyed.setMask(keyed.createMaskFromColor(QColor(255, 0, 255), Qt::MaskInColor));
  row = std::clamp(row, 0, count());
  insertItem(row, text);
  // When the combo box did not take the item, no picture is stored and -1 is returned.
  if (row >= count() || itemText(row) != text) return -1;
  // pictures_ only grows, so the index kept in each row stays valid as rows are added.
  pictures_.push_back(keyed);
  setItemData(row, static_cast<int>(pictures_.size() - 1), kPictureRole);
  // Sizes are kept in logical pixels. A 32 by 32 pixmap at ratio 2 counts as 16 by 16.
  const QSize logical = (QSizeF(keyed.size()) / keyed.devicePixelRatio()).toSize();
  maxImageWidth_ = std::max(maxImageWidth_, logical.width());
  maxImageHeight_ = std::max(maxImageHeight_, logical.height());
  // The popup relays its rows, since the widest picture may have changed every row's width.
  if (view() != nullptr) view()->doItemsLayout();
  updateGeometry();
  update();
  return row;
}

QPixmap ImageComboBox::Picture(int row) const {
  bool ok = false;
  const int index = itemData(row, kPictureRole).toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int>(pictures_.size())) return {};
  return pictures_[static_cast<size_t>(index)];
}

void ImageComboBox::PaintRowContent(QPainter& p, const QRect& rect, int row, const QColor& textColor) const {
  const QPixmap picture = Picture(row);
  if (!picture.isNull()) {
    // Each picture is placed where the tallest one would be centred. In a 20-high row with a
    // maximum height of 16, y is top + 2.
    const int y = rect.top() + rect.height() / 2 - maxImageHeight_ / 2;
    p.drawPixmap(rect.left() + 2, y, picture);
  }
  const QString text = itemText(row);
  if (!text.isEmpty()) {
    p.setPen(textColor);
    // Text starts after the widest picture, so the texts line up across rows of any picture size.
    const QRect box(rect.left() + maxImageWidth_ + 4, rect.top(), rect.width() - maxImageWidth_ - 4, rect.height());
    p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
}

QSize ImageComboBox::sizeHint() const {
  QSize s = QComboBox::sizeHint();
  // The box is at least one row plus 4 pixels high, so the current row fits inside the frame.
  s.setHeight(std::max(s.height(), rowHeight() + 4));
  return s;
}

QSize ImageComboBox::minimumSizeHint() const {
  QSize s = QComboBox::minimumSizeHint();
  s.setHeight(std::max(s.height(), rowHeight() + 4));
  return s;
}

void ImageComboBox::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  // Text and icon are cleared, so the style draws only the frame and arrow. The row's content is
  // painted into the edit field afterwards.
  option.currentText.clear();
  option.currentIcon = QIcon();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  if (currentIndex() >= 0) {
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    PaintRowContent(painter, field, currentIndex(), text);
  }
}

}  // namespace tavik
