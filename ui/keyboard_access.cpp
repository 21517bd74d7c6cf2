// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keyboard_access.h"

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

#include "ui/skin/skin_document.h"
#include "ui/skin/skin_surface.h"

namespace tavik {

namespace {

// Turns a brace list of key sequences into the QList that SkinCommand keeps.
QList<QKeySequence> Keys(std::initializer_list<QKeySequence> keys) { return QList<QKeySequence>(keys); }

// The focus ring: the skin's highlight colour (its hover glow), rounded
// like its buttons.
const QColor kRingColour(0x5c, 0xe8, 0xdc);

// Keeps the stand-ins on their objects when the surface changes size.
class Placer : public QObject {
 public:
  // Parented to the surface, so it is deleted with the surface. It places the buttons once at
  // once, then again on every resize and show.
  Placer(SkinSurfaceBase* surface, std::vector<std::pair<int, QPointer<SkinKeyButton>>> buttons)
      : QObject(surface), surface_(surface), buttons_(std::move(buttons)) {
    surface->installEventFilter(this);
    Place();
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == surface_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) Place();
    // Returning false lets the surface handle its own resize and show events as usual.
    return false;
  }
  void Place() {
    // QPointer turns null when a button is deleted, so deleted buttons are skipped. Each rectangle
    // grows 3 pixels on every side; for example, an object at (10,20) sized 40x30 gives (7,17)
    // sized 46x36, which leaves room for the ring.
    for (auto& [index, button] : buttons_) {
      if (button) button->setGeometry(surface_->ObjectRect(index).toAlignedRect().adjusted(-3, -3, 3, 3));
    }
  }

 private:
  SkinSurfaceBase* surface_;
  std::vector<std::pair<int, QPointer<SkinKeyButton>>> buttons_;
};

}  // namespace

const std::vector<SkinCommand>& SkinCommands() {
  // Built once, on the first call. Each later call returns the same vector, so pointers into it
  // stay valid for the rest of the program.
  static const std::vector<SkinCommand> commands = {
      // The main window.
      {"m_path", "Drive", "Choose a drive or disc", Keys({QKeySequence(Qt::CTRL | Qt::Key_O)})},
      {"m_misc", "Options", "Settings for ripping and encoding", Keys({QKeySequence(Qt::CTRL | Qt::Key_Comma)})},
      {"m_help", "Guide", "Show or hide the guide", Keys({QKeySequence(Qt::Key_F1)})},
      {"m_www", "Web", "Visit the Tavik home page", {}},
      {"m_pre", "Previous", "Previous track or chapter", Keys({QKeySequence(Qt::Key_PageUp)})},
      {"m_back", "Back", "Seek backwards", Keys({QKeySequence(Qt::Key_Left)})},
      {"m_play", "Play", "Play the disc", {}},
      {"m_stop", "Pause", "Stop or pause playing (Space plays and pauses)", {}},
      {"m_ahead", "Forward", "Seek forwards", Keys({QKeySequence(Qt::Key_Right)})},
      {"m_nxt", "Next", "Next track or chapter", Keys({QKeySequence(Qt::Key_PageDown)})},
      {"m_dvd_title", "Menu", "The DVD's title menu", {}},
      {"m_dvd_wnd", "Video", "Dock or undock the video window", {}},
      {"m_begin", "Begin mark", "Mark where the clip begins", Keys({QKeySequence(Qt::Key_B)})},
      {"m_end", "End mark", "Mark where the clip ends", Keys({QKeySequence(Qt::Key_E)})},
      {"m_eye", "Preview", "Play the marked clip", {}},
      {"m_add", "Add clip", "Add the marked clip to the list", Keys({QKeySequence(Qt::Key_A)})},
      {"m_clean", "Clear marks", "Clear the clip marks", {}},
      {"m_min", "Minimise", "Minimise the windows", {}},
      {"m_close", "Quit", "Quit Tavik", Keys({QKeySequence(Qt::CTRL | Qt::Key_Q)})},
      // The list window.
      {"l_b_goto", "Output folder", "Choose the folder the files go to", {}},
      {"l_b_inf", "Tags", "Format and tags of the selected item", Keys({QKeySequence(Qt::CTRL | Qt::Key_T)})},
      {"l_b_del", "Uncheck", "Leave the selected item out of the rip", Keys({QKeySequence(Qt::Key_Delete)})},
      {"l_b_ok", "Rip", "Rip the checked items",
       Keys({QKeySequence(Qt::CTRL | Qt::Key_R), QKeySequence(Qt::Key_F5)})},
      // The guide.
      {"h_back", "Back", "The page before", {}},
      {"h_forward", "Forward", "The page after", {}},
      {"h_home", "Home", "The guide's first page", {}},
      {"h_mail", "Mail", "Write to the Tavik team", {}},
      {"h_close", "Close", "Close the guide", {}},
  };
  return commands;
}

const SkinCommand* FindSkinCommand(const QString& object) {
  for (const SkinCommand& c : SkinCommands()) {
    // A linear search; the first entry whose name matches, ignoring case, wins.
    if (object.compare(QLatin1String(c.object), Qt::CaseInsensitive) == 0) return &c;
  }
  return nullptr;
}

QString KeyHint(const QString& object) {
  const SkinCommand* c = FindSkinCommand(object);
  if (c == nullptr || c->keys.isEmpty()) return {};
  QStringList keys;
  // Uses the platform's native key text. For example, "l_b_ok" has Ctrl+R and F5, which gives "
  // (Ctrl+R, F5)" where the native text spells the keys that way.
  for (const QKeySequence& k : c->keys) keys << k.toString(QKeySequence::NativeText);
  return QStringLiteral(" (%1)").arg(keys.join(QStringLiteral(", ")));
}

SkinKeyButton::SkinKeyButton(const QString& object, QWidget* parent) : QAbstractButton(parent), object_(object) {
  setObjectName(QStringLiteral("key_") + object);
  // Only Tab reaches it, never a click: the mouse passes through to the skin below.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  const SkinCommand* c = FindSkinCommand(object);
  // An object without an entry is named by its own object string and gets an empty description.
  const QString name = c != nullptr ? QString::fromUtf8(c->name) : object;
  const QString description = c != nullptr ? QString::fromUtf8(c->description) : QString();
  setText(name);
  setAccessibleName(name);
  setAccessibleDescription(description + KeyHint(object));
}

void SkinKeyButton::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;  // the skin draws the button itself
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(kRingColour, 2);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The 1.5 inset keeps the 2-pixel pen inside the widget. The widget itself is 3 pixels larger
  // than the skin button on each side.
  p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
}

void SkinKeyButton::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
      (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(e);  // Space presses, arrows move on
}

void SkinKeyButton::focusInEvent(QFocusEvent* e) {
  QAbstractButton::focusInEvent(e);
  // Repaints so the ring appears on focus in and disappears on focus out.
  update();
}

void SkinKeyButton::focusOutEvent(QFocusEvent* e) {
  QAbstractButton::focusOutEvent(e);
  update();
}

void AddKeyboardAccess(QWidget* window, std::function<void(const QString&)> run) {
  // Every button and shortcut lambda calls the same shared copy of run.
  auto shared = std::make_shared<std::function<void(const QString&)>>(std::move(run));
  auto* surface = window->findChild<WindowSkinSurface*>(QStringLiteral("tavik_skin_surface"));
  QWidget* previous = nullptr;
  std::vector<std::pair<int, QPointer<SkinKeyButton>>> placed;
  QStringList objects;
  if (surface != nullptr && surface->document() != nullptr) {
    const auto& defs = surface->document()->objects();
    for (int i = 0; i < static_cast<int>(defs.size()); ++i) {
      if (defs[static_cast<size_t>(i)].slider) continue;
      const QString object = defs[static_cast<size_t>(i)].name.toLower();
      auto* button = new SkinKeyButton(object, surface);
      // With the window as context, the connection ends when the window is destroyed.
      QObject::connect(button, &QAbstractButton::clicked, window, [shared, object] { (*shared)(object); });
      // Chaining each button after the last one makes Tab follow the skin's object order.
      if (previous != nullptr) QWidget::setTabOrder(previous, button);
      previous = button;
      placed.emplace_back(i, button);
      button->show();
      objects << object;
    }
    new Placer(surface, std::move(placed));
  }
  // Shortcuts for this window's objects (the plain fallback buttons too).
  for (const SkinCommand& c : SkinCommands()) {
    const QString object = QString::fromLatin1(c.object);
    // The plain buttons shown when the skin is missing are named after the objects.
    const bool mine = surface != nullptr ? objects.contains(object) : window->findChild<QWidget*>(object) != nullptr;
    if (!mine) continue;
    for (const QKeySequence& key : c.keys) {
      auto* shortcut = new QShortcut(key, window);
      // One shortcut per key sequence, so "l_b_ok" gets two. ApplicationShortcut lets a key act
      // while any of the program's windows is active.
      shortcut->setContext(Qt::ApplicationShortcut);
      shortcut->setObjectName(QStringLiteral("shortcut_") + object);
      QObject::connect(shortcut, &QShortcut::activated, window, [shared, object] { (*shared)(object); });
    }
  }
}

}  // namespace tavik
