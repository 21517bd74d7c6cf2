// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden agent window: it plays the start-up sound, shows the splash,
// skins itself with the common skin, creates the list, main and guide
// windows, hides itself at its first timer tick and keeps the three windows
// in their arrangement during the first second.
#pragma once

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "core/messages.h"
#include "ui/window_factory.h"

namespace tavik {

class AgentWindow : public QWidget, public Window {
  Q_OBJECT
 public:
  // Makers of the three visible windows (top-level widgets, not yet shown).
  using Factories = WindowFactories;
  struct Options {
    bool playSound = true;
    bool showSplash = true;
    QString soundFile = QStringLiteral("./bgfx/logo.hoo");  // relative to the current folder
  };

  static constexpr int kHideTimerMs = 16;     // timer 0
  static constexpr int kStopTimerMs = 1024;   // timer 1
  static constexpr int kPlaceTimerMs = 256;   // timer 2
  static constexpr int kSplashMs = 2000;

  AgentWindow(Factories factories, Options options);
  ~AgentWindow() override;

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  QWidget* listWindow() const { return list_; }
  QWidget* mainWindow() const { return main_; }
  QWidget* guideWindow() const { return guide_; }
  // The windows' screen rectangles taken when they were created.
  QRect listRect() const { return listRect_; }
  QRect mainRect() const { return mainRect_; }
  QRect guideRect() const { return guideRect_; }
  bool timersRunning() const { return hideTimer_.isActive() || stopTimer_.isActive() || placeTimer_.isActive(); }

  // Where the windows go for the rectangles L (list), M (main): list to
  // (L.left + 50, L.top + 10), main to (L.left + W/3, L.top + H/4), guide
  // to (L.left + W/3 + M.width, L.top + H/4); W, H = L's size.
  static QPoint ListPlace(const QRect& l);
  static QPoint MainPlace(const QRect& l);
  static QPoint GuidePlace(const QRect& l, const QRect& m);
  // Where to create the list window so that the arranged windows sit in
  // the middle of `screen`.
  static QPoint ListCreationPoint(const QSize& list, const QSize& main, const QSize& guide, const QRect& screen);

 private:
  void PlaceWindows();

  QPointer<QWidget> list_, main_, guide_;
  QRect listRect_, mainRect_, guideRect_;
  QTimer hideTimer_, stopTimer_, placeTimer_;
  QObject* sound_ = nullptr;
};

}  // namespace tavik
