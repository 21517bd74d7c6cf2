// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/instance_beacon.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include "core/log.h"

namespace tavik {

namespace {
constexpr char kKnock[] = "front\n";
}

QString InstanceSocketPath(const QString& lockPath) {
  QString path = lockPath;
  if (path.endsWith(QStringLiteral(".lock"))) path.chop(5);
  return path + QStringLiteral(".sock");
}

InstanceBeacon::InstanceBeacon(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      auto read = [this, socket] {
        if (!socket->canReadLine()) return;
        const QByteArray line = socket->readLine();
        if (line != kKnock) return;
        ++knocks_;
        LogLine("instance: a second start; the windows come to the front");
        BringWindowsToFront();
        emit knocked();
      };
      connect(socket, &QLocalSocket::readyRead, this, read);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      read();  // the knock may have arrived with the connection
    }
  });
}

InstanceBeacon::~InstanceBeacon() { server_->close(); }

bool InstanceBeacon::Listen(const QString& socketPath) {
  QLocalServer::removeServer(socketPath);
  if (!server_->listen(socketPath)) {
    LogLine("instance: cannot listen at %s: %s", qPrintable(socketPath), qPrintable(server_->errorString()));
    return false;
  }
  return true;
}

bool InstanceBeacon::Knock(const QString& socketPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kKnock);
  // Not waiting for the first instance to act: it may be this very process
  // (tests), whose event loop runs only once this returns.
  const bool sent = socket.waitForBytesWritten(timeoutMs) || socket.bytesToWrite() == 0;
  socket.disconnectFromServer();
  return sent;
}

void InstanceBeacon::BringWindowsToFront() {
  QWidget* first = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() && !w->isMinimized()) continue;
    const Qt::WindowType type = w->windowType();
    if (type != Qt::Window && type != Qt::Dialog) continue;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    if (first == nullptr) first = w;
  }
  // A modal dialog, when one is open, is where the user has to go on.
  QWidget* active = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget() : first;
  if (active != nullptr) active->activateWindow();
}

}  // namespace tavik
