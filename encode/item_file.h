// SPDX-License-Identifier: GPL-3.0-or-later
// The end of one item's output file: the file (an OutputFile, written under
// a temporary name) is kept under its final name or removed, and the item's
// outcome says which and why. Shared by the encoders, the CD job's WAV
// items and the DVD job's WAV output.
#pragma once

#include <atomic>
#include <optional>
#include <cstdint>
#include <string>

#include "core/item_outcome.h"
#include "platform/output_file.h"

namespace tavik {

// What the reader of an item knows about the audio it could not deliver.
// The reader adds to lostUnits while it runs; whoever finishes the file
// reads it after the reader has marked its end of stream.
struct ItemSource {
  std::atomic<uint64_t> lostUnits{0};  // CD frames, or milliseconds
  uint32_t unitsPerSecond = 75;
  std::string lossReason = "unreadable frames";  // set before the reader starts
  std::string emptyReason;  // set before the reader starts when the item holds no audio at all
  // Set by the thread that feeds the item (the CD reader, the DVD decoder)
  // when it could not go on, out of memory: the item fails with this text.
  std::atomic<const char*> failure{nullptr};

  void Reset(uint32_t units, const std::string& loss) {
    lostUnits.store(0);
    unitsPerSecond = units;
    lossReason = loss;
    emptyReason.clear();
    failure.store(nullptr);
  }
  double SecondsLost() const {
    return unitsPerSecond == 0 ? 0.0 : static_cast<double>(lostUnits.load()) / unitsPerSecond;
  }
};

struct ItemFileEnd {
  uint64_t audioBytes = 0;       // PCM bytes the item's file holds
  bool stopped = false;          // the user stopped the job during the item
  const ItemSource* source = nullptr;  // may be null: nothing lost
  std::string failure;           // set when the writer itself failed (encoder refused, ...)
  std::optional<bool> replace;   // the job's choice; unset: ReplaceExistingFiles()
};

// What a job does with a file that already holds an item's name. By
// default nothing is ever replaced: the item takes the first free name
// ("Track 01 (2).mp3"). When the user chose to replace, a complete item
// replaces the file; a stopped or partial one still never does. Set by the
// front end before it starts a job; read by the job's threads.
void SetReplaceExistingFiles(bool replace);
bool ReplaceExistingFiles();

// Decides the file's fate and returns the outcome (item number 0: the job
// sets it):
//   a write failed, or `failure` is set       -> removed; failed with the reason;
//   no audio                                  -> removed; failed ("no audio ...")
//                                                or stopped without a file;
//   stopped                                   -> kept; stopped;
//   audio lost                                -> kept; partial;
//   otherwise                                 -> kept; complete.
// A kept file whose name is taken goes to the first free name, except when
// replacing was chosen: then a complete item replaces the old file, and a
// stopped or partial one is removed and the old file kept (stopped, or
// failed for a partial item, with the reason). The outcome's path is the
// name the file took. Every outcome other than complete is logged.
ItemOutcome FinishItemFile(OutputFile& file, const ItemFileEnd& end);

// The outcome of an item whose file could not even be created.
ItemOutcome CreateFailedOutcome(const OutputFile& file);

// The encoders note the outcome of every run here by item number (1..32),
// so a front end can tell how each encoded item ended even where its job
// keeps no outcomes of its own. Thread-safe.
void NoteEncoderOutcome(const ItemOutcome& outcome);
std::optional<ItemOutcome> LastEncoderOutcome(int item);
void ClearEncoderOutcomes();

}  // namespace tavik
