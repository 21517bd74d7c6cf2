// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/tavik_liveness.h"

#include <signal.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>

#include "app/instance_lock_path.h"

namespace tavik::credits {

namespace {

// The program a process runs, by the name of its executable. A program
// replaced on disk while it runs (an upgrade) still counts as itself.
QString ProgramName(qint64 pid) {
  QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
  if (target.isEmpty()) return {};
  const QString deleted = QStringLiteral(" (deleted)");
  if (target.endsWith(deleted)) target.chop(deleted.size());
  return QFileInfo(target).fileName();
}

}  // namespace

bool TavikIsAlive(const QString& lockPath) {
  // The lock file holds the owner's process id, program and host, one a line.
  QFile file(lockPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QList<QByteArray> lines = file.read(4096).split('\n');
  file.close();
  if (lines.size() < 3) return false;
  bool ok = false;
  const qint64 pid = lines[0].trimmed().toLongLong(&ok);
  if (!ok || pid <= 0) return false;
  const QString host = QString::fromUtf8(lines[2].trimmed());
  if (!host.isEmpty() && host != QSysInfo::machineHostName()) return false;
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return ProgramName(pid) == QStringLiteral("Tavik");
}

bool TavikIsAlive() { return TavikIsAlive(TavikInstanceLockPath()); }

}  // namespace tavik::credits
