// SPDX-License-Identifier: GPL-3.0-or-later
// The CD job's parallel encoders. The job thread reads the tracks in order
// (the drive is one reader) and hands each encoded track to a worker of the
// pool: the worker's encoder thread encodes it into its own file, with its
// own outcome, while the job thread goes on reading the next track for the
// next free worker.
//
// Memory stays bounded: each worker takes its PCM through a ring of its own
// (kCdWorkerRingBytes). When a ring is full while another worker waits for
// work, the rest of the track goes into a spill file (created in $TMPDIR
// and unlinked at once, so no outcome can leave it behind) that a feeder
// thread moves into the ring as the encoder makes room; otherwise the job
// thread waits for the encoder.
//
// A stop (the job's live flag cleared) reaches every encoder through its
// ring and its own checks; each ends its file as a sequential stop does.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "core/state.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"

namespace tavik {

inline constexpr uint32_t kCdWorkerRingBytes = 4u << 20;
// At most this many encoders, whatever the setting or the machine says.
inline constexpr int kCdMaxEncoders = 8;
// Encoders of the "automatic" setting: the machine's cores, at most 4.
inline constexpr int kCdAutoEncodersCap = 4;

// How many encoders a CD job runs: settings.cdEncoders, 0 = automatic.
int CdEncoderCount(const Settings& settings);

class CdEncoderPool {
 public:
  struct Worker;

  // `live` is the job's stop flag (1 while it runs), `progress` takes
  // every item's percentages, `job` the job's values for the encoders;
  // `lockingRings`: the rings' locking mode.
  CdEncoderPool(int workers, const std::atomic<uint8_t>& live, ItemProgressSink& progress, const JobValues* job,
                bool lockingRings);
  ~CdEncoderPool();  // waits for every thread (see Finish)
  CdEncoderPool(const CdEncoderPool&) = delete;
  CdEncoderPool& operator=(const CdEncoderPool&) = delete;

  // Waits until a worker has no item, collecting the outcomes of the
  // encoders that ended. False when the job was stopped first.
  bool WaitForFreeWorker();

  // Starts the encoder of `item` (format MP3, Ogg, FLAC or Opus) into
  // `path` on a free worker; `expectedBytes` is the item's PCM length, for
  // its percentage. The worker's ring is allocated on first use. Null (why
  // set) when memory or a thread could not be had.
  Worker* Begin(int item, uint8_t format, const std::string& path, uint64_t expectedBytes, std::string& why);
  // What the item's reader records its losses in.
  ItemSource& SourceOf(Worker& worker);
  // The reader's side: the item's PCM in order. False when nobody takes it
  // any more (the encoder has ended, the job was stopped, the spill file
  // could not be written).
  bool Put(Worker& worker, const uint8_t* bytes, uint32_t length);
  // The reader is done with the item (all of it, or it stopped early).
  void EndOfItem(Worker& worker);
  // Whether another encoded item follows the one being read: only then is
  // a spill worth it.
  void SetMoreToRead(bool more) { moreToRead_ = more; }

  // Sends the percentage of every item in work (per-item progress form)
  // that moved since the last report.
  void ReportProgress();

  // Waits for every encoder and feeder to end.
  void Finish();
  // The outcomes of the items whose encoders ended (each once), in the
  // order they ended.
  std::vector<ItemOutcome> TakeOutcomes();

  int workers() const { return static_cast<int>(workers_.size()); }
  // Spill files made since the pool was built (tests, the log).
  int spills() const { return spills_; }

 private:
  void Reap(Worker& w);
  void ReapEnded();

  std::vector<std::unique_ptr<Worker>> workers_;
  bool Running() const { return live_.load() != 0; }

  const std::atomic<uint8_t>& live_;
  ItemProgressSink& progress_;
  const JobValues* job_;
  bool lockingRings_;
  bool moreToRead_ = false;
  int spills_ = 0;
  std::chrono::steady_clock::time_point lastReport_{};
  std::vector<ItemOutcome> outcomes_;
};

// Tests only: the encoder of `item` waits `ms` milliseconds before it
// starts reading (a slow encoder); item 0 clears it.
void SetCdEncoderDelayForTests(int item, int ms);
// Tests only: rings of this many bytes for pools built from now on (small
// rings make short tracks spill); 0 restores kCdWorkerRingBytes.
void SetCdWorkerRingBytesForTests(uint32_t bytes);

}  // namespace tavik
