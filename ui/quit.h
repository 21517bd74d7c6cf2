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

// Ends the process at once with `code`, as the quit sequence does: the
// program's last words run (it gives back its instance lock there) and
// output is flushed, but no destructors run (worker threads may still be
// using the shared state).
[[noreturn]] void EndProcess(int code);
// What EndProcess runs before the process ends; set once at start-up.
void SetLastWords(void (*lastWords)());

}  // namespace tavik
