// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skinned_window.h"

#include "core/state.h"
#include "ui/qt_dispatcher.h"
#include "ui/keyboard_access.h"
#include "ui/resources.h"

#include <QKeyEvent>

namespace tavik {

SkinnedWindow::SkinnedWindow(std::atomic<WindowHandle>* registry, QWidget* parent)
    : QWidget(parent, Qt::Window), registry_(registry) {
  SetDispatcher(GuiDispatcher());
  setWindowIcon(ResourceIcon(kResMainIcon));
}

SkinnedWindow::~SkinnedWindow() {
  // The window detaches from its skin before it goes. skin_ is empty if AttachSkin never ran.
  if (skin_) skin_->ForgetWindow(this);
  if (registry_ != nullptr) {
    WindowHandle self = this;
    // The slot is cleared only if it still holds this window, so a newer window already stored
    // there is left in place.
    registry_->compare_exchange_strong(self, nullptr);
  }
}

void SkinnedWindow::AttachSkin(SkinHandle& slot, const QString& relativePath) {
  skin_ = NewSkin(slot);
  skin_->LoadSkin(QString::fromStdString(g_appFolder) + QLatin1Char('/') + relativePath);
  skin_->AttachWindow(this);
  objects_ = skin_->GetObjects(this);
  if (registry_ != nullptr) registry_->store(this);
  // Tab, Enter and Space over the skin buttons, names for screen readers,
  // and the shortcut keys.
  AddKeyboardAccess(this, [this](const QString& object) { OnObjectClicked(object); });
}

void SkinnedWindow::keyPressEvent(QKeyEvent* e) {
  // Unmodified Space clicks the object named by SpaceCommand. When that name is empty, the key
  // gets QWidget's default handling.
  if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier) {
    const QString object = SpaceCommand();
    if (!object.isEmpty()) {
      OnObjectClicked(object);
      return;
    }
  }
  QWidget::keyPressEvent(e);
}

QRect SkinnedWindow::PlaceContent(const QString& id, const QSize& plainSize) {
  // A loaded skin with a non-empty element rect decides the place. Otherwise the plain layout
  // below is used.
  if (skin_ && skin_->IsLoaded()) {
    const QRect r = skin_->ElementRect(id);
    if (!r.isEmpty()) return r;
  }
  constexpr int kMargin = 8;
  int top = kMargin;
  if (auto* panel = findChild<QWidget*>(QStringLiteral("tavik_skin_fallback"))) top = panel->geometry().bottom() + 1;
  const QRect r(kMargin, top, plainSize.width(), plainSize.height());
  // The window only grows. For example, plainSize 200x100 at top 8 needs at least 216x116.
  resize(std::max(width(), r.right() + 1 + kMargin), std::max(height(), r.bottom() + 1 + kMargin));
  if (auto* panel = findChild<QWidget*>(QStringLiteral("tavik_skin_fallback"))) panel->resize(width(), panel->height());
  return r;
}

MsgResult SkinnedWindow::HandleMessage(uint32_t, WParam, LParam) { return 0; }

void SkinnedWindow::OnSkinEvent(int id, SkinObject& object, int32_t value) {
  switch (id) {
    // Names are lowercased before dispatch, so handlers compare against lowercase names.
    case kSkinEventClicked: OnObjectClicked(object.GetName().toLower()); break;
    case kSkinEventPressed: OnObjectPressed(object.GetName().toLower()); break;
    case kSkinEventPositionChanged: OnPositionChanged(object, value); break;
    default: break;
  }
}

}  // namespace tavik
