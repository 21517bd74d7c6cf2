// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/item_outcome.h"

#include <cstdio>

namespace tavik {

namespace {

// Two decimals below 10 s and one from 10 s on: 0.4 reads "0.40 s" and 12.34 reads "12.3 s".
std::string Seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 10 ? "%.2f s" : "%.1f s", s);
  return buf;
}

}  // namespace

// A report with no items and neither flag set counts as all complete.
bool AllComplete(const JobReport& report) {
  if (report.stopped || report.aborted) return false;
  for (const ItemOutcome& o : report.items) {
    if (o.status != ItemStatus::kComplete) return false;
  }
  return true;
}

std::string JobSummaryLine(const JobReport& report) {
  int complete = 0, partial = 0, stopped = 0, failed = 0;
  double lost = 0;
  for (const ItemOutcome& o : report.items) {
    switch (o.status) {
      case ItemStatus::kComplete: ++complete; break;
      case ItemStatus::kPartial:
        ++partial;
        lost += o.secondsLost;
        break;
      case ItemStatus::kStopped: ++stopped; break;
      case ItemStatus::kFailed: ++failed; break;
    }
  }
  std::string line;
  auto add = [&line](const std::string& part) {
    if (!line.empty()) line += ", ";
    line += part;
  };
  // The complete count is listed first, ahead of the partial, stopped and failed counts.
  if (complete > 0 || (partial == 0 && stopped == 0 && failed == 0 && !report.items.empty())) {
    add(std::to_string(complete) + (complete == 1 ? " file" : " files") + " complete");
  }
  if (partial > 0) add(std::to_string(partial) + " partial (" + Seconds(lost) + " lost)");
  if (stopped > 0) add(std::to_string(stopped) + " stopped");
  if (failed > 0) add(std::to_string(failed) + " failed");
  // An empty report reads "no file made", or "stopped: no file made" when the user stopped it.
  if (line.empty()) line = "no file made";
  if (report.stopped) line = "stopped: " + line;
  // The abort text comes after a semicolon, for example "1 file complete; No space left on
  // device".
  if (report.aborted) line += report.abortReason.empty() ? "; the job could not go on" : "; " + report.abortReason;
  return line;
}

std::string ItemStatusText(const ItemOutcome& o) {
  switch (o.status) {
    case ItemStatus::kComplete: return "complete";
    case ItemStatus::kPartial:
      // Nothing lost, but the file cannot be trusted (the reason says why).
      if (o.secondsLost == 0 && !o.reason.empty()) return "partial: " + o.reason;
      // secondsLost 0.4 with reason "unreadable frames" reads "partial: 0.40 s lost (unreadable
      // frames)".
      return "partial: " + Seconds(o.secondsLost) + " lost" + (o.reason.empty() ? "" : " (" + o.reason + ")");
    case ItemStatus::kStopped:
      // A kept file needs no reason: it is valid and only shorter.
      if (!o.path.empty()) return "stopped";
      // A stopped item with audio whose file was not kept says why.
      return o.reason.empty() ? "stopped before any audio; no file" : "stopped; no file: " + o.reason;
    case ItemStatus::kFailed: return "failed: " + (o.reason.empty() ? std::string("no file made") : o.reason);
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

}  // namespace tavik
