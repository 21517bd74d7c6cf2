// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/job.h"

#include <exception>
#include <utility>

#include "core/log.h"
#include "core/progress_message.h"
#include "encode/item_file.h"
#include "platform/system.h"

namespace tavik {

namespace {

// The job bodies still announce items and report percentages as progress
// messages to a window; this window without a dispatcher turns them into
// observer calls on the sending thread (nothing waits for a GUI thread).
class ObserverWindow : public Window {
 public:
  explicit ObserverWindow(JobObserver& observer) : observer_(observer) {}

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg != MSG_PROGRESS) return 0;
    const ProgressMessage m = ReadProgressMessage(wParam, lParam);
    if (m.announcement) {
      current_.store(m.item);
      observer_.ItemStarted(m.item, m.path != nullptr ? std::string(m.path) : std::string());
    } else {
      observer_.ItemProgress(m.itemProgress ? m.item : current_.load(), m.percent > 100 ? 100U : m.percent);
    }
    return 0;
  }

 private:
  JobObserver& observer_;
  std::atomic<int> current_{0};
};

JobObserver& NoObserver() {
  static JobObserver none;
  return none;
}

// Until the DVD job reads its request, the request is what the shared
// values hold while it runs. Front ends build it from those values, so
// this changes nothing for them; tests and benchmarks may build their own.
void ApplyToSharedState(const JobRequest& r) {
  g_drivePath = r.source;
  g_discKind = r.discKind;
  g_settings = r.settings;
  g_outputFolder = r.outputFolder;
  SetReplaceExistingFiles(r.replaceExisting);
  g_itemFormat = r.formats;
  g_itemTags = r.tags;
  g_trackCount = r.trackCount;
  g_trackSpans = r.trackSpans;
  g_clips = r.clips;
  g_clipCount.store(r.clipCount);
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
  // The DVD job still works on the shared values; the CD job reads its
  // request only.
  if (request_.kind == JobKind::kDvd) ApplyToSharedState(request_);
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
    // job's is still g_jobRunning, which a job in the shared slot mirrors).
    std::stop_callback onStop(stop, [this] {
      live_.store(0);
      if (sharedSlot_) g_jobRunning.store(0);
    });
    JobReport report;
    bool eventsSent = false;
    try {
      if (request_.kind == JobKind::kCd) {
        const JobContext ctx{request_, observer, stop, live_};
        CdJobSummary s = RunCdJob(ctx);
        eventsSent = true;
        if (sharedSlot_) g_jobRunning.store(0);
        report = s.report;
        std::lock_guard lock(mutex_);
        cdSummary_ = std::move(s);
      } else {
        ObserverWindow bridge(observer);
        RunDvdJobBody(&bridge);
        DvdJobSummary s = LastDvdJobSummary();
        report = s.report;
        std::lock_guard lock(mutex_);
        dvdSummary_ = std::move(s);
      }
    } catch (const std::exception& e) {
      // Out of memory inside the job: it ends as an aborted job instead of
      // taking the program down.
      LogLine("the %s job could not go on: %s", request_.kind == JobKind::kCd ? "CD" : "DVD", e.what());
      report = JobReport{};
      report.aborted = true;
      report.abortReason = std::string("the job ran out of memory (") + e.what() + ")";
      std::lock_guard lock(mutex_);
      cdSummary_.aborted = dvdSummary_.aborted = true;
      cdSummary_.report = dvdSummary_.report = report;
      if (sharedSlot_) g_jobRunning.store(0);
    }
    // The CD job sends its own events; the DVD job's outcomes go out here.
    if (!eventsSent) {
      for (const ItemOutcome& o : report.items) observer.ItemEnded(o);
      observer.JobEnded(report);
    }
  }
  live_.store(0);
  if (sharedSlot_) ReleaseJobSlot(request_.kind);
  {
    std::lock_guard lock(mutex_);
    running_.store(false);
  }
  ended_.notify_all();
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
