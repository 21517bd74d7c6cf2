// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/icon_list_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "core/state.h"

namespace tavik {
namespace {

// Draws a row: icon at (2, 2), the text beside it; a selected row gets a
// two-pixel frame (none while the button is held), a see-through shade and
// light text. Other rows have no fill, so the background picture shows.
class IconRowDelegate final : public QStyledItemDelegate {
 public:
  explicit IconRowDelegate(IconListBox* box) : QStyledItemDelegate(box), box_(box) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {IconListBox::kRowWidth, IconListBox::kRowHeight};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    if (selected) {
      // A see-through shade under the light text keeps it readable on the
      // light background picture, which still shows through.
      p->fillRect(r.adjusted(2, 2, -2, -2), QColor(16, 16, 64, 120));
    }
    if (selected && !box_->mouseDown()) {
      p->setPen(QColor(64, 64, 64));
      p->setBrush(Qt::NoBrush);
      p->drawRect(r.adjusted(0, 0, -1, -1));
      p->setPen(QColor(128, 128, 128));
      p->drawRect(r.adjusted(1, 1, -2, -2));
    }
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) icon.paint(p, QRect(r.left() + 2, r.top() + 2, 32, 32));
    // Text box: (L + 38, T, R, B) shrunk by 2, then 2 right and 10 down.
    const QRect text = QRect(QPoint(r.left() + 38, r.top()), r.bottomRight()).adjusted(2, 2, -2, -2).translated(2, 10);
    p->setFont(box_->rowFont());
    p->setPen(selected ? box_->selectedTextColor() : QColor(16, 16, 64));
    p->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    p->restore();
  }

 private:
  IconListBox* box_;
};

}  // namespace

IconListBox::IconListBox(QWidget* parent) : QListWidget(parent) {
  font_ = QFont(QStringLiteral("Arial"));
  font_.setPixelSize(16);
  font_.setWeight(QFont::Thin);
  setItemDelegate(new IconRowDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setFrameShape(QFrame::NoFrame);
  setIconSize(QSize(32, 32));
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QListWidget { background: transparent; border: none; }"));
  connect(this, &QListWidget::itemSelectionChanged, this, &IconListBox::Refresh);
}

int IconListBox::AddItem(const QString& text, const QIcon& icon) { return InsertItem(count(), text, icon); }

int IconListBox::InsertItem(int row, const QString& text, const QIcon& icon) {
  row = std::clamp(row, 0, count());
  auto* item = new QListWidgetItem(icon, text.left(kMaxTextLength));
  // The box is narrow: the whole row reads in its tooltip.
  item->setToolTip(item->text());
  // Only the user's selection changes refresh the current item, as with
  // the other programmatic changes below.
  const QSignalBlocker block(this);
  insertItem(row, item);
  return row;
}

void IconListBox::SelectIndex(int row) {
  selectedIndex_ = row;
  {
    const QSignalBlocker block(this);
    setCurrentRow(row);
  }
  Refresh();
}

void IconListBox::DeleteRow(int row) {
  if (row < 0 || row >= count()) return;
  const QSignalBlocker block(this);
  delete takeItem(row);
  viewport()->update();
}

void IconListBox::ResetContent() {
  const QSignalBlocker block(this);
  clear();
  viewport()->update();
}

void IconListBox::SetBackground(const QPixmap& background) {
  background_ = background;
  viewport()->update();
}

void IconListBox::Refresh() {
  viewport()->update();
  // Items count from 1: with no row chosen yet (a key pressed before any
  // pick) the current item stays what it was.
  if (selectedIndex_ >= 0) g_currentItem = static_cast<uint8_t>(selectedIndex_ + 1);
}

int IconListBox::RowNearest(const QPoint& pos) const {
  if (count() == 0) return -1;
  int best = 0;
  int bestDistance = INT_MAX;
  for (int row = 0; row < count(); ++row) {
    const QRect r = visualItemRect(item(row));
    const int distance = pos.y() < r.top() ? r.top() - pos.y() : pos.y() > r.bottom() ? pos.y() - r.bottom() : 0;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = row;
    }
  }
  return best;
}

void IconListBox::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) mouseDown_ = true;
  QListWidget::mousePressEvent(e);
}

void IconListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const int row = RowNearest(e->position().toPoint());
    if (row >= 0) {
      selectedIndex_ = row;
      if (currentRow() != row) {
        const QSignalBlocker block(this);
        setCurrentRow(row);
      }
    }
    Refresh();
    mouseDown_ = false;
  }
  QListWidget::mouseReleaseEvent(e);
}

void IconListBox::paintEvent(QPaintEvent* e) {
  if (!background_.isNull()) {
    QPainter p(viewport());
    p.drawPixmap(0, 0, background_);
  }
  QListWidget::paintEvent(e);
}

void IconListBox::scrollContentsBy(int dx, int dy) {
  QListWidget::scrollContentsBy(dx, dy);
  // Rows move, the picture stays: paint everything again.
  viewport()->update();
}

}  // namespace tavik
