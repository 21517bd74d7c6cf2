// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the program after the user confirmed quitting.
#pragma once

#include <functional>

class QObject;

namespace tavik {

inline constexpr int kQuitDelayMs = 200;

// Stops playback (MSG_MAIN_COMMAND code 7 to the main window), tells the
// float window (MSG_FLOAT_STATE 0) when there is one, and 200 ms later asks
// the event loop to quit with code 0 and ends the process with exit code 0
// through `end` (EndProcess unless given). The timer belongs to `owner`.
void StartQuitSequence(QObject* owner, std::function<void(int)> end = {});

}  // namespace tavik
