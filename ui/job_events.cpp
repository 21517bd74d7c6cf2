// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/job_events.h"

#include <utility>

namespace tavik {

JobEvents::JobEvents(QObject* parent) : QObject(parent) {}

void JobEvents::ItemStarted(int item, const std::string& basePath) {
  // The next percentage of this item is news even when it equals the last.
  lastProgress_.store(-1);
  ++forwarded_;
  emit itemStarted(item, QString::fromStdString(basePath));
}

void JobEvents::ItemProgress(int item, unsigned percent) {
  // The item goes in the high 32 bits and the percent in the low ones, so one atomic value both
  // records and compares: item 3 at 50 % is 0x300000032.
  const int64_t key = (static_cast<int64_t>(item) << 32) | percent;
  // exchange stores the new key and returns the old one, so two threads sending the same value
  // emit it once.
  if (lastProgress_.exchange(key) == key) return;
  ++forwarded_;
  emit itemProgress(item, static_cast<int>(percent));
}

void JobEvents::ItemEnded(const ItemOutcome& outcome) {
  ++forwarded_;
  emit itemEnded(outcome);
}

void JobEvents::JobEnded(const JobReport& report) {
  ++forwarded_;
  emit jobEnded(report);
}

GuiJob::GuiJob() = default;

// Resetting job_ first ends the Job while events_ still exists for it to report to.
GuiJob::~GuiJob() { job_.reset(); }

JobStart GuiJob::Start(JobKind kind, const std::function<void(JobEvents&, const JobRequest&)>& connect) {
  // The earlier Job is destroyed before its JobEvents is replaced, so its thread never reports to
  // freed events.
  job_.reset();
  events_ = std::make_unique<JobEvents>();
  job_ = std::make_unique<Job>(JobRequest::FromSharedState(kind), events_.get());
  if (onStart) onStart(*events_, kind);
  if (connect) connect(*events_, job_->request());
  // The job starts last, after both hooks have connected, so its first event finds its receivers.
  return job_->Start();
}

void GuiJob::RequestStop() {
  if (job_) job_->RequestStop();
}

bool GuiJob::Running() const { return job_ && job_->Running(); }

}  // namespace tavik
