// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/job.h"

#include <exception>
#include <utility>

#include "core/log.h"
#include "encode/item_file.h"
#include "platform/system.h"

namespace tavik {

namespace {

JobObserver& NoObserver() {
  static JobObserver none;
  return none;
}

}  // namespace

JobRequest JobRequest::FromSharedState(JobKind kind) {
  JobRequest r;
  r.kind = kind;
  r.source = g_drivePath;
  r.discKind = g_discKind;
  r.settings = g_settings;
  r.outputFolder = g_outputFolder;
  r.replaceExisting = ReplaceExistingFiles();
  r.formats = g_itemFormat;
  r.tags = g_itemTags;
  r.trackCount = g_trackCount;
  r.trackSpans = g_trackSpans;
  r.clipCount = g_clipCount.load();
  r.clips = g_clips;
  return r;
}

Job::Job(JobRequest request, JobObserver* observer)
    : request_(std::move(request)), observer_(observer != nullptr ? observer : &NoObserver()) {}

Job::~Job() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

JobStart Job::Start(JobSlot slot) {
  if (started_ || (request_.kind != JobKind::kCd && request_.kind != JobKind::kDvd)) {
    return {JobStartResult::kNoThread};
  }
  sharedSlot_ = slot == JobSlot::kShared || request_.kind == JobKind::kDvd;
  if (sharedSlot_) {
    if (const JobStartResult claimed = ClaimJobSlot(request_.kind); claimed != JobStartResult::kStarted) {
      return {claimed};
    }
  }
  started_ = true;
  live_.store(1);
  if (sharedSlot_) g_jobRunning.store(1);
  running_.store(true);
  try {
    thread_ = std::jthread([this] { Body(stop_.get_token()); });
  } catch (const std::exception& e) {
    LogLine("cannot start the %s job: %s", request_.kind == JobKind::kCd ? "CD" : "DVD", e.what());
    live_.store(0);
    if (sharedSlot_) {
      g_jobRunning.store(0);
      ReleaseJobSlot(request_.kind);
    }
    running_.store(false);
    return {JobStartResult::kNoThread};
  }
  return {JobStartResult::kStarted};
}

void Job::Body(const std::stop_token& stop) {
  ApplyJobThreadPriority();
  JobObserver& observer = *observer_;
  {
    // A stop reaches the job's threads through the flag they poll (the DVD
    // job's readers and rings still poll g_jobRunning, which a job in the
    // shared slot mirrors).
    std::stop_callback onStop(stop, [this] {
      live_.store(0);
      if (sharedSlot_) g_jobRunning.store(0);
    });
    const JobContext ctx{request_, observer, stop, live_};
    if (request_.kind == JobKind::kCd) {
      RunCd(ctx);
    } else {
      DvdJobSummary s = RunDvdJob(ctx);  // ends an out-of-memory job itself, JobEnded included
      std::lock_guard lock(mutex_);
      dvdSummary_ = std::move(s);
    }
    if (sharedSlot_) g_jobRunning.store(0);
  }
  live_.store(0);
  if (sharedSlot_) ReleaseJobSlot(request_.kind);
  {
    std::lock_guard lock(mutex_);
    running_.store(false);
  }
  ended_.notify_all();
}

void Job::RunCd(const JobContext& ctx) {
  try {
    CdJobSummary s = RunCdJob(ctx);  // sends its events, JobEnded last
    if (sharedSlot_) SetLastCdJobSummary(s);
    std::lock_guard lock(mutex_);
    cdSummary_ = std::move(s);
  } catch (const std::exception& e) {
    // Out of memory inside the job: it ends as an aborted job instead of
    // taking the program down.
    LogLine("the CD job could not go on: %s", e.what());
    JobReport report;
    report.aborted = true;
    report.abortReason = std::string("the job ran out of memory (") + e.what() + ")";
    {
      std::lock_guard lock(mutex_);
      cdSummary_ = CdJobSummary{};
      cdSummary_.aborted = true;
      cdSummary_.report = report;
      if (sharedSlot_) SetLastCdJobSummary(cdSummary_);
    }
    ctx.observer.JobEnded(report);
  }
}

void Job::RequestStop() {
  // The Job's own stop source, not the thread's: the job's threads and its
  // observer's may ask too, while Start still stores the thread.
  stop_.request_stop();
}

bool Job::StopRequested() const { return stop_.stop_requested(); }

bool Job::Running() const { return running_.load(); }

void Job::Wait() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [this] { return !running_.load(); });
}

bool Job::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return ended_.wait_for(lock, timeout, [this] { return !running_.load(); });
}

JobReport Job::Report() const {
  std::lock_guard lock(mutex_);
  return request_.kind == JobKind::kCd ? cdSummary_.report : dvdSummary_.report;
}

CdJobSummary Job::CdSummary() const {
  std::lock_guard lock(mutex_);
  return cdSummary_;
}

DvdJobSummary Job::DvdSummary() const {
  std::lock_guard lock(mutex_);
  return dvdSummary_;
}

}  // namespace tavik
