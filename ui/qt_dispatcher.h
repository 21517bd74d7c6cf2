// SPDX-License-Identifier: GPL-3.0-or-later
// Binds the engine's message layer to Qt's event loop.
//
// A window that lives on the GUI thread gets a QtDispatcher: a message sent
// to it from a worker thread is queued to the GUI thread's event loop and the
// worker blocks until the handler has run there (a blocking queued call).
// Sends from the GUI thread itself call the handler directly.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>

#include "core/messages.h"

namespace tavik {

class QtDispatcher final : public QObject, public Dispatcher {
  Q_OBJECT
 public:
  // The dispatcher belongs to the thread that constructs it.
  explicit QtDispatcher(QObject* parent = nullptr);

  bool OnOwnerThread() const override;
  void RunAndWait(const std::function<void()>& fn) override;

  // Once the GUI loop is gone (the program is ending), sends from other
  // threads return at once without running anything instead of waiting
  // for a loop that will never run them.
  void Shutdown() { shutDown_ = true; }

 private:
  std::atomic<bool> shutDown_{false};
};

// The dispatcher of the GUI thread, shared by every window of the program.
// Created on first use; the first call must come from the GUI thread.
QtDispatcher* GuiDispatcher();

}  // namespace tavik
