// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line ripper's progress printer: the job's observer (its
// events come on the job's threads) and, for older callers, a "window" for
// MSG_PROGRESS messages (core/progress_message.h). It prints one line per
// item ("Track 03.mp3  57%  12.4x"), redrawn in place on a terminal, as plain
// lines otherwise, or nothing when quiet. While several items are in work
// (the CD job's parallel encoders send per-item percentages) each file still
// gets its own lines; a terminal shows the files in work on one line that is
// redrawn, and each file's last line when it is done. It also remembers the files the job
// announced, for the summary. It has no thread of its own: the job's threads
// (a CD reader and the encoder, say) may send at the same time, so each
// message is handled under a lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/messages.h"
#include "pipeline/job.h"

namespace tavik::cli {

class TerminalProgress : public Window, public JobObserver {
 public:
  // itemSeconds(item) is the playing time of item (1-based), for the speed.
  TerminalProgress(std::FILE* out, bool terminal, bool quiet, std::function<double(int)> itemSeconds);

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  // The job's events. UseRequest tells which items' percentages are their
  // own while several are in work (pipeline/job_progress.h); any other
  // percentage is that of the one item in work.
  void UseRequest(const JobRequest& request);
  void ItemStarted(int item, const std::string& basePath) override;
  void ItemProgress(int item, unsigned percent) override;

  // Called after each of the job's events, on the job's thread, outside
  // the printer's lock (the ripper holds the job there while a stop signal
  // is being passed on).
  std::function<void()> afterEvent;

  // Ends the line of the current item (call when the job has ended).
  void Finish();

  struct Item {
    int number;
    std::string path;  // with extension
  };
  const std::vector<Item>& items() const { return items_; }

 private:
  void Draw(bool final);
  void FinishLocked();
  void Announce(int item, const char* basePath);
  void Percent(unsigned percent);

  // An item of a job with several items in work.
  struct Work {
    std::string name;
    int percent = 0;
    int lastPrinted = -1;
    std::chrono::steady_clock::time_point start;
  };
  void WorkProgress(int item, int percent);
  void DrawWork(int item, const Work& w, bool final);
  void DrawWorkLine();
  std::string WorkText(int item, const Work& w) const;
  bool several_ = false;       // per-item percentages seen
  std::array<bool, kMaxItems + 1> ownProgress_{};  // by item number
  std::map<int, Work> work_;   // items in work, by number
  std::vector<int> ended_;     // items whose file is done

  std::FILE* out_;
  bool terminal_;
  bool quiet_;
  std::function<double(int)> itemSeconds_;
  std::mutex mutex_;
  std::vector<Item> items_;
  std::string name_;
  int percent_ = -1;
  int lastPrinted_ = -1;
  std::chrono::steady_clock::time_point start_;
  bool lineOpen_ = false;
};

// "12.4 MB", "980 kB", "512 B"
std::string FormatSize(uint64_t bytes);

}  // namespace tavik::cli
