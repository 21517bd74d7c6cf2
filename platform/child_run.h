// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program in a short-lived child process and collects how it ended:
// used to probe disc images that may be hostile, so that a crash or a hang
// in a library costs that one probe, not the program.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavik {

struct ChildResult {
  bool started = false;   // the program could be started
  bool exited = false;    // it ended by exiting; exitCode holds the status
  int exitCode = -1;
  int signal = 0;         // the signal that ended it (a crash, or the kill at the time-out)
  bool timedOut = false;  // it was killed for running past the time limit
  std::string output;     // its standard output and error, at most the limit given
};

// Starts `program` (a path; no search, no shell: every argument reaches it
// as it is) with standard input on /dev/null and standard output and error
// captured, and waits for it at most `timeoutMs`; then it is killed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                     size_t maxOutput = 64 * 1024);

}  // namespace tavik
