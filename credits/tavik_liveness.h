// SPDX-License-Identifier: GPL-3.0-or-later
// Whether Tavik runs: read from its per-user instance lock without taking
// it, so a Tavik that is just starting is never told another one runs.
#pragma once

#include <QString>

namespace tavik::credits {

// True when the lock file at `lockPath` names a process on this host that
// is alive and whose program is Tavik. The file is only read.
bool TavikIsAlive(const QString& lockPath);

// The same for the lock of the current user.
bool TavikIsAlive();

}  // namespace tavik::credits
