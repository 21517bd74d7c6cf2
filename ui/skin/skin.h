// SPDX-License-Identifier: GPL-3.0-or-later
// The skin engine: draws a window from a ".ui" skin file and turns clicks on
// the skin's named objects into events.
//
// A ".ui" file is an SVG document (see data/skui/README.md for the format).
// Two kinds exist:
//   - window skins (main.ui, list.ui, ...): the document is the whole window.
//     Its opaque area is the window's shape, its background drags the window,
//     and its objects are the elements with class "button" or "slider" whose
//     id is the object's name;
//   - frame skins (common.ui): a frame with a title bar and a close button
//     that is stretched around any plain dialog, plus the colours the
//     dialog's standard widgets are drawn with.
//
// Usage mirrors the program's windows: a window keeps a shared Skin,
// LoadSkin()s a file, AttachWindow()s itself, and asks GetObjects() for its
// object collection (FindObject by name, position values). Events reach the
// window through SkinEventSink (when it implements it) and the Qt signal
// objectEvent. When the file is missing or broken, AttachWindow gives the
// window plain standard widgets with the same object names (taken from the
// sink's FallbackObjects), so it stays usable.
#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tavik {

// Event numbers passed with each skin event.
inline constexpr int kSkinEventClicked = 20;          // object clicked (released over it)
inline constexpr int kSkinEventPressed = 24;          // mouse button went down on an object
inline constexpr int kSkinEventPositionChanged = 31;  // the user moved a position object

// Position objects run from 0 to this unless the skin gives another maximum.
inline constexpr int32_t kDefaultPositionMax = 500;

class SkinDocument;
struct SkinAttachment;

// One named object of an attached window.
class SkinObject {
 public:
  enum class Kind { Button, Position };

  SkinObject(SkinAttachment* owner, QString name, Kind kind, QString tooltip, int32_t maxPosition);

  const QString& GetName() const { return name_; }
  Kind kind() const { return kind_; }
  const QString& tooltip() const { return tooltip_; }
  bool IsPositionObject() const { return kind_ == Kind::Position; }

  // Position objects only; other objects answer false and leave *value as is.
  bool GetPosition(int32_t* value) const;
  // Clamps to 0..maximum and redraws. Raises no event (only the user's
  // moves do). False for objects that are not position objects.
  bool SetPosition(int32_t value);
  int32_t maxPosition() const { return maxPosition_; }

  // Used by the drawing surfaces.
  int32_t position() const { return position_; }
  bool SetPositionFromUser(int32_t value);  // true when the value changed

 private:
  SkinAttachment* owner_;
  QString name_;
  Kind kind_;
  QString tooltip_;
  int32_t maxPosition_;
  int32_t position_ = 0;
};

// The objects of one attached window.
class SkinObjects {
 public:
  explicit SkinObjects(SkinAttachment* owner) : owner_(owner) {}
  // Name compared ignoring case; nullptr when there is none.
  SkinObject* FindObject(const QString& name) const;
  int Count() const;
  SkinObject* At(int index) const;

 private:
  SkinAttachment* owner_;
};

// What a window shows as a plain button when its skin cannot be loaded.
struct FallbackObject {
  QString name;     // the object name the window reacts to
  QString label;    // button text
  QString tooltip;
  bool position = false;  // a slider (0..kDefaultPositionMax) instead of a button
};

// Implemented by windows that react to their skin's objects.
class SkinEventSink {
 public:
  virtual ~SkinEventSink() = default;
  // id is kSkinEventClicked, kSkinEventPressed or kSkinEventPositionChanged;
  // value is the new position for kSkinEventPositionChanged, else 0.
  virtual void OnSkinEvent(int id, SkinObject& object, int32_t value) = 0;
  // The objects to offer as standard widgets when the skin is unusable.
  virtual std::vector<FallbackObject> FallbackObjects() const { return {}; }
};

class Skin : public QObject {
  Q_OBJECT
 public:
  explicit Skin(QObject* parent = nullptr);
  ~Skin() override;

  // Loads a skin file. False when it is missing or not a usable skin; the
  // skin then attaches windows with the plain fallback. Windows already
  // attached are redrawn with the new skin and get new objects (look them
  // up again; the collections stay valid).
  bool LoadSkin(const QString& path);
  bool IsLoaded() const { return document_ != nullptr; }
  bool IsFrameSkin() const;
  const QString& path() const { return path_; }
  const QString& loadError() const { return error_; }

  // Skins the window (again, if it already was). Returns false when the
  // skin was not loaded and the fallback was used instead.
  bool AttachWindow(QWidget* window);
  // Takes the skin off the window and gives it back its frame and size.
  void DetachWindow(QWidget* window);
  // Drops the window without touching it (for windows being destroyed).
  void ForgetWindow(QWidget* window);
  // The object collection of an attached window, nullptr when not attached.
  SkinObjects* GetObjects(QWidget* window);

  // Where an element of a window skin (any id, e.g. the place a window
  // puts its own content) lies on the window; empty when there is none.
  QRect ElementRect(const QString& id) const;
  // A "data-..." attribute of that element (empty when there is none).
  QString ElementData(const QString& id, const QString& name) const;

  // The colours a frame skin gives the standard widgets of its dialogs.
  bool HasPalette() const;
  QPalette Palette() const;

  // The size a window skin gives its window (empty for frame skins and
  // when nothing is loaded).
  QSize WindowSize() const;

  // Internal: surfaces report user actions here.
  void RaiseEvent(SkinAttachment* attachment, int id, SkinObject* object, int32_t value);
  const SkinDocument* document() const { return document_.get(); }

 signals:
  void objectEvent(QWidget* window, int id, const QString& name, int value);

 private:
  SkinAttachment* Find(QWidget* window) const;
  void Build(SkinAttachment* attachment);
  void Unbuild(SkinAttachment* attachment);

  std::unique_ptr<SkinDocument> document_;
  QString path_;
  QString error_;
  std::vector<std::unique_ptr<SkinAttachment>> attachments_;
};

using SkinHandle = std::shared_ptr<Skin>;

// Replaces `slot` with a fresh skin (releasing what it held) and returns it.
SkinHandle& NewSkin(SkinHandle& slot);

}  // namespace tavik
