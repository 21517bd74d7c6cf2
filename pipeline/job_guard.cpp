// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/job_guard.h"

#include <atomic>

#include "core/log.h"

namespace tavik {

namespace {

// Holds the kind that owns the one job slot, and kNone while the slot is free.
std::atomic<JobKind> g_activeJob{JobKind::kNone};

const char* KindName(JobKind kind) {
  switch (kind) {
    case JobKind::kCd: return "CD";
    case JobKind::kDvd: return "DVD";
    case JobKind::kNone: break;
  }
  return "no";
}

}  // namespace

const char* JobStartText(JobStartResult result) {
  switch (result) {
    case JobStartResult::kStarted: return "";
    case JobStartResult::kAnotherJobRunning: return "another extraction job is still running";
    case JobStartResult::kNoThread: return "the job thread could not be started";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

JobStartResult ClaimJobSlot(JobKind kind) {
  JobKind expected = JobKind::kNone;
  // The slot is claimed only if it is free. On failure, `expected` is loaded with the holder's
  // kind, which the log line names.
  if (g_activeJob.compare_exchange_strong(expected, kind)) return JobStartResult::kStarted;
  LogLine("%s job not started: a %s job is still running", KindName(kind), KindName(expected));
  return JobStartResult::kAnotherJobRunning;
}

void ReleaseJobSlot(JobKind kind) {
  JobKind expected = kind;
  // The slot is cleared only when `kind` holds it; a release by the other kind leaves the slot
  // unchanged.
  g_activeJob.compare_exchange_strong(expected, JobKind::kNone);
}

JobKind ActiveJobKind() { return g_activeJob.load(); }

}  // namespace tavik
