// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keep_awake.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tavik {
namespace {

// The same string names the D-Bus service and the interface that both Inhibit and UnInhibit are
// called on.
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// Gives back an inhibition by its cookie without waiting for a reply, so it works the same from
// the destructor and from the reply handler.
void SendUninhibit(uint32_t cookie) {
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
  msg << cookie;
  QDBusConnection::sessionBus().send(msg);
}

}  // namespace

// Shared through a shared_ptr between the object and the pending-call handler, so the handler can
// still read and write it after the destructor has run.
struct KeepDisplayAwake::State {
  bool granted = false;
  bool released = false;  // the owner is gone
  uint32_t cookie = 0;
};

KeepDisplayAwake::KeepDisplayAwake() : state_(std::make_shared<State>()) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With no session bus or no registered screensaver service, no request is made and active()
  // stays false.
  if (!bus.isConnected() || bus.interface() == nullptr) return;
  if (!bus.interface()->isServiceRegistered(kService).value()) return;
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
  msg << QStringLiteral("Tavik") << QStringLiteral("Previewing a disc");
  // Asked without waiting: the answer may come after the owner is gone,
  // and is then given back at once.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg));
  std::shared_ptr<State> state = state_;
  // The watcher is the connection's context object, so the handler lives until the watcher is
  // deleted. An error reply leaves granted false.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [state](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint32_t> reply = *w;
    if (!reply.isError()) {
      // The destructor has already run, so a late grant is given back at once instead of being
      // kept.
      if (state->released) {
        SendUninhibit(reply.value());
      } else {
        state->cookie = reply.value();
        state->granted = true;
      }
    }
    w->deleteLater();
  });
}

// Setting released before the check means a reply still on its way is given back by the handler,
// and a reply already stored is given back here.
KeepDisplayAwake::~KeepDisplayAwake() {
  state_->released = true;
  if (state_->granted) SendUninhibit(state_->cookie);
  state_->granted = false;
}

bool KeepDisplayAwake::active() const { return state_->granted; }

}  // namespace tavik
