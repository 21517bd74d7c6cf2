// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of credits_test, built as ".../fake-tavik/Tavik": takes Tavik's
// per-user instance lock as Tavik does, prints "locked", and waits to be
// killed. Exits 2 when the lock is held by someone else.
#include <unistd.h>

#include <QCoreApplication>
#include <QLockFile>
#include <cstdio>

#include "app/instance_lock_path.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLockFile lock(tavik::TavikInstanceLockPath());
  if (!lock.tryLock(0)) return 2;
  std::printf("locked\n");
  std::fflush(stdout);
  for (;;) pause();
}
