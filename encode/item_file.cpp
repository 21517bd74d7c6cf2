// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/item_file.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <mutex>

#include "core/log.h"
#include "core/state.h"

namespace tavik {

namespace {

// Returns the part after the last slash, or the whole path when it has none: "/music/Track 01.mp3"
// gives "Track 01.mp3". Used only to shorten names in log lines.
std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Leaves target, path and bytes at ItemOutcome's defaults; each caller fills in target itself.
ItemOutcome Failed(const std::string& reason) {
  ItemOutcome o;
  o.status = ItemStatus::kFailed;
  o.reason = reason;
  return o;
}

}  // namespace

// The target is still set to the final name, so a front end can say which file was not made even
// though nothing exists on disk.
ItemOutcome CreateFailedOutcome(const OutputFile& file) {
  ItemOutcome o = Failed(file.error().empty() ? "cannot create the file" : file.error());
  o.target = file.finalPath();
  LogLine("%s not made: %s", NameOf(file.finalPath()).c_str(), o.reason.c_str());
  return o;
}

namespace {

// Why an item that wrote no audio failed.
std::string NoAudioReason(const ItemFileEnd& end) {
  // The feeder's own emptyReason wins over the loss count, and the loss reason is used only when
  // units were actually lost; a null source keeps plain "no audio".
  std::string why = "no audio";
  if (end.source != nullptr && !end.source->emptyReason.empty()) {
    why = end.source->emptyReason;
  } else if (end.source != nullptr && end.source->lostUnits.load() > 0) {
    why = "no audio could be read (" + end.source->lossReason + ")";
  }
  return why;
}

// The status of an item whose file holds audio: stopped, partial or
// complete.
ItemOutcome WrittenOutcome(const ItemFileEnd& end) {
  ItemOutcome o;
  // A null source counts as nothing lost. For example, 150 lost CD frames at 75 units per second
  // give 2.0 s.
  const double lost = end.source != nullptr ? end.source->SecondsLost() : 0.0;
  // The stop is tested first, so a stopped item that also lost audio is reported as stopped, with
  // secondsLost left at 0.
  if (end.stopped) {
    o.status = ItemStatus::kStopped;
  } else if (lost > 0) {
    o.status = ItemStatus::kPartial;
    o.secondsLost = lost;
    o.reason = end.source->lossReason;
  } else {
    o.status = ItemStatus::kComplete;
  }
  return o;
}

// Commits a file that holds audio under its name (or a free name next to it)
// and completes its outcome.
ItemOutcome KeepWrittenFile(OutputFile& file, const ItemFileEnd& end, const std::string& name) {
  ItemOutcome o = WrittenOutcome(end);
  // The size is taken before the commit and is used only when stat on the committed path fails.
  const uint64_t bytes = file.size();
  const std::string wanted = file.finalPath();
  bool kept = false;
  // An unset per-job choice falls back to the process-wide setting as it stands at this moment.
  if (!end.replace.value_or(ReplaceExistingFiles())) {
    // The free name may differ from the wanted one; the o.path != wanted test below is how that
    // case is found and logged.
    kept = file.CommitToFreeName();
    if (!kept) o = Failed(file.error());
  } else {
    // A stopped or partial file never takes the place of one the user
    // already has, even where complete ones may.
    kept = file.Commit(o.status == ItemStatus::kComplete);
    if (!kept) {
      // Whether the old file was left in place is known only from the text of the commit error.
      const bool oldKept = file.error().find("already exists") != std::string::npos;
      // A refused partial item becomes a failure that keeps the loss reason in its text, while a
      // refused stopped item stays stopped and only its reason changes. Any other refusal,
      // including that of a complete item, is a plain failure.
      if (o.status == ItemStatus::kPartial && oldKept) {
        o = Failed("some audio could not be read (" + o.reason + "); " + file.error());
      } else if (o.status == ItemStatus::kStopped && oldKept) {
        o.reason = file.error();
      } else {
        o = Failed(file.error());
      }
    }
  }
  if (kept) {
    o.path = file.finalPath();
    struct stat st{};
    o.bytes = ::stat(o.path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : bytes;
    if (o.path != wanted) {
      LogLine("%s already exists and was kept; the new file is %s", name.c_str(), NameOf(o.path).c_str());
    }
  }
  // The target is always the wanted name, whatever name the file took and whether it was kept at
  // all.
  o.target = wanted;
  if (o.status == ItemStatus::kFailed) {
    LogLine("%s not made: %s", name.c_str(), o.reason.c_str());
  } else if (o.status == ItemStatus::kPartial) {
    LogLine("%s is partial: %.2f s lost (%s)", NameOf(o.path).c_str(), o.secondsLost, o.reason.c_str());
  }
  return o;
}

}  // namespace

ItemOutcome FinishItemFile(OutputFile& file, const ItemFileEnd& end) {
  const std::string name = NameOf(file.finalPath());
  ItemOutcome o;
  // With no open file and no temporary name, Create never succeeded, so there is nothing to
  // discard.
  if (!file.isOpen() && file.tempPath().empty()) {
    o = Failed(file.error().empty() ? "cannot create the file" : file.error());
  } else if (const char* fed = end.source != nullptr ? end.source->failure.load() : nullptr;
             file.failed() || !end.failure.empty() || fed != nullptr) {
    o = Failed(file.failed()          ? "cannot write the file: " + file.error()
               : !end.failure.empty() ? end.failure
                                      : std::string(fed));
    file.Discard();
  } else if (end.audioBytes == 0) {
    file.Discard();
    // An item that is stopped before any audio is not an error: it returns early, with no path and
    // no log line.
    if (end.stopped) {
      o.status = ItemStatus::kStopped;
      o.target = file.finalPath();
      return o;
    }
    o = Failed(NoAudioReason(end));
  } else {
    // KeepWrittenFile sets the target and does its own logging, so it skips the shared tail below.
    return KeepWrittenFile(file, end, name);
  }
  o.target = file.finalPath();
  if (o.status == ItemStatus::kFailed) {
    LogLine("%s not made: %s", name.c_str(), o.reason.c_str());
  } else if (o.status == ItemStatus::kPartial) {
    LogLine("%s is partial: %.2f s lost (%s)", name.c_str(), o.secondsLost, o.reason.c_str());
  }
  return o;
}

namespace {
// Atomic because the front end stores it while job threads read it.
std::atomic<bool> g_replaceExisting{false};
}  // namespace

void SetReplaceExistingFiles(bool replace) { g_replaceExisting.store(replace); }
bool ReplaceExistingFiles() { return g_replaceExisting.load(); }

namespace {
std::mutex g_noteMutex;
// Slot n - 1 holds the latest outcome noted for item n; each new run overwrites it until
// ClearEncoderOutcomes.
std::array<std::optional<ItemOutcome>, kMaxItems> g_notes;
}  // namespace

void NoteEncoderOutcome(const ItemOutcome& outcome) {
  // Outcomes whose item number was never set (0) or is out of range are dropped without a trace.
  if (outcome.item < 1 || outcome.item > kMaxItems) return;
  std::lock_guard lock(g_noteMutex);
  g_notes[static_cast<size_t>(outcome.item - 1)] = outcome;
}

std::optional<ItemOutcome> LastEncoderOutcome(int item) {
  // Gives none both for an out-of-range item and for an item with nothing noted since the last
  // clear.
  if (item < 1 || item > kMaxItems) return std::nullopt;
  std::lock_guard lock(g_noteMutex);
  return g_notes[static_cast<size_t>(item - 1)];
}

void ClearEncoderOutcomes() {
  std::lock_guard lock(g_noteMutex);
  for (auto& n : g_notes) n.reset();
}

}  // namespace tavik
