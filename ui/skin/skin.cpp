// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skin/skin.h"

#include <QLayout>
#include <QStyle>

#include "core/log.h"
#include "ui/skin/skin_document.h"
#include "ui/skin/skin_surface.h"

namespace tavik {

// ---------------------------------------------------------------- objects

SkinObject::SkinObject(SkinAttachment* owner, QString name, Kind kind, QString tooltip, int32_t maxPosition)
    : owner_(owner), name_(std::move(name)), kind_(kind), tooltip_(std::move(tooltip)), maxPosition_(maxPosition) {}

bool SkinObject::GetPosition(int32_t* value) const {
  if (kind_ != Kind::Position) return false;
  *value = position_;
  return true;
}

// Clamps into 0..maxPosition_, so with a maximum of 500 a value of 620 becomes 500 and -3 becomes
// 0.
bool SkinObject::SetPosition(int32_t value) {
  if (kind_ != Kind::Position) return false;
  const int32_t clamped = std::clamp<int32_t>(value, 0, maxPosition_);
  // An unchanged value still counts as success, but the owner is not told, so the surface is not
  // redrawn needlessly.
  if (clamped == position_) return true;
  position_ = clamped;
  // Build sets this callback to repaint the surface. It is null while the window is unbuilt or on
  // the fallback path, and then the value is only stored.
  if (owner_->positionChanged) owner_->positionChanged(this);
  return true;
}

// Unlike SetPosition, this answers false both for non-position objects and for unchanged values,
// and it never calls positionChanged, which leaves redrawing and any event to the caller.
bool SkinObject::SetPositionFromUser(int32_t value) {
  const int32_t clamped = std::clamp<int32_t>(value, 0, maxPosition_);
  if (kind_ != Kind::Position || clamped == position_) return false;
  position_ = clamped;
  return true;
}

// Linear search in document order, so when two names differ only in case the earlier object wins.
SkinObject* SkinObjects::FindObject(const QString& name) const {
  for (const auto& o : owner_->objects)
    if (o->GetName().compare(name, Qt::CaseInsensitive) == 0) return o.get();
  return nullptr;
}

int SkinObjects::Count() const { return static_cast<int>(owner_->objects.size()); }

SkinObject* SkinObjects::At(int index) const {
  // Out-of-range indexes, negative ones included, give nullptr instead of touching the vector.
  if (index < 0 || index >= Count()) return nullptr;
  return owner_->objects[static_cast<size_t>(index)].get();
}

// ---------------------------------------------------------------- skin

Skin::Skin(QObject* parent) : QObject(parent) {}

// Windows that still exist are disconnected first, so their later destruction cannot call back
// into this destroyed Skin, and are then given back their own look.
Skin::~Skin() {
  for (auto& a : attachments_) {
    if (a->window) {
      QObject::disconnect(a->destroyedConnection);
      Unbuild(a.get());
    }
  }
}

bool Skin::IsFrameSkin() const { return document_ != nullptr && document_->isFrame(); }

QSize Skin::WindowSize() const {
  // Frame skins stretch around whatever dialog they frame, so only window skins have a size of
  // their own.
  if (document_ == nullptr || document_->isFrame()) return {};
  return document_->size().toSize();
}

bool Skin::HasPalette() const { return document_ != nullptr && document_->hasPalette(); }

QPalette Skin::Palette() const { return HasPalette() ? document_->palette() : QPalette(); }

// Maps document units to window pixels through the viewBox. With viewBox 0 0 200 100 and size
// 400x200, sx = sy = 2, so an element at (10,20) of 30x5 becomes (20,40) of 60x10; toAlignedRect
// rounds outward.
QRect Skin::ElementRect(const QString& id) const {
  if (document_ == nullptr || document_->isFrame() || !document_->HasElement(id)) return {};
  const QRectF r = document_->ElementRect(id);
  const QRectF vb = document_->viewBox();
  const qreal sx = document_->size().width() / vb.width();
  const qreal sy = document_->size().height() / vb.height();
  return QRectF((r.x() - vb.x()) * sx, (r.y() - vb.y()) * sy, r.width() * sx, r.height() * sy).toAlignedRect();
}

QString Skin::ElementData(const QString& id, const QString& name) const {
  return document_ == nullptr ? QString() : document_->ElementData(id, name);
}

// path_ and error_ change even when loading fails, and the old document is freed at once. Unbuild
// does not read the document, so each live window is restored from its saved state and rebuilt
// with the new skin or the fallback.
bool Skin::LoadSkin(const QString& path) {
  path_ = path;
  error_.clear();
  document_ = SkinDocument::Load(path, &error_);
  if (document_ == nullptr) LogLine("skin %s not used: %s", qPrintable(path), qPrintable(error_));
  for (auto& a : attachments_) {
    if (!a->window) continue;
    Unbuild(a.get());
    Build(a.get());
  }
  return document_ != nullptr;
}

SkinAttachment* Skin::Find(QWidget* window) const {
  for (const auto& a : attachments_)
    if (a->window == window) return a.get();
  return nullptr;
}

bool Skin::AttachWindow(QWidget* window) {
  if (window == nullptr) return false;
  SkinAttachment* a = Find(window);
  // A window that is already attached is unbuilt first, so Build saves the window's own state
  // rather than the skinned one.
  if (a != nullptr) {
    Unbuild(a);
  } else {
    auto owned = std::make_unique<SkinAttachment>();
    a = owned.get();
    a->skin = this;
    a->window = window;
    // When the window dies, only the attachment is dropped, without Unbuild touching the dying
    // window. DetachWindow and ForgetWindow disconnect this before they erase an attachment
    // themselves.
    a->destroyedConnection = connect(window, &QObject::destroyed, this, [this, a] {
      for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
        if (it->get() == a) {
          attachments_.erase(it);
          break;
        }
      }
    });
    attachments_.push_back(std::move(owned));
  }
  Build(a);
  // The result reflects the state Build just chose: false means fallback widgets or nothing.
  return !a->fallback;
}

void Skin::DetachWindow(QWidget* window) {
  for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
    // A window that is not attached is ignored.
    if ((*it)->window != window) continue;
    QObject::disconnect((*it)->destroyedConnection);
    Unbuild(it->get());
    attachments_.erase(it);
    return;
  }
}

void Skin::ForgetWindow(QWidget* window) {
  for (auto it = attachments_.begin(); it != attachments_.end(); ++it) {
    if ((*it)->window != window) continue;
    // Unlike DetachWindow, there is no Unbuild here, because the window may already be half
    // destroyed.
    QObject::disconnect((*it)->destroyedConnection);
    attachments_.erase(it);
    return;
  }
}

SkinObjects* Skin::GetObjects(QWidget* window) {
  SkinAttachment* a = Find(window);
  return a == nullptr ? nullptr : &a->collection;
}

// The objects are recreated on every build, but a->collection keeps pointing at the same
// attachment, so pointers to the collection stay valid across reloads.
void Skin::Build(SkinAttachment* a) {
  QWidget* w = a->window;
  a->objects.clear();
  a->positionChanged = nullptr;
  a->fallback = document_ == nullptr;

  if (a->fallback) {
    auto* sink = dynamic_cast<SkinEventSink*>(w);
    // Fallback objects get kDefaultPositionMax, since there is no skin to give a maximum.
    const std::vector<FallbackObject> fallback = sink != nullptr ? sink->FallbackObjects() : std::vector<FallbackObject>{};
    for (const FallbackObject& f : fallback) {
      a->objects.push_back(std::make_unique<SkinObject>(
          a, f.name, f.position ? SkinObject::Kind::Position : SkinObject::Kind::Button, f.tooltip, kDefaultPositionMax));
    }
    if (fallback.empty()) return;  // a plain dialog stays as it is
    auto* panel = new FallbackPanel(a, w, fallback);
    const QSize hint = panel->sizeHint();
    // A window that has no size of its own yet gets just the panel's.
    if (!w->testAttribute(Qt::WA_Resized)) w->resize(hint);
    else if (w->width() < hint.width() || w->height() < hint.height())
      w->resize(std::max(w->width(), hint.width()), std::max(w->height(), hint.height()));
    // The panel spans the window's width at its preferred height, at the top.
    panel->setGeometry(0, 0, w->width(), hint.height());
    panel->show();
    a->surface = panel;
    return;
  }

  for (const SkinObjectDef& d : document_->objects()) {
    a->objects.push_back(std::make_unique<SkinObject>(
        a, d.name, d.slider ? SkinObject::Kind::Position : SkinObject::Kind::Button, d.tooltip, d.maxPosition));
  }

  // wasVisible is taken before the flags change, because setWindowFlags hides a top-level widget;
  // the last step shows it again.
  const bool topLevel = w->isWindow();
  const bool wasVisible = w->isVisible();
  // Size limits are saved only on the skinned path, which is why Unbuild restores them only when
  // fallback is false.
  a->savedMinimum = w->minimumSize();
  a->savedMaximum = w->maximumSize();
  // A top-level window becomes frameless and translucent so the mask and the drawing form its
  // shape. changedFlags tells Unbuild to restore the saved flags.
  if (topLevel) {
    a->changedFlags = true;
    a->savedFlags = w->windowFlags();
    a->savedTranslucent = w->testAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_TranslucentBackground);
    if (!(w->windowFlags() & Qt::FramelessWindowHint)) w->setWindowFlags(w->windowFlags() | Qt::FramelessWindowHint);
  }

  SkinSurfaceBase* surface = nullptr;
  if (document_->isFrame()) {
    // The dialog's own content moves inside the frame.
    const QMarginsF c = document_->content();
    // With content margins 8 30 8 8, children move by (8,30) and the window grows by 16x38. A
    // layout instead just gets the margins added to its own.
    const QMargins content(qRound(c.left()), qRound(c.top()), qRound(c.right()), qRound(c.bottom()));
    if (QLayout* layout = w->layout()) {
      a->changedLayoutMargins = true;
      a->savedLayoutMargins = layout->contentsMargins();
      layout->setContentsMargins(a->savedLayoutMargins + content);
    } else {
      a->childShift = QPoint(content.left(), content.top());
      a->sizeGrowth = QSize(content.left() + content.right(), content.top() + content.bottom());
      for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow()) child->move(child->pos() + a->childShift);
      }
      // A fixed-size window stays fixed at the grown size; any other window is only resized.
      const bool fixed = w->minimumSize() == w->maximumSize();
      const QSize size = w->size() + a->sizeGrowth;
      if (fixed) w->setFixedSize(size);
      else w->resize(size);
    }
    if (document_->hasPalette()) {
      a->changedLook = true;
      a->savedPalette = w->palette();
      a->savedStyleSheet = w->styleSheet();
      w->setPalette(document_->palette());
      w->setStyleSheet(document_->styleSheet());
    }
    auto* frame = new FrameSkinSurface(a, w);
    surface = frame;
    // Only a top-level window takes the frame's outline as its mask; an embedded widget keeps its
    // rectangle.
    if (topLevel) w->setMask(frame->ShapeMask());
  } else {
    auto* windowSurface = new WindowSkinSurface(a, w);
    surface = windowSurface;
    // A window skin forces the document's size, and the surface covers the whole window.
    w->setFixedSize(document_->size().toSize());
    windowSurface->setGeometry(w->rect());
    w->setMask(windowSurface->ShapeMask());
  }
  // Lowered so that the window's own child widgets stay above the drawing.
  surface->lower();
  surface->show();
  a->surface = surface;
  // Unbuild deletes the surface later, so the QPointer guards against a callback that arrives
  // after that.
  a->positionChanged = [surface = QPointer<QWidget>(surface)](SkinObject*) {
    if (surface) surface->update();
  };
  if (topLevel && wasVisible && !w->isVisible()) w->show();
}

// Restores everything Build changed, guided by the changed and saved fields, and resets those
// fields so a second Unbuild does nothing more.
void Skin::Unbuild(SkinAttachment* a) {
  QWidget* w = a->window;
  a->positionChanged = nullptr;
  if (a->surface) {
    a->surface->hide();
    // Removes any event filter the surface installed on the window before the surface goes away.
    if (w != nullptr) w->removeEventFilter(a->surface);
    a->surface->deleteLater();
    a->surface = nullptr;
  }
  // With the window gone, only the surface cleanup applies.
  if (w == nullptr) return;
  if (a->changedLayoutMargins && w->layout() != nullptr) w->layout()->setContentsMargins(a->savedLayoutMargins);
  a->changedLayoutMargins = false;
  if (!a->childShift.isNull()) {
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!child->isWindow()) child->move(child->pos() - a->childShift);
    }
    a->childShift = QPoint();
  }
  if (a->changedLook) {
    w->setPalette(a->savedPalette);
    w->setStyleSheet(a->savedStyleSheet);
    a->changedLook = false;
  }
  w->clearMask();
  if (!a->fallback) {
    // Limits are restored before resizing back, so that a size fixed by setFixedSize can shrink.
    w->setMinimumSize(a->savedMinimum);
    w->setMaximumSize(a->savedMaximum);
    if (!a->sizeGrowth.isEmpty()) w->resize(w->size() - a->sizeGrowth);
  }
  if (a->changedFlags) {
    const bool wasVisible = w->isVisible();
    if (w->windowFlags() != a->savedFlags) w->setWindowFlags(a->savedFlags);
    w->setAttribute(Qt::WA_TranslucentBackground, a->savedTranslucent);
    // Restoring the flags hides a top-level widget, so it is shown again if it was visible.
    if (wasVisible && !w->isVisible()) w->show();
    a->changedFlags = false;
  }
  a->sizeGrowth = QSize();
}

// The name and whether this is a frame's close click are taken before the handler runs, because
// the handler may destroy the object, reload or free this skin, or close the window.
void Skin::RaiseEvent(SkinAttachment* a, int id, SkinObject* object, int32_t value) {
  QPointer<QWidget> window = a->window;
  if (!window || object == nullptr) return;
  // The handler may reload or release this skin, or close the window.
  QPointer<Skin> self(this);
  const QString name = object->GetName();
  const bool frameClose = id == kSkinEventClicked && IsFrameSkin() &&
                          name.compare(QLatin1String("close"), Qt::CaseInsensitive) == 0;
  if (auto* sink = dynamic_cast<SkinEventSink*>(window.data())) sink->OnSkinEvent(id, *object, value);
  // If the skin or the window died in the handler, no signal is emitted and no close happens.
  if (!self || !window) return;
  emit objectEvent(window, id, name, value);
  // The close button of a frame closes the dialog it frames.
  if (frameClose && window) window->close();
}

SkinHandle& NewSkin(SkinHandle& slot) {
  // Resetting first lets the old skin, if this was its last handle, unbuild its windows before the
  // new skin exists.
  slot.reset();
  slot = std::make_shared<Skin>();
  return slot;
}

}  // namespace tavik
