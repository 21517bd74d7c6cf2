// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/cd_encoder_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "core/log.h"
#include "core/progress_message.h"
#include "core/ring_buffer.h"
#include "encode/encoder_common.h"
#include "encode/format_encoder.h"
#include "platform/system.h"

namespace tavik {

namespace {

std::atomic<int> g_delayItem{0};
std::atomic<int> g_delayMs{0};
std::atomic<uint32_t> g_ringBytes{0};

// Bytes the feeder moves from the spill file into the ring at a time.
constexpr size_t kFeedBytes = 64 * 1024;
// Least time between two percentage reports of the pool.
constexpr auto kReportEvery = std::chrono::milliseconds(200);

const char kSpillWriteFailed[] = "the temporary spill file could not be written";
const char kSpillReadFailed[] = "the temporary spill file could not be read";
const char kEncoderFailed[] = "the encoder could not go on (out of memory)";

// The text of an errno, safe on any thread.
std::string ErrnoText(int err) {
  char buffer[256] = {};
  return strerror_r(err, buffer, sizeof buffer);
}

// Bytes the ring holds. Equal positions only occur after a reset (empty).
uint32_t RingUsed(const RingBuffer& ring) {
  const uint32_t w = ring.writePos.load(std::memory_order_acquire);
  const uint32_t r = ring.readPos.load(std::memory_order_acquire);
  if (w == r) return 0;
  return w > r ? w - r : ring.capacity - r + w;
}

// A Write of `length` bytes would not wait: the ring keeps one byte free.
bool RingTakes(const RingBuffer& ring, uint32_t length) {
  return static_cast<uint64_t>(RingUsed(ring)) + length + 1 <= ring.capacity;
}

// An unnamed temporary file: created in $TMPDIR (else /tmp) and unlinked at
// once, so it goes with its descriptor whatever happens to the job.
int MakeSpillFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  path += "/tavik-spill-XXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    LogLine("cannot create a spill file in %s: %s", path.c_str(), ErrnoText(errno).c_str());
    return -1;
  }
  ::unlink(path.c_str());
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAllAt(int fd, uint8_t* bytes, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

struct CdEncoderPool::Worker {
  explicit Worker(const std::atomic<uint8_t>& live) : ring(&live) {}
  RingBuffer ring;
  ItemSource source;
  std::atomic<uint8_t> done{0};     // the encoder's done flag
  std::atomic<bool> ended{false};   // the encoder thread stored its outcome
  ItemOutcome outcome;              // written by the encoder thread before `ended`
  std::thread encoder;
  std::thread feeder;

  // The job thread's view.
  bool busy = false;          // an item is in work
  bool readerActive = false;  // the job thread still puts the item's PCM
  int item = 0;
  uint8_t format = kFormatNone;
  std::string path;
  uint64_t expected = 0;
  int lastPercent = -1;

  std::atomic<uint64_t> fed{0};  // bytes written into the ring for the item

  // The spill file, once the ring was full while another worker waited.
  int spillFd = -1;
  uint64_t spilled = 0;                    // job thread's count
  std::atomic<uint64_t> spillWritten{0};   // published to the feeder
  std::atomic<bool> readerEnded{false};
};

namespace {

void RunEncoder(CdEncoderPool::Worker* w, ItemProgressSink* progress, const JobValues* values) {
  ApplyJobThreadPriority();
  EncoderFeed feed{&w->ring, w->item, &w->done};
  feed.job = values;
  feed.progress = progress;
  const WindowHandle progressWnd = nullptr;
  auto Running = [values] { return LiveOf(values); };
  try {
    const int delayItem = g_delayItem.load();
    if (delayItem != 0 && delayItem == w->item) {
      for (int waited = 0; waited < g_delayMs.load() && Running(); waited += 5) SleepMs(5);
    }
    if (!EncodeInFormat(w->format, w->path, &w->source, feed, w->outcome)) {
      LogLine("out of memory for the Ogg encoder");
      w->outcome = ItemOutcome{};
      w->outcome.item = w->item;
      w->outcome.reason = "out of memory for the Ogg encoder";
      FinishEncoder(progressWnd, feed);
    }
  } catch (const std::exception&) {
    // Nothing leaves the thread: the item fails, the reader stops feeding.
    w->ring.readerDone.store(1);
    w->outcome = ItemOutcome{};
    w->outcome.item = w->item;
    w->outcome.target = w->path;
    w->outcome.reason = kEncoderFailed;
    try {
      LogLine("%s: %s", w->path.c_str(), kEncoderFailed);
    } catch (...) {
    }
  }
  w->ended.store(true, std::memory_order_release);
}

// Moves the spilled PCM into the ring as the encoder makes room; marks the
// end of the stream once the reader has ended and everything is in.
void RunFeeder(CdEncoderPool::Worker* w, const std::atomic<uint8_t>* live) {
  auto Running = [live] { return live->load() != 0; };
  ApplyJobThreadPriority();
  try {
    std::vector<uint8_t> buffer(kFeedBytes);
    uint64_t at = 0;
    for (;;) {
      const bool readerEnded = w->readerEnded.load(std::memory_order_acquire);
      const uint64_t have = w->spillWritten.load(std::memory_order_acquire);
      if (at < have) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(have - at, buffer.size()));
        if (!ReadAllAt(w->spillFd, buffer.data(), n, at)) {
          w->source.failure.store(kSpillReadFailed);
          LogLine("%s: %s", w->path.c_str(), kSpillReadFailed);
          break;
        }
        if (!w->ring.Write(buffer.data(), static_cast<uint32_t>(n))) break;
        w->fed.fetch_add(n);
        at += n;
        continue;
      }
      if (readerEnded) break;
      if (!Running() || w->ring.readerDone.load() != 0) break;
      SleepMs(1);
    }
  } catch (const std::exception&) {
    w->source.failure.store(kEncoderFailed);
  }
  w->ring.endOfStream.store(1);
}

}  // namespace

int CdEncoderCount(const Settings& settings) {
  if (settings.cdEncoders == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp<unsigned>(cores, 1, kCdAutoEncodersCap));
  }
  return std::min<int>(settings.cdEncoders, kCdMaxEncoders);
}

void SetCdWorkerRingBytesForTests(uint32_t bytes) { g_ringBytes = bytes; }

void SetCdEncoderDelayForTests(int item, int ms) {
  g_delayMs = ms;
  g_delayItem = item;
}

CdEncoderPool::CdEncoderPool(int workers, const std::atomic<uint8_t>& live, ItemProgressSink& progress,
                             const JobValues* job, bool lockingRings)
    : live_(live), progress_(progress), job_(job), lockingRings_(lockingRings) {
  workers = std::clamp(workers, 1, kCdMaxEncoders);
  for (int i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>(live_));
}

CdEncoderPool::~CdEncoderPool() {
  for (auto& w : workers_) {
    if (w->busy && w->readerActive) EndOfItem(*w);
  }
  Finish();
}

void CdEncoderPool::Reap(Worker& w) {
  if (w.encoder.joinable()) w.encoder.join();
  if (w.feeder.joinable()) w.feeder.join();
  if (w.spillFd >= 0) ::close(w.spillFd);
  w.spillFd = -1;
  outcomes_.push_back(w.outcome);
  w.busy = false;
}

void CdEncoderPool::ReapEnded() {
  for (auto& w : workers_) {
    if (w->busy && !w->readerActive && w->ended.load(std::memory_order_acquire)) Reap(*w);
  }
}

bool CdEncoderPool::WaitForFreeWorker() {
  for (;;) {
    ReapEnded();
    if (!Running()) return false;
    for (auto& w : workers_) {
      if (!w->busy) return true;
    }
    ReportProgress();
    SleepMs(5);
  }
}

CdEncoderPool::Worker* CdEncoderPool::Begin(int item, uint8_t format, const std::string& path,
                                            uint64_t expectedBytes, std::string& why) {
  ReapEnded();
  Worker* w = nullptr;
  for (auto& candidate : workers_) {
    if (!candidate->busy) {
      w = candidate.get();
      break;
    }
  }
  if (w == nullptr) {
    why = "no encoder is free";
    return nullptr;
  }
  if (w->ring.storage == nullptr) {
    const uint32_t bytes = g_ringBytes.load();
    if (!w->ring.AllocateBytes(bytes != 0 ? bytes : kCdWorkerRingBytes)) {
      why = "out of memory for an encoder's ring";
      return nullptr;
    }
    w->ring.SetLockingMode(lockingRings_);
  }
  w->ring.Reset();
  w->source.Reset(75, "unreadable frames");
  w->done = 0;
  w->ended = false;
  w->outcome = ItemOutcome{};
  w->item = item;
  w->format = format;
  w->path = path;
  w->expected = expectedBytes;
  w->lastPercent = -1;
  w->fed = 0;
  w->spillFd = -1;
  w->spilled = 0;
  w->spillWritten = 0;
  w->readerEnded = false;
  try {
    w->encoder = std::thread(RunEncoder, w, &progress_, job_);
  } catch (const std::exception& e) {
    LogLine("cannot start an encoder: %s", e.what());
    why = "no thread could be started for the encoder";
    return nullptr;
  }
  w->busy = true;
  w->readerActive = true;
  // The first per-item percentage tells the front end that items are in
  // work side by side from now on.
  w->lastPercent = 0;
  progress_.EncoderProgress(item, 0);
  return w;
}

ItemSource& CdEncoderPool::SourceOf(Worker& worker) { return worker.source; }

bool CdEncoderPool::Put(Worker& w, const uint8_t* bytes, uint32_t length) {
  if (length == 0) return true;
  if (w.spillFd < 0) {
    for (;;) {
      if (w.ring.readerDone.load() != 0 || !Running()) return false;
      if (RingTakes(w.ring, length)) {
        if (!w.ring.Write(bytes, length)) return false;
        w.fed.fetch_add(length);
        ReportProgress();
        return true;
      }
      // The ring is full. When another worker waits for work, the rest of
      // this track goes into a spill file and the reading goes on;
      // otherwise the reader waits for the encoder.
      ReapEnded();
      const bool workerFree =
          std::any_of(workers_.begin(), workers_.end(), [](const auto& other) { return !other->busy; });
      if (moreToRead_ && workerFree) {
        const int fd = MakeSpillFile();
        if (fd >= 0) {
          w.spillFd = fd;
          try {
            w.feeder = std::thread(RunFeeder, &w, &live_);
          } catch (const std::exception& e) {
            LogLine("cannot start a spill feeder: %s", e.what());
            ::close(fd);
            w.spillFd = -1;
          }
          if (w.spillFd >= 0) {
            ++spills_;
            break;
          }
        }
        moreToRead_ = false;  // no spill possible: wait as a single encoder would
      }
      ReportProgress();
      SleepMs(1);
    }
  }
  if (w.ring.readerDone.load() != 0 || !Running()) return false;
  if (!WriteAll(w.spillFd, bytes, length)) {
    w.source.failure.store(kSpillWriteFailed);
    LogLine("%s: %s: %s", w.path.c_str(), kSpillWriteFailed, ErrnoText(errno).c_str());
    return false;
  }
  w.spilled += length;
  w.spillWritten.store(w.spilled, std::memory_order_release);
  ReportProgress();
  return true;
}

void CdEncoderPool::EndOfItem(Worker& w) {
  w.readerActive = false;
  if (w.spillFd >= 0) {
    w.readerEnded.store(true, std::memory_order_release);
  } else {
    w.ring.endOfStream.store(1);
  }
}

void CdEncoderPool::ReportProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastReport_ < kReportEvery) return;
  lastReport_ = now;
  for (auto& w : workers_) {
    if (!w->busy || w->ended.load() || w->done.load() != 0 || w->expected == 0) continue;
    const uint64_t fed = w->fed.load();
    const uint64_t held = RingUsed(w->ring);
    const uint64_t consumed = fed > held ? fed - held : 0;
    const int percent = static_cast<int>(std::min<uint64_t>(99, consumed * 100 / w->expected));
    if (percent <= w->lastPercent) continue;
    w->lastPercent = percent;
    progress_.EncoderProgress(w->item, static_cast<unsigned>(percent));
  }
}

void CdEncoderPool::Finish() {
  for (;;) {
    bool waiting = false;
    for (auto& w : workers_) {
      if (!w->busy) continue;
      if (w->readerActive) EndOfItem(*w);
      if (w->ended.load(std::memory_order_acquire)) {
        Reap(*w);
      } else {
        waiting = true;
      }
    }
    if (!waiting) return;
    ReportProgress();
    SleepMs(5);
  }
}

std::vector<ItemOutcome> CdEncoderPool::TakeOutcomes() {
  std::vector<ItemOutcome> taken;
  taken.swap(outcomes_);
  return taken;
}

}  // namespace tavik
