// SPDX-License-Identifier: GPL-3.0-or-later
// One extraction job at a time. The CD job and the DVD job share
// g_jobRunning, g_pcmRing and the job flags, so whichever kind starts first
// holds the one job slot until its thread has returned; a start of either
// kind while the slot is held is refused with kAnotherJobRunning (and a log
// line), which the front ends show to the user.
#pragma once

#include <cstdint>

namespace tavik {

enum class JobKind : uint8_t { kNone, kCd, kDvd };

enum class JobStartResult : uint8_t {
  kStarted,
  kAnotherJobRunning,  // a CD or DVD job is still active
  kNoThread,           // the job thread could not be started
};

// What StartCdJob / StartDvdJob give back. Tests as true only when the job
// was started, so `if (!StartCdJob(w))` keeps its meaning.
struct JobStart {
  JobStartResult result = JobStartResult::kNoThread;
  explicit operator bool() const { return result == JobStartResult::kStarted; }
};

// A sentence for the user: "" for kStarted.
const char* JobStartText(JobStartResult result);

// Takes the job slot for `kind`: kStarted when it was free, otherwise
// kAnotherJobRunning (logged with the kind that holds it).
JobStartResult ClaimJobSlot(JobKind kind);
// Gives the slot back; only the kind that holds it can.
void ReleaseJobSlot(JobKind kind);
// The kind holding the slot, kNone when no job is active.
JobKind ActiveJobKind();

}  // namespace tavik
