// SPDX-License-Identifier: GPL-3.0-or-later
// The first instance listens on a local socket beside the instance lock; a
// second start knocks there before it shows its notice, and the first
// brings its windows to the front.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tavik {

// The socket's path: the instance lock's path with ".sock" for ".lock".
QString InstanceSocketPath(const QString& lockPath);

class InstanceBeacon : public QObject {
  Q_OBJECT
 public:
  explicit InstanceBeacon(QObject* parent = nullptr);
  ~InstanceBeacon() override;

  // Listens at `socketPath` (a socket file left by a killed instance is
  // replaced: the caller holds the instance lock). False when it cannot.
  bool Listen(const QString& socketPath);

  // From a second start: asks the instance listening at `socketPath` to
  // come to the front. False when nobody listens there.
  static bool Knock(const QString& socketPath, int timeoutMs = 1000);

  // Shows every visible top-level window of this program normally (not
  // minimised), raises it and activates the main one (the first shown).
  static void BringWindowsToFront();

  int knocks() const { return knocks_; }

 signals:
  void knocked();

 private:
  QLocalServer* server_;
  int knocks_ = 0;
};

}  // namespace tavik
