// SPDX-License-Identifier: GPL-3.0-or-later
// A job's calls into its observer, one at a time whichever of the job's
// threads makes them (the reading loop, the encoders, the job thread).
#pragma once

#include <algorithm>
#include <mutex>
#include <string>

#include "core/item_outcome.h"
#include "pipeline/job.h"

namespace tavik {

class SerialEvents {
 public:
  explicit SerialEvents(JobObserver& observer) : observer_(observer) {}

  void Started(int item, const std::string& basePath) {
    std::lock_guard lock(mutex_);
    observer_.ItemStarted(item, basePath);
  }
  // Percentages above 100 are told as 100.
  void Progress(int item, unsigned percent) {
    std::lock_guard lock(mutex_);
    observer_.ItemProgress(item, std::min(percent, 100U));
  }
  void Ended(const ItemOutcome& outcome) {
    std::lock_guard lock(mutex_);
    observer_.ItemEnded(outcome);
  }
  void JobEnded(const JobReport& report) {
    std::lock_guard lock(mutex_);
    observer_.JobEnded(report);
  }

 protected:
  std::mutex mutex_;  // held for every call into the observer
  JobObserver& observer_;
};

}  // namespace tavik
