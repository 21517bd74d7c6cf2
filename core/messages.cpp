// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/messages.h"

#include <chrono>

namespace tavik {

// The handles are atomic, so any thread may read them; each stays nullptr until set.
std::atomic<WindowHandle> g_mainWnd{nullptr};
std::atomic<WindowHandle> g_listWnd{nullptr};
std::atomic<WindowHandle> g_trackListWnd{nullptr};
std::atomic<WindowHandle> g_guideWnd{nullptr};
std::atomic<WindowHandle> g_agentWnd{nullptr};
std::atomic<WindowHandle> g_floatWnd{nullptr};
std::atomic<WindowHandle> g_videoWnd{nullptr};
std::atomic<WindowHandle> g_progressWnd{nullptr};
std::atomic<WindowHandle> g_infoWnd{nullptr};

// A call from a thread other than the owner blocks until the owner's ProcessPending runs the
// handler, and the result is carried back by reference.
MsgResult SendMsg(WindowHandle wnd, uint32_t msg, WParam wParam, LParam lParam) {
  if (wnd == nullptr) return 0;
  Dispatcher* d = wnd->dispatcher();
  if (d == nullptr || d->OnOwnerThread()) return wnd->HandleMessage(msg, wParam, lParam);
  MsgResult result = 0;
  d->RunAndWait([&] { result = wnd->HandleMessage(msg, wParam, lParam); });
  return result;
}

// Runs fn directly on the owner thread, because waiting there for its own queue would never end.
void QueueDispatcher::RunAndWait(const std::function<void()>& fn) {
  if (OnOwnerThread()) {
    fn();
    return;
  }
  // The call lives on this stack frame, which stays valid because this thread waits until the call
  // is finished.
  Call call{&fn};
  std::unique_lock lock(mutex_);
  queue_.push_back(&call);
  cv_.notify_all();
  cv_.wait(lock, [&] { return call.finished; });
}

int QueueDispatcher::ProcessPending() {
  int ran = 0;
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Call* call = queue_.front();
    queue_.pop_front();
    // The lock is released while fn runs, so other threads can queue calls and fn may send
    // messages of its own.
    lock.unlock();
    (*call->fn)();
    lock.lock();
    // finished is set under the lock before the notify, so the waiting thread sees it.
    call->finished = true;
    ++ran;
    cv_.notify_all();
  }
  return ran;
}

void QueueDispatcher::ProcessUntil(const std::function<bool()>& done) {
  while (true) {
    ProcessPending();
    if (done()) return;
    std::unique_lock lock(mutex_);
    // Sleeps at most 5 ms between checks of done, and wakes early when a call is queued.
    cv_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
  }
}

}  // namespace tavik
