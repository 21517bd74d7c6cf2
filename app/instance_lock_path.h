// SPDX-License-Identifier: GPL-3.0-or-later
// Where Tavik's per-user instance lock lives. Header only, so the credits
// program can watch the lock without linking the whole application.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace tavik {

// $XDG_RUNTIME_DIR/tavik.lock, else a per-user file in the temporary folder.
inline QString TavikInstanceLockPath() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
    return QString::fromLocal8Bit(runtime) + QStringLiteral("/tavik.lock");
  return QDir::tempPath() + QStringLiteral("/tavik-%1.lock").arg(getuid());
}

}  // namespace tavik
