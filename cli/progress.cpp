// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <algorithm>
#include <filesystem>

#include "core/progress_message.h"
#include "core/state.h"
#include "pipeline/job_progress.h"

namespace tavik::cli {

namespace {
const char* ExtensionFor(uint8_t format) {
  switch (format) {
    case kFormatMp3: return ".mp3";
    case kFormatOgg: return ".ogg";
    case kFormatWav: return ".wav";
    case kFormatFlac: return ".flac";
    case kFormatOpus: return ".opus";
    case kFormatAc3: return ".ac3";
    case kFormatDts: return ".dts";
    default: return "";
  }
}
}  // namespace

TerminalProgress::TerminalProgress(std::FILE* out, bool terminal, bool quiet, std::function<double(int)> itemSeconds)
    : out_(out), terminal_(terminal), quiet_(quiet), itemSeconds_(std::move(itemSeconds)) {}

MsgResult TerminalProgress::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg != MSG_PROGRESS) return 0;
  std::lock_guard lock(mutex_);
  const ProgressMessage m = ReadProgressMessage(wParam, lParam);
  if (m.itemProgress) {
    WorkProgress(m.item, static_cast<int>(m.percent));
  } else if (m.announcement) {
    Announce(m.item, m.path);
  } else {
    Percent(m.percent);
  }
  return 0;
}

void TerminalProgress::UseRequest(const JobRequest& request) {
  std::lock_guard lock(mutex_);
  ownProgress_ = ItemsReportingOnTheirOwn(request);
}

void TerminalProgress::ItemStarted(int item, const std::string& basePath) {
  {
    std::lock_guard lock(mutex_);
    Announce(item, basePath.c_str());
  }
  if (afterEvent) afterEvent();
}

void TerminalProgress::ItemProgress(int item, unsigned percent) {
  {
    std::lock_guard lock(mutex_);
    // An item's own percentage (a job with several encoders); any other is
    // that of the one item in work.
    if (item >= 1 && item <= kMaxItems && ownProgress_[static_cast<size_t>(item)]) {
      WorkProgress(item, static_cast<int>(std::min(percent, 100U)));
    } else {
      Percent(percent);
    }
  }
  if (afterEvent) afterEvent();
}

void TerminalProgress::Announce(int item, const char* basePath) {
  std::string path = basePath != nullptr ? basePath : "";
  if (item >= 1 && item <= kMaxItems) path += ExtensionFor(g_itemFormat[static_cast<size_t>(item - 1)]);
  items_.push_back({item, path});
  if (several_) {
    Work w;
    w.name = std::filesystem::path(path).filename().string();
    w.start = std::chrono::steady_clock::now();
    work_[item] = w;
    DrawWork(item, work_[item], false);
    return;
  }
  FinishLocked();
  name_ = std::filesystem::path(path).filename().string();
  percent_ = 0;
  lastPrinted_ = -1;
  start_ = std::chrono::steady_clock::now();
  lineOpen_ = true;
  Draw(false);
}

void TerminalProgress::Percent(unsigned percent) {
  // Progress never goes back within an item: the DVD job sends 0 for the
  // next clip before it announces it, which must not become this clip's
  // last line.
  if (!lineOpen_ || static_cast<int>(percent) <= percent_) return;
  percent_ = percent > 100 ? 100 : static_cast<int>(percent);
  Draw(false);
}

void TerminalProgress::Draw(bool final) {
  if (quiet_ || name_.empty()) return;
  // Without a terminal print a line at the start, every quarter and the end.
  if (!terminal_ && !final && percent_ != 0 && percent_ / 25 == lastPrinted_ / 25) return;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const int item = items_.empty() ? 0 : items_.back().number;
  const double seconds = itemSeconds_ ? itemSeconds_(item) * percent_ / 100.0 : 0.0;
  char speed[32] = "";
  if (elapsed > 0.05 && seconds > 0) std::snprintf(speed, sizeof speed, "  %.1fx", seconds / elapsed);
  if (terminal_) {
    std::fprintf(out_, "\r\033[K%s  %3d%%%s", name_.c_str(), percent_, speed);
    if (final) std::fputc('\n', out_);
  } else {
    std::fprintf(out_, "%s  %3d%%%s\n", name_.c_str(), percent_, speed);
  }
  std::fflush(out_);
  lastPrinted_ = percent_;
}

void TerminalProgress::Finish() {
  std::lock_guard lock(mutex_);
  FinishLocked();
}

void TerminalProgress::WorkProgress(int item, int percent) {
  if (!several_) {
    // The first per-item percentage: the line open so far becomes the first
    // item in work.
    several_ = true;
    if (lineOpen_ && !items_.empty()) {
      Work w;
      w.name = name_;
      w.percent = percent_ < 0 ? 0 : percent_;
      w.lastPrinted = lastPrinted_;
      w.start = start_;
      work_[items_.back().number] = w;
      lineOpen_ = false;
      if (terminal_ && !quiet_) std::fputs("\r\033[K", out_);
    }
  }
  if (std::find(ended_.begin(), ended_.end(), item) != ended_.end()) return;
  const auto it = work_.find(item);
  // Progress never goes back within an item.
  if (it == work_.end() || percent <= it->second.percent) return;
  it->second.percent = std::min(percent, 100);
  if (it->second.percent == 100) {
    DrawWork(item, it->second, true);
    work_.erase(it);
    ended_.push_back(item);
    if (terminal_ && !quiet_) DrawWorkLine();
    return;
  }
  DrawWork(item, it->second, false);
}

std::string TerminalProgress::WorkText(int item, const Work& w) const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
  const double seconds = itemSeconds_ ? itemSeconds_(item) * w.percent / 100.0 : 0.0;
  char text[64] = "";
  if (elapsed > 0.05 && seconds > 0) {
    std::snprintf(text, sizeof text, "  %3d%%  %.1fx", w.percent, seconds / elapsed);
  } else {
    std::snprintf(text, sizeof text, "  %3d%%", w.percent);
  }
  return w.name + text;
}

// One file's line: on a terminal only its last one (the others are in the
// line of the files in work); otherwise at the start, every quarter and the
// end, as for a single item.
void TerminalProgress::DrawWork(int item, const Work& w, bool final) {
  if (quiet_) return;
  if (terminal_) {
    if (!final) {
      DrawWorkLine();
      return;
    }
    std::fprintf(out_, "\r\033[K%s\n", WorkText(item, w).c_str());
  } else {
    if (!final && w.percent != 0 && w.percent / 25 == w.lastPrinted / 25) return;
    if (final && w.lastPrinted == w.percent) return;
    std::fprintf(out_, "%s\n", WorkText(item, w).c_str());
  }
  work_[item].lastPrinted = w.percent;
  std::fflush(out_);
}

void TerminalProgress::DrawWorkLine() {
  if (work_.empty()) return;
  std::string line;
  for (const auto& [item, w] : work_) {
    if (!line.empty()) line += "  |  ";
    line += WorkText(item, w);
  }
  std::fprintf(out_, "\r\033[K%s", line.c_str());
  std::fflush(out_);
}

void TerminalProgress::FinishLocked() {
  if (several_) {
    // Items still in work when the job ended (a stop): their last lines.
    std::vector<int> left;
    for (const auto& [item, w] : work_) left.push_back(item);
    for (int item : left) DrawWork(item, work_[item], true);
    work_.clear();
  }
  if (!lineOpen_) return;
  lineOpen_ = false;
  if (terminal_ || lastPrinted_ != percent_) Draw(true);
}

std::string FormatSize(uint64_t bytes) {
  char buf[32];
  if (bytes >= 1000 * 1000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else if (bytes >= 1000) {
    std::snprintf(buf, sizeof buf, "%llu kB", static_cast<unsigned long long>((bytes + 500) / 1000));
  } else {
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
  }
  return buf;
}

}  // namespace tavik::cli
