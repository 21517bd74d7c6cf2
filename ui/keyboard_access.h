// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard and screen-reader access to the skinned windows. Every button of
// a window skin gets a stand-in push button over it: Tab and Shift+Tab move
// a focus ring drawn in the skin's colours from one to the next, Enter and
// Space press the focused one, and each has an accessible name and
// description (what a screen reader reads: "Drive — choose a drive or
// disc"). The commands a person expects have shortcut keys, which the skin
// tooltips show.
#pragma once

#include <QAbstractButton>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

namespace tavik {

// One skin button's words and keys.
struct SkinCommand {
  const char* object;       // skin object name ("m_path")
  const char* name;         // accessible name ("Drive")
  const char* description;  // accessible description ("Choose a drive or disc")
  QList<QKeySequence> keys;  // shortcuts; empty: none
};

// Every skin button the program knows, in no particular order.
const std::vector<SkinCommand>& SkinCommands();
// The entry for an object name (ignoring case); nullptr when there is none.
const SkinCommand* FindSkinCommand(const QString& object);
// " (Ctrl+O)" style hint for the object's keys; empty without keys.
QString KeyHint(const QString& object);

// The stand-in over one skin button. It takes no mouse events (the skin
// handles the mouse as before); it only has the focus, paints the ring and
// presses the skin object.
class SkinKeyButton : public QAbstractButton {
  Q_OBJECT
 public:
  SkinKeyButton(const QString& object, QWidget* parent);
  const QString& object() const { return object_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  QString object_;
};

// Gives `window` (a skinned top-level window) its stand-in buttons, in the
// skin's order, and its shortcuts. `run` runs an object's command as a click
// would. Shortcut keys act wherever the program's windows have the focus,
// unless a dialog blocks them.
void AddKeyboardAccess(QWidget* window, std::function<void(const QString&)> run);

}  // namespace tavik
