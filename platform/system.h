// SPDX-License-Identifier: GPL-3.0-or-later
// Small operating-system services the engine needs.
#pragma once

#include <string>
#include <vector>

namespace tavik {

// Starts `program` with `args` (never through a shell: every argument reaches
// the program as it is) and does not wait. The child is detached. False when
// it could not be started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

// Opens a folder in the desktop's file manager (xdg-open). Does nothing
// where there is no desktop session (no DISPLAY or WAYLAND_DISPLAY), or when
// the front end turned it off (the command-line ripper does).
void OpenFolderInFileManager(const std::string& folder);
void SetOpenFolderEnabled(bool enabled);

// A program installed with this one: `name` in the running program's folder
// (the build tree, and the program folder of an installed copy), else in
// ../lib/tavik beside it (an installed command in bin/). Empty when neither
// exists.
std::string FindCompanionProgram(const std::string& name);

// Creates a folder and its parents. True when it exists afterwards.
bool CreateFolderWithParents(const std::string& folder);

// Lowers the calling thread to idle scheduling (the credits' animation runs
// so: it only draws while nothing else wants the processor).
void SetCurrentThreadIdlePriority();

// How many nice steps job threads run below the process, 0..19. The job
// threads stay in the normal scheduling class: on a busy machine the idle
// class would starve a rip for as long as anything else runs. The GUI lowers
// them a little so its own thread keeps the upper hand; tavik-rip leaves them
// at the process's level (a user who wants less runs it under nice).
// Set it before a job starts; the process's level is taken at that moment.
void SetJobThreadNice(int steps);

// Puts the calling thread at the process's nice level plus the steps above,
// in the normal scheduling class. Every thread of a job calls it as it
// starts; calling it again (or from a thread started by a job thread) does
// not lower the thread further.
void ApplyJobThreadPriority();

// Milliseconds sleep, the polling unit of the job threads.
void SleepMs(int ms);

}  // namespace tavik
