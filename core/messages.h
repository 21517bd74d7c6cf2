// SPDX-License-Identifier: GPL-3.0-or-later
// Private messages and the window registry.
//
// A "window" is anything that handles (message, wParam, lParam) -> result.
// Sending is synchronous: when the sender is on the window's own thread (or
// the window has no dispatcher) the handler is called directly; from any
// other thread the call is handed to the window's dispatcher, runs on the
// window's thread, and the sender waits for its result. Sending to no window
// does nothing and returns 0.
//
// The engine never needs a GUI toolkit for this: a GUI binds a window to its
// event loop by giving it a Dispatcher (for Qt, a blocking queued call), the
// command-line ripper uses windows without a dispatcher, and tests use the
// QueueDispatcher below to play a window's thread by hand.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tavik {

using WParam = uintptr_t;
using LParam = intptr_t;
using MsgResult = intptr_t;

inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t MSG_PLACE = kWmUser + 1;         // 1025
inline constexpr uint32_t MSG_FLOAT_STATE = kWmUser + 2;   // 1026
inline constexpr uint32_t MSG_MAIN_COMMAND = kWmUser + 3;  // 1027, to the main window
inline constexpr uint32_t MSG_READ_TOC = kWmUser + 3;      // 1027, to the list window
inline constexpr uint32_t MSG_LIST_FILL = kWmUser + 4;     // 1028
inline constexpr uint32_t MSG_LIST_OP = kWmUser + 5;       // 1029
inline constexpr uint32_t MSG_PROGRESS = kWmUser + 6;      // 1030, to the progress dialog
inline constexpr uint32_t MSG_COMMIT = kWmUser + 6;        // 1030, to the option pages

// Command codes of MSG_MAIN_COMMAND (lParam).
enum MainCommand : LParam {
  kCmdStopPlayback = 7,
  kCmdDeletePlayer = 16,
  kCmdToggleDocking = 18,
  kCmdSeekToSlider = 32,
  kCmdRecreatePlayer = 51,
  kCmdDvdScanned = 91,
};

// lParam of MSG_LIST_FILL.
enum ListFillMode : LParam {
  kListFillRedraw = 119,      // 'w'
  kListFillAppendClip = 95,   // '_'
};

// wParam of MSG_LIST_OP.
enum ListOp : WParam {
  kListOpToggle = 0,
  kListOpSelectCurrent = 33,  // '!'
  kListOpHasRows = 37,        // '%', answers kListHasRowsAnswer or 0
  kListOpEmpty = 50,          // '2'
  kListOpRedrawIcon = 62,     // '>'
};
inline constexpr MsgResult kListHasRowsAnswer = 36;

// MSG_READ_TOC's wParam meaning "no drive".
inline constexpr WParam kNoDriveIndex = 16;

// Runs a call on a window's own thread.
class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual bool OnOwnerThread() const = 0;
  // Runs fn on the owner thread and returns when it has run.
  virtual void RunAndWait(const std::function<void()>& fn) = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) = 0;

  void SetDispatcher(Dispatcher* d) { dispatcher_ = d; }
  Dispatcher* dispatcher() const { return dispatcher_; }

 private:
  Dispatcher* dispatcher_ = nullptr;
};

using WindowHandle = Window*;

// Sends msg synchronously (see the top of this file). Returns 0 for no window.
MsgResult SendMsg(WindowHandle wnd, uint32_t msg, WParam wParam = 0, LParam lParam = 0);

// The window registry: each window stores itself here when it opens and
// clears its slot when it closes.
extern std::atomic<WindowHandle> g_mainWnd;
extern std::atomic<WindowHandle> g_listWnd;
extern std::atomic<WindowHandle> g_trackListWnd;
extern std::atomic<WindowHandle> g_guideWnd;
extern std::atomic<WindowHandle> g_agentWnd;
extern std::atomic<WindowHandle> g_floatWnd;
extern std::atomic<WindowHandle> g_videoWnd;
extern std::atomic<WindowHandle> g_progressWnd;
extern std::atomic<WindowHandle> g_infoWnd;

// A dispatcher whose owner thread is whichever thread calls ProcessPending /
// ProcessUntil (the thread that constructed it by default). Used by tests and
// by programs without a GUI event loop.
class QueueDispatcher : public Dispatcher {
 public:
  QueueDispatcher() : owner_(std::this_thread::get_id()) {}
  bool OnOwnerThread() const override { return std::this_thread::get_id() == owner_; }
  void RunAndWait(const std::function<void()>& fn) override;

  // Runs every queued call; returns how many ran.
  int ProcessPending();
  // Runs queued calls until done() is true, waiting for new ones between.
  void ProcessUntil(const std::function<bool()>& done);

 private:
  struct Call {
    const std::function<void()>* fn;
    bool finished = false;
  };
  std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Call*> queue_;
};

}  // namespace tavik
