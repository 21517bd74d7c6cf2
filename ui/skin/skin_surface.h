// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets that carry a skin on a window: a drawing surface for window
// skins, a frame for plain dialogs, and the plain fallback panel. Internal
// to the skin engine.
#pragma once

#include <QMargins>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "ui/skin/skin.h"

class QSlider;

namespace tavik {

class SkinDocument;
struct SkinObjectDef;

// One window wearing one skin.
struct SkinAttachment {
  Skin* skin = nullptr;
  QPointer<QWidget> window;
  QPointer<QWidget> surface;
  std::vector<std::unique_ptr<SkinObject>> objects;
  SkinObjects collection{this};
  bool fallback = false;
  QMetaObject::Connection destroyedConnection;

  // What attaching changed on the window, put back by detaching.
  bool changedFlags = false;
  Qt::WindowFlags savedFlags;
  bool savedTranslucent = false;
  QSize savedMinimum, savedMaximum;
  bool changedLook = false;
  QPalette savedPalette;
  QString savedStyleSheet;
  bool changedLayoutMargins = false;
  QMargins savedLayoutMargins;
  QPoint childShift;
  QSize sizeGrowth;

  // Redraws after a position change made by the program.
  std::function<void(SkinObject*)> positionChanged;
};

// Shared by the two skin surfaces: object hit-testing, hover, press, slider
// dragging, tooltips and dragging the window by its background.
class SkinSurfaceBase : public QWidget {
  Q_OBJECT
 public:
  SkinSurfaceBase(SkinAttachment* attachment, QWidget* window);

  // Index of the object under a point of this widget, or -1. Later objects
  // lie above earlier ones.
  int ObjectAt(const QPointF& pos) const;
  // Where an object (or one of its variants) lies on this widget.
  virtual QRectF Place(const SkinObjectDef& def, const QRectF& documentRect) const = 0;
  QRectF ObjectRect(int index) const;
  // The loaded skin's document (nullptr when the skin is gone).
  const SkinDocument* document() const { return doc(); }

 protected:
  const SkinDocument* doc() const;
  const SkinObjectDef& def(int index) const;
  void PaintObjects(QPainter& painter);
  // Thumb travel of a slider on this widget: centre x from min to max.
  void ThumbTravel(int index, qreal* minX, qreal* maxX) const;

  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

  SkinAttachment* attachment_;
  QPointer<Skin> skin_;
  int hover_ = -1;
  int pressed_ = -1;
  bool draggingSlider_ = false;
  bool movingWindow_ = false;
  QPoint moveOffset_;

 private:
  void SetHover(int index);
  void SlideTo(int index, qreal x);
};

// Paints a window skin over the whole window, below the window's own widgets.
class WindowSkinSurface final : public SkinSurfaceBase {
  Q_OBJECT
 public:
  WindowSkinSurface(SkinAttachment* attachment, QWidget* window);
  QRectF Place(const SkinObjectDef& def, const QRectF& documentRect) const override;
  // The skin's opaque area at scale 1, as a window mask.
  QBitmap ShapeMask() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

// Paints a frame skin around a plain dialog.
class FrameSkinSurface final : public SkinSurfaceBase {
  Q_OBJECT
 public:
  FrameSkinSurface(SkinAttachment* attachment, QWidget* window);
  QRectF Place(const SkinObjectDef& def, const QRectF& documentRect) const override;
  QBitmap ShapeMask() const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void PaintFrame(QPainter& painter, qreal dpr) const;
};

// Standard buttons and sliders named like the objects the window expects.
class FallbackPanel final : public QWidget {
  Q_OBJECT
 public:
  FallbackPanel(SkinAttachment* attachment, QWidget* window, const std::vector<FallbackObject>& objects);
  QSlider* SliderOf(const SkinObject* object) const;

 private:
  SkinAttachment* attachment_;
  QPointer<Skin> skin_;
  std::vector<std::pair<const SkinObject*, QSlider*>> sliders_;
};

}  // namespace tavik
