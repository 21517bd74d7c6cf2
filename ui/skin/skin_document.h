// SPDX-License-Identifier: GPL-3.0-or-later
// A parsed ".ui" skin file: the SVG drawing, its named objects and, for
// frame skins, the frame geometry and colours. Internal to the skin engine.
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

class QPainter;
class QSvgRenderer;

namespace tavik {

struct SkinObjectDef {
  QString name;      // the element's id, as written in the file
  bool slider = false;
  QString tooltip;   // the element's <title>
  QRectF rect;       // bounds in document units, parents' transforms applied
  int maxPosition = 500;
  bool anchorRight = false;   // frame skins: keeps its distance to the right edge
  QString hoverId, pressedId, thumbId, thumbHoverId, fillId;  // empty when absent
  QRectF thumbRect, fillRect;
};

class SkinDocument {
 public:
  // Parses the file. nullptr with *error set when it is missing, not an SVG
  // document, or not drawable.
  static std::unique_ptr<SkinDocument> Load(const QString& path, QString* error);
  static std::unique_ptr<SkinDocument> FromData(const QByteArray& data, QString* error);
  ~SkinDocument();

  bool isFrame() const { return isFrame_; }
  // Window size in pixels at scale 1 (the document's width and height).
  QSizeF size() const { return size_; }
  QRectF viewBox() const { return viewBox_; }
  const std::vector<SkinObjectDef>& objects() const { return objects_; }

  // The drawing without hover, pressed, thumb and fill variants, at
  // `pixels` device pixels (window skins). Cached per size.
  QImage Base(QSize pixels) const;
  // Renders one element at the given rectangle of the painter's current
  // coordinates (which the caller maps from document units).
  void RenderElement(QPainter& painter, const QString& id, const QRectF& target) const;
  // Document-unit bounds of any element (parents' transforms applied).
  QRectF ElementRect(const QString& id) const;
  bool HasElement(const QString& id) const;
  // The value of a "data-..." attribute of the element `id` (empty when
  // the element or the attribute is not there).
  QString ElementData(const QString& id, const QString& name) const;

  // ---- frame skins ----
  QRectF frameRect() const { return frameRect_; }   // the element "frame"
  QMarginsF slice() const { return slice_; }        // fixed borders of the frame
  QMarginsF content() const { return content_; }    // where a dialog's own content goes
  QRectF captionRect() const { return captionRect_; }  // caption text box (anchored left/top)
  QColor captionColor() const { return captionColor_; }
  QFont captionFont() const { return captionFont_; }
  // The frame picture at `dpr`, of frameRect's size (in device pixels).
  QImage FrameImage(qreal dpr) const;
  const QPalette& palette() const { return palette_; }
  bool hasPalette() const { return hasPalette_; }
  QString styleSheet() const;

 private:
  SkinDocument();

  bool isFrame_ = false;
  QSizeF size_;
  QRectF viewBox_;
  std::vector<SkinObjectDef> objects_;
  std::unique_ptr<QSvgRenderer> base_;    // variants hidden
  std::unique_ptr<QSvgRenderer> states_;  // variants shown, drawn one by one
  mutable QHash<quint64, QImage> baseCache_;
  mutable QHash<int, QImage> frameCache_;

  QRectF frameRect_;
  QMarginsF slice_;
  QMarginsF content_;
  QRectF captionRect_;
  QColor captionColor_;
  QFont captionFont_;
  QPalette palette_;
  bool hasPalette_ = false;
  QColor accent_, border_;
  QHash<QString, QHash<QString, QString>> data_;  // id -> data attribute -> value
};

}  // namespace tavik
