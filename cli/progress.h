// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line ripper's progress "window": it receives the job's
// MSG_PROGRESS messages (core/progress_message.h) and prints one line per
// item ("Track 03.mp3  57%  12.4x"), redrawn in place on a terminal, as plain
// lines otherwise, or nothing when quiet. It also remembers the files the job
// announced, for the summary. It has no thread of its own: the job's threads
// (a CD reader and the encoder, say) may send at the same time, so each
// message is handled under a lock.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/messages.h"

namespace tavik::cli {

class TerminalProgress : public Window {
 public:
  // itemSeconds(item) is the playing time of item (1-based), for the speed.
  TerminalProgress(std::FILE* out, bool terminal, bool quiet, std::function<double(int)> itemSeconds);

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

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
