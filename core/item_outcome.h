// SPDX-License-Identifier: GPL-3.0-or-later
// How each item of a job ended, as the jobs record it and the front ends
// show it (the command-line ripper's summary and exit status, the progress
// window's end of job). An item is
//   complete  - its file holds all of its audio;
//   partial   - its file was made, but some audio could not be read or
//               decoded (secondsLost says how much);
//   stopped   - the user stopped the job during it; the file that was made
//               is valid and shorter (no file when nothing had been read);
//   failed    - no file was made (reason says why); a file that held the
//               name before is untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

enum class ItemStatus : uint8_t { kComplete, kPartial, kStopped, kFailed };

struct ItemOutcome {
  int item = 0;             // 1-based item number
  ItemStatus status = ItemStatus::kFailed;
  std::string path;         // the file made (final name); empty when none
  std::string target;       // the final name the item was meant to have
  uint64_t bytes = 0;       // its size
  double secondsLost = 0;   // kPartial: audio missing from the file
  std::string reason;       // kFailed: why no file; kPartial: what was lost
};

struct JobReport {
  std::vector<ItemOutcome> items;  // the items begun, in order
  bool stopped = false;            // the user stopped the job
  bool aborted = false;            // the job could not go on
  std::string abortReason;
};

// True when every item begun is complete and the job was neither stopped
// nor aborted.
bool AllComplete(const JobReport& report);

// "2 files complete", "1 file complete, 1 partial (0.4 s lost), 1 failed",
// "stopped: 1 file complete, 1 stopped", "no file made"; the same words in
// every front end.
std::string JobSummaryLine(const JobReport& report);

// One item for a list: "partial: 0.4 s lost (unreadable frames)",
// "failed: No space left on device", "complete".
std::string ItemStatusText(const ItemOutcome& outcome);

}  // namespace tavik
