// SPDX-License-Identifier: GPL-3.0-or-later
// Base of the program's skinned top-level windows (list, main, guide): a
// frameless window drawn by its own skin, registered in the window registry
// and bound to the GUI thread's dispatcher, that turns skin events into
// calls of OnObjectClicked / OnPositionChanged.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <vector>

#include "core/messages.h"
#include "ui/skin/skin.h"

namespace tavik {

class SkinnedWindow : public QWidget, public Window, public SkinEventSink {
  Q_OBJECT
 public:
  // `registry` is the window's slot (g_mainWnd, ...), set by AttachSkin and
  // cleared on destruction.
  SkinnedWindow(std::atomic<WindowHandle>* registry, QWidget* parent = nullptr);
  ~SkinnedWindow() override;

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  void OnSkinEvent(int id, SkinObject& object, int32_t value) override;

  // The window's skin objects (nullptr before AttachSkin).
  SkinObjects* skinObjects() const { return objects_; }
  Skin* skin() const { return skin_.get(); }

 protected:
  // Loads g_appFolder + "/" + relativePath into `slot` (a fresh skin,
  // releasing the one held before), attaches this window and registers it.
  // Call at the end of the derived constructor: a missing skin then asks
  // the derived FallbackObjects().
  void AttachSkin(SkinHandle& slot, const QString& relativePath);

  // Where the window's own content goes: the skin element `id`, or, when the
  // skin could not be loaded, a rectangle of `plainSize` below the plain
  // buttons (the window grows to hold it).
  QRect PlaceContent(const QString& id, const QSize& plainSize);

  // The object Space presses when no skin button has the focus (empty:
  // none); the main window's play/pause.
  virtual QString SpaceCommand() const { return {}; }
  void keyPressEvent(QKeyEvent* e) override;

  virtual void OnObjectClicked(const QString& /*name*/) {}
  virtual void OnObjectPressed(const QString& /*name*/) {}
  virtual void OnPositionChanged(SkinObject& /*object*/, int32_t /*value*/) {}

 private:
  std::atomic<WindowHandle>* registry_;
  SkinHandle skin_;  // also in the global slot; kept while this window lives
  SkinObjects* objects_ = nullptr;
};

}  // namespace tavik
