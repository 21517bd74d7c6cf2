// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skin/skin_document.h"

#include <QDomDocument>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <cmath>
#include <functional>

namespace tavik {
namespace {

// Splits on spaces and drops empties, so "button  slider" gives ["button", "slider"].
QStringList Classes(const QDomElement& e) {
  return e.attribute(QStringLiteral("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Depth-first and in document order. A repeated id overwrites the hash entry, but every occurrence
// stays in order.
void CollectIds(const QDomElement& e, QHash<QString, QDomElement>* ids, std::vector<QDomElement>* order) {
  if (e.hasAttribute(QStringLiteral("id"))) {
    ids->insert(e.attribute(QStringLiteral("id")), e);
    order->push_back(e);
  }
  for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) CollectIds(c, ids, order);
}

// "l t r b" (or one number for all four) in document units.
QMarginsF ParseMargins(const QString& text) {
  // A single number sets all four sides and four numbers set l t r b; any other count, empty text
  // included, gives zero margins, and a non-numeric part reads as 0.
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  QList<qreal> v;
  for (const QString& p : parts) v.push_back(p.toDouble());
  if (v.size() == 1) return {v[0], v[0], v[0], v[0]};
  if (v.size() == 4) return {v[0], v[1], v[2], v[3]};
  return {};
}

// Only the first direct <title> child is used, with its whitespace collapsed.
QString TitleOf(const QDomElement& e) {
  const QDomElement t = e.firstChildElement(QStringLiteral("title"));
  return t.isNull() ? QString() : t.text().simplified();
}

// The alpha form #AARRGGBB is used only for translucent colours, otherwise #RRGGBB.
QString Css(const QColor& c) { return c.name(c.alpha() < 255 ? QColor::HexArgb : QColor::HexRgb); }

}  // namespace

SkinDocument::SkinDocument() = default;
SkinDocument::~SkinDocument() = default;

std::unique_ptr<SkinDocument> SkinDocument::Load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return nullptr;
  }
  return FromData(file.readAll(), error);
}

// Parses the DOM, collects ids and data attributes, defines the objects, builds two renderers,
// then measures everything. Each failure sets *error and returns nullptr.
std::unique_ptr<SkinDocument> SkinDocument::FromData(const QByteArray& data, QString* error) {
  QDomDocument base;
  QString parseError;
  int errorLine = 0;
  if (!base.setContent(data, &parseError, &errorLine)) {
    *error = QStringLiteral("not an SVG document (line %1: %2)").arg(errorLine).arg(parseError);
    return nullptr;
  }
  QDomElement root = base.documentElement();
  if (root.tagName() != QLatin1String("svg")) {
    *error = QStringLiteral("not an SVG document (root element <%1>)").arg(root.tagName());
    return nullptr;
  }
  std::unique_ptr<SkinDocument> doc(new SkinDocument);
  doc->isFrame_ = Classes(root).contains(QLatin1String("frame"));

  QHash<QString, QDomElement> ids;
  std::vector<QDomElement> order;
  CollectIds(root, &ids, &order);
  // data_ merges the data-* attributes of all elements that share an id, with later ones winning.
  for (const QDomElement& e : order) {
    const QDomNamedNodeMap attributes = e.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
      const QDomAttr a = attributes.item(i).toAttr();
      if (a.name().startsWith(QLatin1String("data-"))) doc->data_[e.attribute(QStringLiteral("id"))][a.name()] = a.value();
    }
  }

  // Objects and the variants that belong to them.
  QStringList variants;
  for (const QDomElement& e : order) {
    const QStringList cls = Classes(e);
    const bool slider = cls.contains(QLatin1String("slider"));
    if (!slider && !cls.contains(QLatin1String("button"))) continue;
    SkinObjectDef def;
    def.name = e.attribute(QStringLiteral("id"));
    def.slider = slider;
    def.tooltip = TitleOf(e);
    def.anchorRight = e.attribute(QStringLiteral("data-anchor")) == QLatin1String("right");
    bool ok = false;
    const int max = e.attribute(QStringLiteral("data-max")).toInt(&ok);
    // A missing, non-integer or non-positive data-max falls back to 500.
    def.maxPosition = ok && max > 0 ? max : 500;
    // Records a variant only when an element with that id exists and adds it to the list that the
    // two renderers treat differently. Absent variants leave the id empty.
    auto variant = [&](const char* suffix, QString* out) {
      const QString id = def.name + QLatin1String(suffix);
      if (ids.contains(id)) {
        *out = id;
        variants << id;
      }
    };
    variant("-hover", &def.hoverId);
    variant("-pressed", &def.pressedId);
    variant("-thumb", &def.thumbId);
    variant("-thumb-hover", &def.thumbHoverId);
    variant("-fill", &def.fillId);
    doc->objects_.push_back(def);
  }

  // Two copies of the drawing: one with every variant hidden (the resting
  // window), one with them shown so that each can be drawn on its own.
  QDomDocument states = base.cloneNode(true).toDocument();
  // The clone has its own nodes, so its ids are collected again before they can be edited.
  QHash<QString, QDomElement> stateIds;
  std::vector<QDomElement> stateOrder;
  CollectIds(states.documentElement(), &stateIds, &stateOrder);
  // Every variant id is known to exist in both maps, because the variant lambda checked ids.
  for (const QString& id : variants) {
    ids[id].setAttribute(QStringLiteral("display"), QStringLiteral("none"));
    stateIds[id].setAttribute(QStringLiteral("display"), QStringLiteral("inline"));
  }
  // The renderers are built from the edited DOM, so the display changes must come first.
  doc->base_ = std::make_unique<QSvgRenderer>(base.toByteArray());
  doc->states_ = std::make_unique<QSvgRenderer>(states.toByteArray());
  if (!doc->base_->isValid() || !doc->states_->isValid()) {
    *error = QStringLiteral("the SVG drawing cannot be rendered");
    return nullptr;
  }
  doc->size_ = doc->base_->defaultSize();
  doc->viewBox_ = doc->base_->viewBoxF();
  // Both sizes come from the base drawing; a missing width, height or viewBox rejects the skin.
  if (doc->size_.isEmpty() || doc->viewBox_.isEmpty()) {
    *error = QStringLiteral("the skin has no size");
    return nullptr;
  }

  // Rects can be measured only now, because ElementRect needs states_. A slider without a thumb
  // element rejects the whole skin.
  for (SkinObjectDef& def : doc->objects_) {
    def.rect = doc->ElementRect(def.name);
    if (!def.thumbId.isEmpty()) def.thumbRect = doc->ElementRect(def.thumbId);
    if (!def.fillId.isEmpty()) def.fillRect = doc->ElementRect(def.fillId);
    if (def.slider && def.thumbId.isEmpty()) {
      *error = QStringLiteral("slider %1 has no thumb (%1-thumb)").arg(def.name);
      return nullptr;
    }
  }

  if (doc->isFrame_) {
    // Lookups use the original document's ids; a frame skin must contain an element with the id
    // "frame".
    const QDomElement frame = ids.value(QStringLiteral("frame"));
    if (frame.isNull()) {
      *error = QStringLiteral("a frame skin needs an element \"frame\"");
      return nullptr;
    }
    doc->frameRect_ = doc->ElementRect(QStringLiteral("frame"));
    doc->slice_ = ParseMargins(frame.attribute(QStringLiteral("data-slice")));
    doc->content_ = ParseMargins(root.attribute(QStringLiteral("data-content")));
    const QDomElement caption = ids.value(QStringLiteral("caption"));
    if (!caption.isNull()) {
      doc->captionRect_ = doc->ElementRect(QStringLiteral("caption"));
      // Without caption attributes the caption uses white text, DejaVu Sans, 13 pixels and normal
      // weight, unless data-font-weight is "bold".
      doc->captionColor_ = QColor(caption.attribute(QStringLiteral("data-color"), QStringLiteral("#ffffff")));
      QFont font(caption.attribute(QStringLiteral("data-font-family"), QStringLiteral("DejaVu Sans")));
      font.setPixelSize(caption.attribute(QStringLiteral("data-font-size"), QStringLiteral("13")).toInt());
      font.setWeight(caption.attribute(QStringLiteral("data-font-weight")) == QLatin1String("bold") ? QFont::Bold
                                                                                                 : QFont::Normal);
      doc->captionFont_ = font;
    }
  }

  // Colours for the standard widgets of dialogs wearing this skin.
  struct Role {
    const char* attribute;
    QPalette::ColorRole role;
  };
  // Each optional root attribute sets one palette role in every colour group.
  static const Role kRoles[] = {
      {"data-window", QPalette::Window},         {"data-window-text", QPalette::WindowText},
      {"data-base", QPalette::Base},             {"data-alternate-base", QPalette::AlternateBase},
      {"data-text", QPalette::Text},             {"data-button", QPalette::Button},
      {"data-button-text", QPalette::ButtonText}, {"data-highlight", QPalette::Highlight},
      {"data-highlighted-text", QPalette::HighlightedText}, {"data-tooltip-base", QPalette::ToolTipBase},
      {"data-tooltip-text", QPalette::ToolTipText}, {"data-placeholder", QPalette::PlaceholderText},
      {"data-light", QPalette::Light},           {"data-mid", QPalette::Mid},
      {"data-dark", QPalette::Dark},             {"data-link", QPalette::Link},
  };
  for (const Role& r : kRoles) {
    const QString value = root.attribute(QLatin1String(r.attribute));
    // Empty or unparsable colours are skipped; any one valid colour is enough to give the skin a
    // palette.
    if (value.isEmpty()) continue;
    const QColor c(value);
    if (!c.isValid()) continue;
    doc->palette_.setColor(QPalette::All, r.role, c);
    doc->hasPalette_ = true;
  }
  if (doc->hasPalette_) {
    // Disabled text takes the Mid colour, which is the default palette's Mid when data-mid is not
    // given.
    const QColor disabled = doc->palette_.color(QPalette::Mid);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      doc->palette_.setColor(QPalette::Disabled, role, disabled);
  }
  // Accent and border colours always get defaults, because styleSheet uses them.
  doc->accent_ = QColor(root.attribute(QStringLiteral("data-accent"), QStringLiteral("#2fd1c5")));
  doc->border_ = QColor(root.attribute(QStringLiteral("data-border"), QStringLiteral("#0b0e13")));
  return doc;
}

QRectF SkinDocument::ElementRect(const QString& id) const {
  // Measured on states_, where the variants are visible, so hidden hover and thumb elements still
  // have bounds.
  return states_->transformForElement(id).mapRect(states_->boundsOnElement(id));
}

bool SkinDocument::HasElement(const QString& id) const { return states_->elementExists(id); }

QString SkinDocument::ElementData(const QString& id, const QString& name) const {
  const auto element = data_.constFind(id);
  return element == data_.constEnd() ? QString() : element->value(name);
}

QImage SkinDocument::Base(QSize pixels) const {
  // Width goes in the high 32 bits and height in the low ones, so 400x200 gives (400 << 32) | 200.
  const quint64 key = (quint64(uint32_t(pixels.width())) << 32) | uint32_t(pixels.height());
  auto it = baseCache_.constFind(key);
  if (it != baseCache_.constEnd()) return *it;
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    base_->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  // The cache is emptied wholesale once it holds five images, so it never holds more than five.
  if (baseCache_.size() > 4) baseCache_.clear();
  baseCache_.insert(key, image);
  return image;
}

void SkinDocument::RenderElement(QPainter& painter, const QString& id, const QRectF& target) const {
  // An empty id, as for an absent variant, draws nothing.
  if (id.isEmpty()) return;
  states_->render(&painter, id, target);
}

QImage SkinDocument::FrameImage(qreal dpr) const {
  // Device pixel ratios are keyed in hundredths, so 1.25 gives 125 and ratios that round alike
  // share one image. This cache is never emptied.
  const int key = qRound(dpr * 100);
  auto it = frameCache_.constFind(key);
  if (it != frameCache_.constEnd()) return *it;
  // The pixel size is rounded up, so a 100.5-unit-wide frame at ratio 2 becomes 201 pixels.
  const QSize pixels(qCeil(frameRect_.width() * dpr), qCeil(frameRect_.height() * dpr));
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    base_->render(&p, QStringLiteral("frame"), QRectF(QPointF(0, 0), QSizeF(pixels)));
  }
  // Carrying the ratio lets painters draw the image at the frame's logical size.
  image.setDevicePixelRatio(dpr);
  frameCache_.insert(key, image);
  return image;
}

QString SkinDocument::styleSheet() const {
  // Without palette colours the dialog keeps its own style sheet look.
  if (!hasPalette_) return {};
  const QPalette& p = palette_;
  // %1 is the button text, %2 the button 18 % lighter, %3 the button, %4 the border, %5 the
  // accent, %6 Mid, %7 Text, %8 Base and %9 Highlight.
  const QColor button = p.color(QPalette::Button);
  return QStringLiteral(
             "QPushButton { color: %1; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %2, stop:1 %3);"
             " border: 1px solid %4; border-radius: 5px; padding: 4px 14px; min-height: 18px; }"
             "QPushButton:hover { border-color: %5; }"
             "QPushButton:pressed { background: %3; }"
             "QPushButton:default { border-color: %5; }"
             "QPushButton:disabled { color: %6; }"
             "QLineEdit { color: %7; background: %8; border: 1px solid %4; border-radius: 4px; padding: 3px 5px;"
             " selection-background-color: %9; }"
             "QLineEdit:focus { border-color: %5; }"
             "QGroupBox { border: 1px solid %4; border-radius: 6px; margin-top: 10px; padding-top: 8px; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: %5; }")
      .arg(Css(p.color(QPalette::ButtonText)), Css(button.lighter(118)), Css(button), Css(border_), Css(accent_),
           Css(p.color(QPalette::Mid)), Css(p.color(QPalette::Text)), Css(p.color(QPalette::Base)),
           Css(p.color(QPalette::Highlight)));
}

}  // namespace tavik
