// SPDX-License-Identifier: GPL-3.0-or-later
// An extraction job as an object.
//
// A front end (the program's windows, the command-line ripper, a test, a
// benchmark) describes what to rip in a JobRequest: the source, every item
// with its format and tags, the CD's track spans or the DVD's clip marks, a
// copy of the settings and the output folder. It hands the request and a
// JobObserver to a Job and starts it. The Job owns its thread (a
// std::jthread: "stop requested" is the thread's stop token, "running" is
// the Job's own state, two different things) and everything the job works
// with; it reports through the observer only. It never writes a window.
//
// The observer is called on the job's threads (the job thread and, while
// several CD tracks are encoded at once, the encoder threads), one call at a
// time. It must return promptly and must not call back into the Job; a GUI
// hands the events to its own thread without waiting (ui/job_events.h).
//
// Events, in order, per job:
//   ItemStarted(item, basePath)      an item is begun (basePath: its output
//                                    path without the extension)
//   ItemProgress(item, percent)      0..100 for that item, any number of
//                                    times, items interleaved while several
//                                    are in work; 100 = its file is done
//   ItemEnded(outcome)               once per item in the report, with its
//                                    outcome (complete, partial, stopped,
//                                    failed); a DVD clip refused before it
//                                    could begin (marks, stream, memory)
//                                    has this event without ItemStarted
//   JobEnded(report)                 last call, once, with every item's
//                                    outcome in item order, stopped/aborted
// After JobEnded returns the job touches neither the observer nor the
// request again; Running() turns false right after.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/item_outcome.h"
#include "core/state.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "pipeline/job_guard.h"

namespace tavik {

// What a job is to do: a value, copied into the Job when it is made.
struct JobRequest {
  JobKind kind = JobKind::kNone;   // kCd or kDvd
  std::string source;              // the drive, image or DVD folder (as g_drivePath)
  int32_t discKind = kDiscNone;    // DiscKind of the source
  Settings settings;               // the settings as they were when the job was asked for
  std::string outputFolder;        // with a trailing slash
  bool replaceExisting = false;    // files already there are replaced (otherwise kept)

  // Per item (index = item - 1): the target format (kFormatNone = not
  // ripped) and the tags.
  std::array<uint8_t, kMaxItems> formats{};
  std::array<ItemTags, kMaxItems> tags{};

  // CD: the table of contents (index = track number 1..32).
  uint8_t trackCount = 0;
  std::array<TrackSpan, kMaxItems + 1> trackSpans{};

  // DVD: the clip marks.
  uint8_t clipCount = 0;
  std::array<ClipMark, kMaxItems> clips{};

  // A request of `kind` from the shared values the front ends keep
  // (g_drivePath, g_settings, g_itemFormat, ...). Call it on the thread that
  // writes those values (the GUI thread, the CLI's main thread).
  static JobRequest FromSharedState(JobKind kind);
};

// What a job tells the one who started it. Every method has an empty
// default so an observer implements only what it needs.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  virtual void ItemStarted(int item, const std::string& basePath) {
    (void)item;
    (void)basePath;
  }
  virtual void ItemProgress(int item, unsigned percent) {
    (void)item;
    (void)percent;
  }
  virtual void ItemEnded(const ItemOutcome& outcome) { (void)outcome; }
  virtual void JobEnded(const JobReport& report) { (void)report; }
};

// What the job's threads work with: the request, the observer and the stop
// token. `live` is 1 while the job runs and no stop was requested; the rings
// and encoders take it as their stop flag.
struct JobContext {
  const JobRequest& request;
  JobObserver& observer;
  std::stop_token stop;
  std::atomic<uint8_t>& live;

  bool StopRequested() const { return stop.stop_requested() || live.load() == 0; }
};

// Which job slot a Job takes. The front ends share one slot (one job at a
// time, the program's rule); a test or a benchmark may run CD jobs on their
// own, several at once in one process. A DVD job always takes the shared
// slot.
enum class JobSlot : uint8_t { kShared, kOwn };

class Job {
 public:
  // `observer` may be null; otherwise it must outlive the Job's thread
  // (its JobEnded is the last call).
  Job(JobRequest request, JobObserver* observer);
  // Requests a stop and waits until the job's thread has ended.
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // Starts the job's thread. Refused (kAnotherJobRunning) while another job
  // holds the job slot the front ends share, kNoThread when no thread could
  // be started; a Job starts at most once (a second call: kNoThread). With
  // kOwn a CD job takes no slot and touches none of the shared values.
  JobStart Start(JobSlot slot = JobSlot::kShared);

  // Asks the job to stop at its next block; returns at once. Any thread may
  // ask, also before Start (the job then ends at once, stopped).
  void RequestStop();
  bool StopRequested() const;

  // True from a successful Start until the job's thread has ended.
  bool Running() const;
  // Waits until the job's thread has ended (at once when it never started).
  void Wait();
  // As Wait, at most `timeout`; true when it has ended.
  bool WaitFor(std::chrono::milliseconds timeout);

  const JobRequest& request() const { return request_; }

  // How the job went; complete once Running() is false.
  JobReport Report() const;
  CdJobSummary CdSummary() const;    // kCd jobs
  DvdJobSummary DvdSummary() const;  // kDvd jobs

 private:
  void Body(const std::stop_token& stop);
  void RunCd(const JobContext& ctx);

  const JobRequest request_;
  JobObserver* observer_;
  bool sharedSlot_ = true;  // holds the front ends' slot (and mirrors g_jobRunning)
  std::atomic<uint8_t> live_{0};
  std::atomic<bool> running_{false};
  bool started_ = false;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  CdJobSummary cdSummary_;
  DvdJobSummary dvdSummary_;
  std::stop_source stop_;  // "stop requested"; the thread's own token is not used
  std::jthread thread_;  // last: joined before the members above go
};

}  // namespace tavik
