// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skin/skin_surface.h"

#include <QBitmap>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "ui/keyboard_access.h"
#include "ui/skin/skin_document.h"

namespace tavik {

// ---------------------------------------------------------------- base

SkinSurfaceBase::SkinSurfaceBase(SkinAttachment* attachment, QWidget* window)
    : QWidget(window), attachment_(attachment), skin_(attachment->skin) {
  setObjectName(QStringLiteral("tavik_skin_surface"));
  setMouseTracking(true);
  setGeometry(window->rect());
  window->installEventFilter(this);
}

// A null skin_ (the QPointer clears when the skin object is destroyed) yields nullptr. The event
// and paint handlers check for that before they read the document.
const SkinDocument* SkinSurfaceBase::doc() const { return skin_ ? skin_->document() : nullptr; }

// No bounds or null check is made here. Callers pass an index from ObjectAt or from a loop over
// the document's objects, and they only do so while a document exists.
const SkinObjectDef& SkinSurfaceBase::def(int index) const { return doc()->objects()[static_cast<size_t>(index)]; }

QRectF SkinSurfaceBase::ObjectRect(int index) const { return Place(def(index), def(index).rect); }

// The scan runs from the last object down, so the topmost object wins when rectangles overlap. For
// example, if objects 0 and 2 both contain the point, 2 is returned.
int SkinSurfaceBase::ObjectAt(const QPointF& pos) const {
  if (doc() == nullptr) return -1;
  const int n = static_cast<int>(doc()->objects().size());
  for (int i = n - 1; i >= 0; --i) {
    if (ObjectRect(i).contains(pos)) return i;
  }
  return -1;
}

// The thumb centre travels from half a thumb inside the left edge to half a thumb inside the right
// edge. For example, a track spanning 10..110 with a 20-wide thumb gives minX 20 and maxX 100.
// maxX is kept at least minX + 1, so SlideTo never divides by zero when the thumb is as wide as
// the track.
void SkinSurfaceBase::ThumbTravel(int index, qreal* minX, qreal* maxX) const {
  const SkinObjectDef& d = def(index);
  const QRectF track = Place(d, d.rect);
  const qreal half = Place(d, d.thumbRect).width() / 2;
  *minX = track.left() + half;
  *maxX = std::max(*minX + 1, track.right() - half);
}

void SkinSurfaceBase::PaintObjects(QPainter& painter) {
  const SkinDocument* d = doc();
  // Frame skins draw each object's base element here. Window skins only get their slider and
  // hover/pressed art drawn here, over the base image that paintEvent draws first.
  const bool frame = d->isFrame();
  for (int i = 0; i < static_cast<int>(d->objects().size()); ++i) {
    const SkinObjectDef& o = def(i);
    if (frame) d->RenderElement(painter, o.name, Place(o, o.rect));
    if (o.slider) {
      // attachment_->objects is indexed in parallel with the document's object definitions.
      const SkinObject* object = attachment_->objects[static_cast<size_t>(i)].get();
      qreal minX = 0, maxX = 0;
      ThumbTravel(i, &minX, &maxX);
      // The centre is interpolated by position. std::max(1, ...) keeps a zero maxPosition from
      // dividing by zero. For example, minX 20, maxX 100 and position 25 of 100 give cx 40.
      const qreal cx = minX + (maxX - minX) * object->position() / std::max(1, object->maxPosition());
      if (!o.fillId.isEmpty()) {
        const QRectF fill = Place(o, o.fillRect);
        painter.save();
        // The fill is clipped to the part left of the thumb centre, so it grows with the position.
        // When cx is at or left of fill.left(), the clip is empty and no fill shows.
        painter.setClipRect(QRectF(fill.left(), fill.top(), cx - fill.left(), fill.height()));
        d->RenderElement(painter, o.fillId, fill);
        painter.restore();
      }
      QRectF thumb = Place(o, o.thumbRect);
      // Only the horizontal centre moves; the thumb keeps its vertical place from the document.
      thumb.moveCenter(QPointF(cx, thumb.center().y()));
      // Hover art, when the skin has it, stays lit while the thumb is pressed, even after the
      // pointer leaves it.
      const bool lit = (hover_ == i || pressed_ == i) && !o.thumbHoverId.isEmpty();
      d->RenderElement(painter, lit ? o.thumbHoverId : o.thumbId, thumb);
      continue;
    }
    // Pressed art shows only while the button is pressed and still under the pointer. Dragging off
    // it falls back to the hover art, which matches the click rule in mouseReleaseEvent.
    const bool down = pressed_ == i && hover_ == i;
    if (down && !o.pressedId.isEmpty()) {
      // Variant art is placed at its own element rectangle from the document, not at the object's
      // rect.
      d->RenderElement(painter, o.pressedId, Place(o, d->ElementRect(o.pressedId)));
    } else if ((hover_ == i || pressed_ == i) && !o.hoverId.isEmpty()) {
      d->RenderElement(painter, o.hoverId, Place(o, d->ElementRect(o.hoverId)));
    }
  }
}

void SkinSurfaceBase::SetHover(int index) {
  // The early return avoids a cursor reset and a repaint on every move over the same object.
  if (index == hover_) return;
  hover_ = index;
  setCursor(index >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void SkinSurfaceBase::SlideTo(int index, qreal x) {
  SkinObject* object = attachment_->objects[static_cast<size_t>(index)].get();
  qreal minX = 0, maxX = 0;
  ThumbTravel(index, &minX, &maxX);
  // x is mapped to 0..1 along the thumb travel and clamped, so dragging past either end pins the
  // value. For example, minX 20, maxX 100 and x 60 give t 0.5, which becomes value 50 when
  // maxPosition is 100.
  const qreal t = std::clamp((x - minX) / (maxX - minX), 0.0, 1.0);
  const auto value = static_cast<int32_t>(std::lround(t * object->maxPosition()));
  // When SetPositionFromUser returns false, the method ends here with no repaint and no event.
  if (!object->SetPositionFromUser(value)) return;
  update();
  if (skin_) skin_->RaiseEvent(attachment_, kSkinEventPositionChanged, object, value);
}

bool SkinSurfaceBase::event(QEvent* e) {
  // Tooltips are resolved per object, and the keyboard hint for the object's name is appended. The
  // rect argument lets Qt hide the tip once the pointer leaves that object. Over the background or
  // an object without a tip, any tip is hidden and the event ignored. true is still returned, so
  // QWidget does not handle the event again.
  if (e->type() == QEvent::ToolTip && doc() != nullptr) {
    auto* help = static_cast<QHelpEvent*>(e);
    const int i = ObjectAt(help->pos());
    if (i >= 0 && !def(i).tooltip.isEmpty()) {
      QToolTip::showText(help->globalPos(), def(i).tooltip + KeyHint(def(i).name), this, ObjectRect(i).toAlignedRect());
    } else {
      QToolTip::hideText();
      e->ignore();
    }
    return true;
  }
  return QWidget::event(e);
}

bool SkinSurfaceBase::eventFilter(QObject* watched, QEvent* e) {
  // This keeps the surface the size of its parent window on every resize. The event is still
  // passed on.
  if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, e);
}

void SkinSurfaceBase::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || doc() == nullptr) {
    QWidget::mousePressEvent(e);
    return;
  }
  const int i = ObjectAt(e->position());
  if (i >= 0) {
    pressed_ = i;
    hover_ = i;
    update();
    // RaiseEvent may run handlers that destroy this surface. The QPointer is therefore checked
    // before any member is touched again.
    QPointer<SkinSurfaceBase> self(this);
    if (skin_) skin_->RaiseEvent(attachment_, kSkinEventPressed, attachment_->objects[static_cast<size_t>(i)].get(), 0);
    if (!self) return;
    // A slider jumps to the pressed point at once. Later moves follow it while draggingSlider_ is
    // set.
    if (def(i).slider) {
      draggingSlider_ = true;
      SlideTo(i, e->position().x());
    }
    return;
  }
  // The background drags the window: through the window manager where it
  // offers that, else by following the mouse.
  QWidget* top = window();
  if (top->windowHandle() != nullptr && top->windowHandle()->startSystemMove()) return;
  movingWindow_ = true;
  // The offset between the pointer and the frame's top-left is stored. mouseMoveEvent subtracts it
  // from later pointer positions, so the window keeps its place under the pointer.
  moveOffset_ = e->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void SkinSurfaceBase::mouseMoveEvent(QMouseEvent* e) {
  // Order of handling: a slider drag first, then a manual window move, and only otherwise a hover
  // update.
  if (draggingSlider_ && pressed_ >= 0) {
    SlideTo(pressed_, e->position().x());
    return;
  }
  if (movingWindow_) {
    window()->move(e->globalPosition().toPoint() - moveOffset_);
    return;
  }
  SetHover(ObjectAt(e->position()));
}

void SkinSurfaceBase::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  // All press state is cleared before the click is raised, so handlers see an idle surface. Hover
  // is recomputed at the release point, because slider and window drags did not update it.
  movingWindow_ = false;
  const int was = pressed_;
  const bool slider = draggingSlider_;
  pressed_ = -1;
  draggingSlider_ = false;
  const int under = ObjectAt(e->position());
  SetHover(under);
  update();
  // A click is raised only for a non-slider object released over the same object it was pressed
  // on. Releasing anywhere else cancels it.
  if (was >= 0 && !slider && under == was && skin_) {
    skin_->RaiseEvent(attachment_, kSkinEventClicked, attachment_->objects[static_cast<size_t>(was)].get(), 0);
  }
}

void SkinSurfaceBase::leaveEvent(QEvent* e) {
  // While a press is held, hover is kept, so leaving the window does not drop the pressed
  // highlight. The release recomputes hover.
  if (pressed_ < 0) SetHover(-1);
  QWidget::leaveEvent(e);
}

// ---------------------------------------------------------------- window skins

WindowSkinSurface::WindowSkinSurface(SkinAttachment* attachment, QWidget* window)
    : SkinSurfaceBase(attachment, window) {
  // With this attribute off, Qt does not assume every pixel is painted here, which matters where
  // the skin image is transparent.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QRectF WindowSkinSurface::Place(const SkinObjectDef&, const QRectF& r) const {
  const SkinDocument* d = doc();
  const QRectF vb = d->viewBox();
  // Document (viewBox) coordinates are scaled to the document size. For example, viewBox
  // 0,0,200,100 and size 400x200 give a scale of 2, so a rect at (10,5,20,10) lands at
  // (20,10,40,20).
  const qreal sx = d->size().width() / vb.width();
  const qreal sy = d->size().height() / vb.height();
  return {(r.x() - vb.x()) * sx, (r.y() - vb.y()) * sy, r.width() * sx, r.height() * sy};
}

QBitmap WindowSkinSurface::ShapeMask() const {
  const QSize size = doc()->size().toSize();
  // The mask comes from the alpha of the base image at logical size, so fully transparent pixels
  // fall outside the window shape.
  return QBitmap::fromImage(doc()->Base(size).createAlphaMask());
}

void WindowSkinSurface::paintEvent(QPaintEvent*) {
  const SkinDocument* d = doc();
  if (d == nullptr) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  const qreal dpr = devicePixelRatioF();
  const QSizeF logical = d->size();
  // The base is rendered in device pixels and tagged with dpr, so drawImage shows it at logical
  // size. For example, 300x200 at dpr 2 renders 600x400.
  QImage base = d->Base(QSize(qRound(logical.width() * dpr), qRound(logical.height() * dpr)));
  base.setDevicePixelRatio(dpr);
  painter.drawImage(QPointF(0, 0), base);
  PaintObjects(painter);
}

// ---------------------------------------------------------------- frame skins

FrameSkinSurface::FrameSkinSurface(SkinAttachment* attachment, QWidget* window)
    : SkinSurfaceBase(attachment, window) {}

QRectF FrameSkinSurface::Place(const SkinObjectDef& def, const QRectF& r) const {
  // Objects keep document coordinates unless they are anchored right. Anchored objects shift by
  // the widget width minus the frame's right edge, so they keep their distance from the right edge
  // as the dialog grows.
  if (!def.anchorRight) return r;
  return r.translated(width() - doc()->frameRect().right(), 0);
}

void FrameSkinSurface::PaintFrame(QPainter& painter, qreal dpr) const {
  const SkinDocument* d = doc();
  // The image is fetched for this dpr. Source coordinates below are therefore scaled by dpr, while
  // targets stay logical.
  const QImage image = d->FrameImage(dpr);
  const QMarginsF m = d->slice();
  const qreal sw = d->frameRect().width(), sh = d->frameRect().height();
  const qreal tw = width(), th = height();
  // Nine pieces: corners keep their size, edges stretch along, the middle both ways.
  const qreal sx[4] = {0, m.left(), sw - m.right(), sw};
  const qreal sy[4] = {0, m.top(), sh - m.bottom(), sh};
  const qreal tx[4] = {0, m.left(), tw - m.right(), tw};
  const qreal ty[4] = {0, m.top(), th - m.bottom(), th};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      const QRectF source(sx[col] * dpr, sy[row] * dpr, (sx[col + 1] - sx[col]) * dpr, (sy[row + 1] - sy[row]) * dpr);
      const QRectF target(tx[col], ty[row], tx[col + 1] - tx[col], ty[row + 1] - ty[row]);
      // Zero-size slices, or a widget smaller than its two fixed margins, give empty rectangles,
      // which are skipped.
      if (source.isEmpty() || target.isEmpty()) continue;
      painter.drawImage(target, image, source);
    }
  }
}

QBitmap FrameSkinSurface::ShapeMask() const {
  // The frame is painted at scale 1 into a transparent image of the widget's size, and that
  // image's alpha becomes the mask. The painter is scoped so it ends before the image is read.
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    PaintFrame(p, 1.0);
  }
  return QBitmap::fromImage(image.createAlphaMask());
}

void FrameSkinSurface::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  QWidget* w = parentWidget();
  // The mask depends on the widget size, so it is rebuilt on each resize. Only a top-level parent
  // gets one.
  if (w != nullptr && w->isWindow() && doc() != nullptr) w->setMask(ShapeMask());
}

void FrameSkinSurface::paintEvent(QPaintEvent*) {
  const SkinDocument* d = doc();
  if (d == nullptr) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
  PaintFrame(painter, devicePixelRatioF());
  const QRectF caption = d->captionRect();
  if (!caption.isEmpty() && parentWidget() != nullptr) {
    // The caption box widens by as much as the dialog exceeds the frame source width, and the
    // title is elided to that width.
    const QRectF box(caption.x(), caption.y(), caption.width() + width() - d->frameRect().width(), caption.height());
    painter.setFont(d->captionFont());
    painter.setPen(d->captionColor());
    const QString text =
        QFontMetrics(d->captionFont()).elidedText(parentWidget()->windowTitle(), Qt::ElideRight, int(box.width()));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  PaintObjects(painter);
}

// ---------------------------------------------------------------- fallback

FallbackPanel::FallbackPanel(SkinAttachment* attachment, QWidget* window, const std::vector<FallbackObject>& objects)
    : QWidget(window), attachment_(attachment), skin_(attachment->skin) {
  // PlaceContent finds the panel by this object name.
  setObjectName(QStringLiteral("tavik_skin_fallback"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setSpacing(4);
  // Buttons fill a grid of four columns, row by row. A slider first ends a part-filled row, then
  // takes a whole row. For example, buttons A and B, then slider S, then button C place A and B on
  // row 0, S on row 1, and C at row 2, column 0.
  constexpr int kColumns = 4;
  int row = 0, col = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    const FallbackObject& f = objects[i];
    // Entry i of attachment_->objects is taken to match objects[i].
    SkinObject* object = attachment_->objects[i].get();
    if (f.position) {
      if (col != 0) {
        ++row;
        col = 0;
      }
      auto* slider = new QSlider(Qt::Horizontal, this);
      slider->setObjectName(f.name);
      slider->setRange(0, object->maxPosition());
      slider->setToolTip(f.tooltip + KeyHint(f.name));
      slider->setAccessibleName(f.label);
      // User moves go through SetPositionFromUser, as on the skinned slider, and an event is
      // raised only when it returns true.
      connect(slider, &QSlider::valueChanged, this, [this, object](int value) {
        if (object->SetPositionFromUser(value) && skin_)
          skin_->RaiseEvent(attachment_, kSkinEventPositionChanged, object, value);
      });
      grid->addWidget(slider, row++, 0, 1, kColumns);
      sliders_.emplace_back(object, slider);
      continue;
    }
    auto* button = new QPushButton(f.label, this);
    button->setObjectName(f.name);
    button->setToolTip(f.tooltip + KeyHint(f.name));
    // With autoDefault off, the button never becomes the default button taken by Enter.
    button->setAutoDefault(false);
    // pressed and clicked raise the same two events the skin surface raises on press and on
    // release over an object.
    connect(button, &QPushButton::pressed, this, [this, object] {
      if (skin_) skin_->RaiseEvent(attachment_, kSkinEventPressed, object, 0);
    });
    connect(button, &QPushButton::clicked, this, [this, object] {
      if (skin_) skin_->RaiseEvent(attachment_, kSkinEventClicked, object, 0);
    });
    grid->addWidget(button, row, col);
    if (++col == kColumns) {
      col = 0;
      ++row;
    }
  }
  // Position changes made by the program reach the slider through this callback. The
  // QSignalBlocker stops setValue from emitting valueChanged, which would echo the change back as
  // a user move.
  attachment_->positionChanged = [this](SkinObject* object) {
    if (QSlider* slider = SliderOf(object)) {
      const QSignalBlocker block(slider);
      slider->setValue(object->position());
    }
  };
}

QSlider* FallbackPanel::SliderOf(const SkinObject* object) const {
  // This is a linear search. It returns nullptr for objects that became buttons.
  for (const auto& [o, slider] : sliders_)
    if (o == object) return slider;
  return nullptr;
}

}  // namespace tavik
