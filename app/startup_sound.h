// SPDX-License-Identifier: GPL-3.0-or-later
// The short start-up sound, played without waiting for it.
#pragma once

#include <QString>

class QObject;

namespace tavik {

// Starts playing `file` through Qt Multimedia and returns at once; the
// player belongs to `owner`. Nothing happens (and nullptr is returned)
// when the file is missing or the program was built without Qt Multimedia;
// without a sound device the sound plays silently.
QObject* PlayStartupSound(const QString& file, QObject* owner);

}  // namespace tavik
