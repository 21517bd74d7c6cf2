// SPDX-License-Identifier: GPL-3.0-or-later
// A job's events on the GUI thread.
//
// JobEvents is the JobObserver the windows give a Job. Its methods run on
// the job's threads and do nothing there but emit a signal that carries a
// copy of the event; the windows connect to those signals with
// Qt::QueuedConnection, so every event is handled later on the GUI thread,
// in the order it was sent, and the job's thread never waits for the GUI
// thread. A receiver that is destroyed is disconnected by Qt and the events
// still queued for it are dropped: no job thread reaches a window that has
// gone.
//
// GuiJob is what the list window keeps for the whole job: the Job and its
// JobEvents, made together and released together (the JobEvents outlives
// the Job's thread).
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/item_outcome.h"
#include "pipeline/job.h"

namespace tavik {

class JobEvents : public QObject, public JobObserver {
  Q_OBJECT
 public:
  explicit JobEvents(QObject* parent = nullptr);

  // JobObserver, called on the job's threads.
  void ItemStarted(int item, const std::string& basePath) override;
  // A percentage equal to the one just sent for the same item is dropped
  // here, before it costs a trip to the GUI thread.
  void ItemProgress(int item, unsigned percent) override;
  void ItemEnded(const ItemOutcome& outcome) override;
  void JobEnded(const JobReport& report) override;

  // Events handed on so far (tests).
  int forwarded() const { return forwarded_.load(); }

 signals:
  void itemStarted(int item, const QString& basePath);
  void itemProgress(int item, int percent);
  void itemEnded(const tavik::ItemOutcome& outcome);
  void jobEnded(const tavik::JobReport& report);

 private:
  std::atomic<int64_t> lastProgress_{-1};  // item << 32 | percent of the last one emitted
  std::atomic<int> forwarded_{0};
};

class GuiJob {
 public:
  GuiJob();
  // Stops the job and waits for its thread.
  ~GuiJob();
  GuiJob(const GuiJob&) = delete;
  GuiJob& operator=(const GuiJob&) = delete;

  // Starts a job of `kind` from the values the windows keep (GUI thread).
  // `connect` is called with the new job's events and its request before
  // its thread starts, so no event is missed. An earlier job's objects are released first (the
  // caller waits until its thread has ended: JobThreadAlive).
  JobStart Start(JobKind kind, const std::function<void(JobEvents&, const JobRequest&)>& connect);
  // Asks the job to stop; returns at once.
  void RequestStop();
  // True from a successful Start until the job's thread has ended.
  bool Running() const;
  // The job last started, null before the first.
  const Job* job() const { return job_.get(); }

  // Called by Start with every new job's events and kind, before `connect`
  // (the owner's own listeners).
  std::function<void(JobEvents&, JobKind)> onStart;

 private:
  std::unique_ptr<JobEvents> events_;
  std::unique_ptr<Job> job_;  // after events_: destroyed (joined) first
};

}  // namespace tavik
