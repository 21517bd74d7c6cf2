// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/quit.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/messages.h"

namespace tavik {

namespace {
// Atomic because EndProcess may read the hook on any thread while start-up sets it; null means
// there is no hook to run.
std::atomic<void (*)()> g_lastWords{nullptr};
}  // namespace

void SetLastWords(void (*lastWords)()) { g_lastWords = lastWords; }

void EndProcess(int code) {
  if (void (*lastWords)() = g_lastWords.load()) lastWords();
  // std::_Exit skips atexit handlers, static destructors and stdio flushing, so every open C
  // stream is flushed here, after the hook has run.
  std::fflush(nullptr);
  std::_Exit(code);
}

void StartQuitSequence(QObject* owner, std::function<void(int)> end) {
  SendMsg(g_mainWnd, MSG_MAIN_COMMAND, 0, kCmdStopPlayback);
  if (WindowHandle floatWnd = g_floatWnd.load()) SendMsg(floatWnd, MSG_FLOAT_STATE, 0, 0);
  auto* timer = new QTimer(owner);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, end = std::move(end)] {
    timer->stop();
    if (end) {
      end(0);
      return;
    }
    QCoreApplication::exit(0);
    // exit only asks the event loop to return later; EndProcess ends the process right away with
    // the same code.
    EndProcess(0);
  });
  timer->start(kQuitDelayMs);
}

}  // namespace tavik
