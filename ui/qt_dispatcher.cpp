// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/qt_dispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tavik {

QtDispatcher::QtDispatcher(QObject* parent) : QObject(parent) {}

bool QtDispatcher::OnOwnerThread() const { return QThread::currentThread() == thread(); }

void QtDispatcher::RunAndWait(const std::function<void()>& fn) {
  if (OnOwnerThread()) {
    fn();
    return;
  }
  if (shutDown_) return;
  // The functor runs on this object's thread; the caller blocks until it has.
  QMetaObject::invokeMethod(
      this, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

QtDispatcher* GuiDispatcher() {
  static QtDispatcher* dispatcher = [] {
    auto* d = new QtDispatcher;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, d, [d] { d->Shutdown(); });
    }
    return d;
  }();
  return dispatcher;
}

}  // namespace tavik
