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

// Lowers the calling thread to idle scheduling (the job threads run so).
void SetCurrentThreadIdlePriority();

// Milliseconds sleep, the polling unit of the job threads.
void SleepMs(int ms);

}  // namespace tavik
