// SPDX-License-Identifier: GPL-3.0-or-later
// For the window tests: acting on a modal dialog from inside its exec loop.
#pragma once

#include <QApplication>
#include <QTimer>

#include <functional>

namespace tavik::test {

// Runs `fn` on the modal dialog of type T once it is open (from inside its
// exec loop); `seen` tells whether it ever opened. The polling timer goes
// away when it has found the dialog or waited `timeoutMs`.
template <typename T>
void OnModal(std::function<void(T*)> fn, bool* seen = nullptr, int timeoutMs = 15000) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, seen, timeoutMs, waited = 0]() mutable {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      if (seen != nullptr) *seen = true;
      fn(d);
      return;
    }
    waited += 20;
    if (waited >= timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

}  // namespace tavik::test
