// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/cd_job.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/progress_message.h"
#include "encode/cover_file.h"
#include "encode/encoders.h"
#include "encode/format_encoder.h"
#include "encode/replay_gain.h"
#include "encode/item_file.h"
#include "encode/job_values.h"
#include "encode/loudness.h"
#include "encode/wav_writer.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_encoder_pool.h"
#include "pipeline/serial_events.h"
#include "pipeline/cd_wav_convert.h"
#include "pipeline/item_names.h"
#include "pipeline/job.h"
#include "pipeline/pre_emphasis_tags.h"
#include "pipeline/hidden_track.h"
#include "pipeline/read_offset.h"
#include "pipeline/rip_cue.h"
#include "pipeline/rip_log.h"
#include "core/ring_buffer.h"
#include "platform/output_file.h"
#include "platform/system.h"

namespace tavik {

namespace {

std::mutex g_summaryMutex;
CdJobSummary g_summary;

constexpr int kAttempts = 3;

bool Live(const CdJob& job) { return LiveOf(job.values); }

// The bytes a successful read says it delivered lie inside the data area.
bool DeliveredBytesInside(const CdReadBlock& block) {
  return block.dataOffset >= 0 &&
         static_cast<uint64_t>(block.dataOffset) + block.dataLength <= block.capacity;
}

// Frames that could not be read, logged once per run of consecutive frames
// (a bad image must not print one line per block).
class LossLog {
 public:
  explicit LossLog(const std::string& drive) : drive_(drive) {}
  ~LossLog() { Flush(); }
  LossLog(const LossLog&) = delete;
  LossLog& operator=(const LossLog&) = delete;
  void Add(uint32_t first, uint32_t count) {
    if (count == 0) return;
    if (open_ && first == last_ + 1) {
      last_ = first + count - 1;
      return;
    }
    Flush();
    open_ = true;
    first_ = first;
    last_ = first + count - 1;
  }
  void Flush() {
    if (!open_) return;
    open_ = false;
    LogLine("cannot read frames %u to %u of %s; skipped", first_, last_, drive_.c_str());
  }

 private:
  std::string drive_;
  bool open_ = false;
  uint32_t first_ = 0;
  uint32_t last_ = 0;
};

void SetRead(CdReadBlock& block, uint32_t address, uint32_t frames) {
  block.frameCount = frames;
  block.dataOffset = 0;
  block.dataLength = 0;
  block.startFrame = address;
}

// One walk over a track's span: the reads, the frames lost, and what goes
// to the consumer (through the checksums first). deliver(bytes, length)
// takes each run of the track's bytes; it returns false to end the walk.
template <typename Deliver>
class TrackWalk {
 public:
  TrackWalk(CdHandle handle, CdJob& job, Deliver& deliver)
      : handle_(handle),
        job_(job),
        deliver_(deliver),
        plan_(PlanOffsetRead(job.span->startLba, job.span->lengthSectors, job.offsetSamples, job.discEndSector)),
        jitterMode_(SettingsOf(job.values).cdJitterMode),
        losses_(job.drive),
        skip_(plan_.skipBytes),
        keep_(plan_.keepBytes) {}

  // True when the whole span was walked, false after a stop or a refusal.
  bool Run() {
    CdReadBlock& block = *job_.readBlock;
    const uint32_t total = plan_.sectors;
    uint32_t address = plan_.firstSector;
    uint32_t remaining = total;
    uint32_t chunk = std::min(kCdReadFrames, block.capacity / kCdFrameBytes);
    uint32_t count = 0;
    if (!Zeros(plan_.frontZeroBytes)) return false;
    if (chunk == 0) return remaining == 0 && Zeros(plan_.backZeroBytes);
    while (remaining != 0) {
      if (!Live(job_)) return false;
      if (count % kCdBlocksPerProgress == 0) Progress(static_cast<uint64_t>(total - remaining) * 100 / total);
      ++count;
      if (remaining < chunk) chunk = remaining;
      if (!ReadRun(address, chunk)) return false;
      address += chunk;
      remaining -= chunk;
    }
    return Zeros(plan_.backZeroBytes);
  }

 private:
  void Progress(uint64_t percent) {
    if (job_.progress) {
      job_.progress(static_cast<unsigned>(percent));
    } else {
      SendProgressPercent(job_.progressWnd, percent);
    }
  }

  bool Read(uint32_t address, uint32_t frames) {
    CdReadBlock& block = *job_.readBlock;
    SetRead(block, address, frames);
    return ReadCdBlock(handle_, block, *job_.overlapBlock, jitterMode_) == kCdOk && DeliveredBytesInside(block);
  }

  // One block of `chunk` frames; a block whose reads all fail is read again
  // frame by frame, keeping every frame that still reads on its own.
  bool ReadRun(uint32_t address, uint32_t chunk) {
    CdReadBlock& block = *job_.readBlock;
    if (Read(address, chunk)) {
      losses_.Flush();
      return Take(block.data + block.dataOffset, block.dataLength);
    }
    if (job_.blocksSkipped != nullptr) job_.blocksSkipped->fetch_add(1);
    if (handle_ == 0 || chunk == 1) {
      Lose(address, chunk);
      return true;
    }
    for (uint32_t f = 0; f < chunk; ++f) {
      if (!Live(job_)) return false;
      if (Read(address + f, 1)) {
        losses_.Flush();
        if (!Take(block.data + block.dataOffset, block.dataLength)) return false;
      } else {
        Lose(address + f, 1);
      }
    }
    return true;
  }

  void Lose(uint32_t first, uint32_t frames) {
    if (job_.source != nullptr) job_.source->lostUnits.fetch_add(frames);
    if (job_.lostRuns != nullptr) AddLostRun(*job_.lostRuns, first, frames);
    // Without a handle every block fails; that was logged once already.
    if (handle_ != 0) losses_.Add(first, frames);
  }

  // What belongs to the track goes into its checksums, in order, before its
  // consumer sees it: the bytes read, without those the read offset puts
  // outside the track, and zeros where the disc ends.
  bool Pass(const uint8_t* bytes, uint32_t length) {
    if (length == 0) return true;
    if (job_.checksums != nullptr) job_.checksums->Add(bytes, length);
    return deliver_(bytes, length);
  }

  bool Zeros(uint64_t count) {
    static const uint8_t kZeros[kCdFrameBytes] = {};
    for (; count > 0; count -= std::min<uint64_t>(count, sizeof kZeros)) {
      if (!Pass(kZeros, static_cast<uint32_t>(std::min<uint64_t>(count, sizeof kZeros)))) return false;
    }
    return true;
  }

  bool Take(const uint8_t* bytes, uint32_t length) {
    const auto skipped = static_cast<uint32_t>(std::min<uint64_t>(skip_, length));
    skip_ -= skipped;
    const auto kept = static_cast<uint32_t>(std::min<uint64_t>(keep_, length - skipped));
    keep_ -= kept;
    return Pass(bytes + skipped, kept);
  }

  CdHandle handle_;
  CdJob& job_;
  Deliver& deliver_;
  const OffsetRead plan_;
  const uint8_t jitterMode_;
  LossLog losses_;
  uint64_t skip_;
  uint64_t keep_;
};

// The track reading loop shared by the reader thread, the pool's reader and
// RipTrackToWav. Returns true when the whole span was walked, false after a
// stop or a refusal.
template <typename Deliver>
bool ReadTrack(CdHandle handle, CdJob& job, Deliver&& deliver) {
  TrackWalk<std::remove_reference_t<Deliver>> walk(handle, job, deliver);
  return walk.Run();
}

// Opens the job's drive; when it cannot be opened (the image's files gone,
// no descriptors left) the item's reason says so instead of blaming frames
// that were never read. Set before the end of stream is marked, so whoever
// finishes the item sees it.
CdHandle OpenDrive(const std::string& drive, ItemSource* source) {
  const CdHandle handle = CurrentCdAccess().GetCDHandle(drive);
  if (handle == 0) {
    LogLine("cannot open the drive %s", drive.c_str());
    if (source != nullptr) source->emptyReason = "the disc could not be opened (see the log above)";
  }
  return handle;
}

}  // namespace

int ReadCdBlock(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap) {
  return ReadCdBlock(handle, block, overlap, g_settings.cdJitterMode);
}

int ReadCdBlock(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap, uint8_t jitterMode) {
  CdAccess& cd = CurrentCdAccess();
  int result = kCdError;
  switch (jitterMode) {
    case 0:  // "Always"
      for (int i = 0; i < kAttempts; ++i) {
        if ((result = cd.ReadCDAudioLBAEx(handle, block, overlap)) == kCdOk) break;
      }
      break;
    case 1:  // "Never"
      for (int i = 0; i < kAttempts; ++i) {
        if ((result = cd.ReadCDAudioLBA(handle, block)) == kCdOk) break;
      }
      break;
    case 2:  // "On Error"
      for (int i = 0; i < kAttempts; ++i) {
        if ((result = cd.ReadCDAudioLBA(handle, block)) == kCdOk) return result;
      }
      for (int i = 0; i < kAttempts; ++i) {
        if ((result = cd.ReadCDAudioLBAEx(handle, block, overlap)) == kCdOk) break;
      }
      break;
    default:
      break;
  }
  return result;
}

void CdReaderThread(CdJob* job) {
  ApplyJobThreadPriority();
  RingBuffer& ring = job->ring != nullptr ? *job->ring : g_pcmRing;
  CdAccess& cd = CurrentCdAccess();
  CdHandle handle = 0;
  // Nothing may leave the thread: a failure (out of memory in the drive
  // layer or the reading) ends the stream and fails the item, whose encoder
  // then makes no file.
  static const char kOutOfMemory[] = "out of memory in the CD reader";
  static const char kReaderFailed[] = "the CD reader failed";
  const char* failure = nullptr;
  try {
    handle = OpenDrive(job->drive, job->source);
    const bool complete = ReadTrack(handle, *job, [&ring](const uint8_t* bytes, uint32_t length) {
      // Once the encoder has gone nobody takes the bytes: stop reading.
      if (ring.readerDone.load() != 0) return false;
      return ring.Write(bytes, length);
    });
    if (complete) {
      // Give the encoder time before the end of the stream; a stop or an
      // encoder that has gone cuts the pause short.
      for (int waited = 0; waited < kCdReaderEndPauseMs; waited += 16) {
        if (!Live(*job) || ring.readerDone.load() != 0) break;
        SleepMs(std::min(16, kCdReaderEndPauseMs - waited));
      }
    }
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  } catch (const std::exception&) {
    failure = kReaderFailed;
  }
  if (failure != nullptr) {
    if (job->source != nullptr) job->source->failure.store(failure);
    try {
      LogLine("%s", failure);
    } catch (...) {
    }
  }
  ring.endOfStream.store(1);
  cd.CloseCDHandle(handle);
}

ItemOutcome RipTrackToWav(WindowHandle progressWnd, CdJob& job) {
  CdAudioConverter converter;
  const WavFormat format = WavFormatFromSettings(SettingsOf(job.values));
  if (!converter.Open(format)) {
    ItemOutcome o;
    o.reason = "the WAV format cannot be produced";
    return o;
  }
  OutputFile file;
  if (!file.Create(job.wavPath)) return CreateFailedOutcome(file);
  // A provisional header first; it is rewritten in place at the end.
  const auto provisional = BuildWavHeader(format, 0);
  file.Write(provisional.data(), provisional.size());
  const uint64_t headerBytes = file.size();
  std::vector<uint8_t> out;
  auto put = [&](const std::vector<uint8_t>& bytes) { return bytes.empty() || file.Write(bytes.data(), bytes.size()); };

  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = OpenDrive(job.drive, job.source);
  const bool walked = ReadTrack(handle, job, [&](const uint8_t* bytes, uint32_t length) {
    out.clear();
    converter.Convert(bytes, length, out);
    return put(out);
  });
  cd.CloseCDHandle(handle);
  if (!file.failed()) {
    out.clear();
    converter.Finish(out);
    put(out);
  }

  // The header describes what is in the file, also after a stop.
  const uint64_t total = file.size() - headerBytes;
  const uint32_t dataSize = static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX - 36));
  const auto header = BuildWavHeader(format, dataSize);
  file.WriteAt(0, header.data(), header.size());
  ItemFileEnd end;
  end.audioBytes = total;
  end.stopped = !walked && !file.failed() && !Live(job);
  end.source = job.source;
  end.replace = ReplaceOf(job.values);
  ItemOutcome outcome = FinishItemFile(file, end);
  if (outcome.status != ItemStatus::kFailed && !outcome.path.empty()) {
    if (job.progress) {
      job.progress(100);
    } else {
      SendProgressPercent(progressWnd, 100);
    }
  }
  return outcome;
}

namespace {

// The progress window of a job started with StartCdJob: the job's events
// become the MSG_PROGRESS messages the progress dialog and the command-line
// ripper read, and the announced item becomes the current one, as it
// always was for that window.
class WindowObserver final : public JobObserver {
 public:
  explicit WindowObserver(WindowHandle window) : window_(window) {}
  void ItemStarted(int item, const std::string& basePath) override {
    if (item < 1) return;  // the hidden track goes with track 1: no announcement of its own
    SendProgressAnnouncement(window_, item, basePath.c_str());
    g_currentItem = static_cast<uint8_t>(item);
  }
  void ItemProgress(int item, unsigned percent) override { SendItemProgress(window_, item, percent); }
  // A percentage of the item read in order (the message's plain form).
  void Percent(unsigned percent) { SendProgressPercent(window_, percent); }

 private:
  WindowHandle window_;
};

// The job's calls into its observer, one at a time: the job thread and the
// pool's encoders report side by side.
class CdEvents : public SerialEvents {
 public:
  explicit CdEvents(JobObserver& observer)
      : SerialEvents(observer),
        window_(dynamic_cast<WindowObserver*>(&observer)),
        sequential_(*this, false),
        pooled_(*this, true) {}

  // The item read (and encoded) in order.
  void Percent(int item, unsigned percent) {
    std::lock_guard lock(mutex_);
    percent = std::min(percent, 100U);
    if (window_ != nullptr) {
      window_->Percent(percent);
    } else {
      observer_.ItemProgress(item, percent);
    }
  }

  ItemProgressSink& sequential() { return sequential_; }
  ItemProgressSink& pooled() { return pooled_; }

 private:
  class Sink final : public ItemProgressSink {
   public:
    Sink(CdEvents& events, bool perItem) : events_(events), perItem_(perItem) {}
    void EncoderProgress(int item, unsigned percent) override {
      if (perItem_) {
        events_.Progress(item, percent);  // an item of the pool, while several are in work
      } else {
        events_.Percent(item, percent);
      }
    }

   private:
    CdEvents& events_;
    bool perItem_;
  };

  WindowObserver* window_;
  Sink sequential_;
  Sink pooled_;
};

// The MP3 encoder library is one per process: loaded by the first job that
// needs it, unloaded when the last one holding it ends.
std::mutex g_mp3Mutex;
int g_mp3Holders = 0;

// Everything one CD job works with, owned by the job.
struct CdRun {
  CdRun(const JobContext& ctx, RingBuffer* sharedRing, std::atomic<uint8_t>* sharedDone)
      : req(ctx.request),
        live(ctx.live),
        events(ctx.observer),
        ownRing(&ctx.live),
        ring(sharedRing != nullptr ? sharedRing : &ownRing),
        encoderDone(sharedDone != nullptr ? sharedDone : &ownDone) {
    values.settings = &req.settings;
    values.discKind = req.discKind;
    values.tags = req.tags.data();
    values.formats = req.formats.data();
    values.live = &live;
    values.replaceExisting = req.replaceExisting;
    values.loudness = &loudness;
    values.source = &req.source;
  }
  CdRun(const CdRun&) = delete;
  CdRun& operator=(const CdRun&) = delete;

  bool Live() const { return live.load() != 0; }
  const Settings& settings() const { return req.settings; }
  uint8_t FormatAt(int i) const { return req.formats[static_cast<size_t>(i)]; }

  const JobRequest& req;
  std::atomic<uint8_t>& live;
  CdEvents events;
  LoudnessTable loudness;
  JobValues values;
  RingBuffer ownRing;
  RingBuffer* ring;
  std::atomic<uint8_t> ownDone{0};
  std::atomic<uint8_t>* encoderDone;
  std::atomic<uint32_t> blocksSkipped{0};
  ItemSource itemSource;
  CdJob cdJob;  // the read of the item in work
  bool mp3Held = false;

  CdJobSummary summary;
  std::vector<bool> endSent;  // per entry of summary.report.items: ItemEnded sent
  std::string folder;
  bool haveFolder = false;
  bool singleFile = false;
  OutputFile discFile;
};

bool HoldMp3Encoder(CdRun& r) {
  if (r.mp3Held) return true;
  std::lock_guard lock(g_mp3Mutex);
  if (!Mp3EncoderLoaded() && !LoadMp3Encoder(r.settings().mp3NonlinearPsycho)) {
    UnloadMp3Encoder();
    return false;
  }
  r.mp3Held = true;
  ++g_mp3Holders;
  return true;
}

void ReleaseMp3Encoder(CdRun& r) {
  std::lock_guard lock(g_mp3Mutex);
  if (r.mp3Held) --g_mp3Holders;
  r.mp3Held = false;
  if (g_mp3Holders == 0) UnloadMp3Encoder();
}

bool Encoded(uint8_t format) {
  return format == kFormatMp3 || format == kFormatOgg || format == kFormatFlac || format == kFormatOpus;
}

// The item's base path: the name pattern's, with its folders made inside
// the output folder, or the default name where they cannot be.
std::string ItemBasePath(const CdRun& r, int item) {
  std::string why;
  std::string base = ItemBasePathMakingFolders(r.folder, ItemTable{r.req.formats, r.req.tags, r.req.clips}, false, item, why);
  if (!why.empty()) LogLine("track %d: %s; the file is named %s", item, why.c_str(), base.c_str());
  return base;
}

enum class ItemResult { kDone, kAbort };

struct ReadBlocks {
  CdReadBlockPtr read;
  CdReadBlockPtr overlap;
};

bool AllocateReadBlocks(ReadBlocks& blocks) {
  blocks.read = NewCdReadBlock(kCdReadFrames);
  blocks.overlap = NewCdReadBlock(kCdOverlapFrames);
  if (blocks.read && blocks.overlap) return true;
  LogLine("out of memory for the CD read blocks");
  return false;
}

// The job's read of `item` (its percentages reported as `progressItem`'s).
void PrepareCdJob(CdRun& r, int item, ReadBlocks& blocks, int progressItem) {
  CdJob& job = r.cdJob;
  job.span = &r.req.trackSpans[static_cast<size_t>(item)];
  r.itemSource.Reset(75, "unreadable frames");
  if (job.span->lengthSectors == 0) r.itemSource.emptyReason = "the track holds no audio (0 frames)";
  job.source = &r.itemSource;
  job.readBlock = blocks.read.get();
  job.overlapBlock = blocks.overlap.get();
  job.drive = r.req.source;
  job.progressWnd = nullptr;
  job.ring = r.ring;
  job.values = &r.values;
  job.blocksSkipped = &r.blocksSkipped;
  job.progress = [&events = r.events, progressItem](unsigned percent) { events.Percent(progressItem, percent); };
}

// Runs the encoder of `format` on the feed into `path`; the item's outcome.
ItemResult EncodeItem(const EncoderFeed& feed, uint8_t format, const std::string& path, const ItemSource* source,
                      ItemOutcome& outcome) {
  if (EncodeInFormat(format, path, source, feed, outcome)) return ItemResult::kDone;
  LogLine("out of memory for the Ogg encoder");
  outcome.status = ItemStatus::kFailed;
  outcome.reason = "out of memory for the Ogg encoder";
  return ItemResult::kAbort;
}

// An encoded item of a job with one encoder: a reader thread fills the
// job's ring while this thread runs the encoder.
ItemResult RunEncodedItem(CdRun& r, int item, const std::string& base, uint8_t format, ItemOutcome& outcome) {
  if (format == kFormatMp3 && !HoldMp3Encoder(r)) {
    LogLine("%s.mp3 skipped: the MP3 encoder is not available", base.c_str());
    outcome.reason = "the MP3 encoder is not available";
    return ItemResult::kDone;
  }
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  if (r.ring->storage == nullptr && !r.ring->Allocate(kRingMebibytes)) return ItemResult::kAbort;
  PrepareCdJob(r, item, blocks, item);
  outcome.status = ItemStatus::kStopped;  // unless the encoder runs

  // The ring is reset here, before the reader starts, so that the encoder
  // never sees the previous item's flags.
  r.ring->Reset();
  std::thread reader;
  try {
    reader = std::thread(CdReaderThread, &r.cdJob);
  } catch (const std::exception& e) {
    LogLine("cannot start the CD reader: %s", e.what());
    // The item failed for want of a thread; the user stopped nothing.
    outcome.status = ItemStatus::kFailed;
    outcome.reason = std::string("cannot start the CD reader: ") + e.what();
    return ItemResult::kAbort;
  }

  EncoderFeed feed{r.ring, item, r.encoderDone};
  feed.job = &r.values;
  feed.progress = &r.events.sequential();
  ItemResult result = ItemResult::kDone;
  try {
    if (r.Live()) result = EncodeItem(feed, format, base + FormatExtension(format), &r.itemSource, outcome);
  } catch (...) {
    // The encoder failed (out of memory): the reader must have ended before
    // its thread object goes; the job's own guard reports the failure.
    r.ring->readerDone.store(1);
    reader.join();
    throw;
  }
  // The encoder is done with the ring: a reader still writing gives up, and
  // the read blocks are released only after the reader has ended.
  r.ring->readerDone.store(1);
  reader.join();
  return result;
}

// An encoded item of a job with several encoders: this thread reads the
// track into a free worker of the pool (the caller waited for one), whose
// encoder makes the file; its outcome comes from the pool when the encoder
// ends (`pending` is set then). The reader sends no percentages: the pool
// reports every item in work.
ItemResult RunPooledItem(CdRun& r, CdEncoderPool& pool, int item, const std::string& base, uint8_t format,
                         bool moreToRead, ItemOutcome& outcome, bool& pending) {
  if (format == kFormatMp3 && !HoldMp3Encoder(r)) {
    LogLine("%s.mp3 skipped: the MP3 encoder is not available", base.c_str());
    outcome.reason = "the MP3 encoder is not available";
    return ItemResult::kDone;
  }
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  const TrackSpan& span = r.req.trackSpans[static_cast<size_t>(item)];
  std::string why;
  CdEncoderPool::Worker* worker = pool.Begin(item, format, base + FormatExtension(format),
                                             static_cast<uint64_t>(span.lengthSectors) * kCdFrameBytes, why);
  if (worker == nullptr) {
    LogLine("track %d: %s", item, why.c_str());
    outcome.reason = why;
    return ItemResult::kAbort;
  }
  pending = true;
  ItemSource& source = pool.SourceOf(*worker);
  if (span.lengthSectors == 0) source.emptyReason = "the track holds no audio (0 frames)";
  CdJob job = r.cdJob;  // the caller's offset, checksums and lost runs
  job.span = &span;
  job.source = &source;
  job.readBlock = blocks.read.get();
  job.overlapBlock = blocks.overlap.get();
  job.drive = r.req.source;
  job.progressWnd = nullptr;
  job.values = &r.values;
  job.blocksSkipped = &r.blocksSkipped;
  job.progress = [](unsigned) {};
  pool.SetMoreToRead(moreToRead);
  CdAccess& cd = CurrentCdAccess();
  CdHandle handle = 0;
  // As in the reader thread: a failure while reading fails the item only.
  const char* failure = nullptr;
  try {
    handle = OpenDrive(job.drive, job.source);
    ReadTrack(handle, job, [&](const uint8_t* bytes, uint32_t length) { return pool.Put(*worker, bytes, length); });
  } catch (const std::bad_alloc&) {
    failure = "out of memory in the CD reader";
  } catch (const std::exception&) {
    failure = "the CD reader failed";
  }
  if (failure != nullptr) {
    source.failure.store(failure);
    LogLine("%s", failure);
  }
  cd.CloseCDHandle(handle);
  pool.EndOfItem(*worker);
  return ItemResult::kDone;
}

// Whether an item after index i (0-based) goes to an encoder.
bool EncodedItemAfter(const CdRun& r, int i, int items) {
  for (int k = i + 1; k < items; ++k) {
    if (Encoded(r.FormatAt(k))) return true;
  }
  return false;
}

ItemResult RunWavItem(CdRun& r, int item, const std::string& base, ItemOutcome& outcome) {
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  PrepareCdJob(r, item, blocks, item);
  r.cdJob.wavPath = base + ".wav";
  if (!r.Live()) {
    outcome.status = ItemStatus::kStopped;
    return ItemResult::kDone;
  }
  outcome = RipTrackToWav(nullptr, r.cdJob);
  return ItemResult::kDone;
}

// The test pass of test and copy: the track read once, into its checksums
// only (no file, no lost-frame count of the item). False when it was
// stopped or could not run.
bool ReadTestPass(CdRun& r, int item, uint32_t discEnd, TrackChecksums& sums) {
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return false;
  PrepareCdJob(r, item, blocks, item);
  CdJob pass = r.cdJob;
  pass.offsetSamples = r.settings().cdReadOffset;
  pass.discEndSector = discEnd;
  pass.source = nullptr;
  pass.lostRuns = nullptr;
  pass.checksums = &sums;
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = OpenDrive(pass.drive, nullptr);
  const bool walked = ReadTrack(handle, pass, [](const uint8_t*, uint32_t) { return true; });
  cd.CloseCDHandle(handle);
  return walked && r.Live();
}

// One track of a single-file rip appended to the whole-disc file as the disc
// holds it (44.1 kHz 16-bit stereo, so the sheet's sector positions hold).
// The outcome's path is filled when the file takes its name.
ItemOutcome RipTrackIntoDiscFile(CdRun& r, int item, const TrackSpan* span = nullptr, int progressItem = -1) {
  OutputFile& file = r.discFile;
  ItemOutcome outcome;
  outcome.target = file.finalPath();
  ReadBlocks blocks;
  if (file.failed() || !AllocateReadBlocks(blocks)) {
    outcome.reason = file.failed() ? file.error() : "out of memory for the CD read blocks";
    return outcome;
  }
  if (progressItem < 0) progressItem = item;
  PrepareCdJob(r, item, blocks, progressItem);
  if (span != nullptr) r.cdJob.span = span;
  if (!r.Live()) {
    outcome.status = ItemStatus::kStopped;
    return outcome;
  }
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = OpenDrive(r.cdJob.drive, r.cdJob.source);
  const uint64_t before = file.size();
  const bool walked =
      ReadTrack(handle, r.cdJob, [&file](const uint8_t* bytes, uint32_t length) { return file.Write(bytes, length); });
  cd.CloseCDHandle(handle);
  outcome.bytes = file.size() - before;
  const ItemSource& source = r.itemSource;
  if (file.failed()) {
    outcome.reason = file.error();
  } else if (!walked && !r.Live()) {
    outcome.status = ItemStatus::kStopped;
  } else if (source.lostUnits.load() != 0 || outcome.bytes == 0) {
    outcome.status = ItemStatus::kPartial;
    outcome.secondsLost = source.SecondsLost();
    outcome.reason = outcome.bytes == 0 && !source.emptyReason.empty() ? source.emptyReason : source.lossReason;
  } else {
    outcome.status = ItemStatus::kComplete;
  }
  r.events.Percent(progressItem, 100);
  return outcome;
}

void FillRecordSums(CdTrackRecord& record, const TrackChecksums& sums) {
  record.samples = sums.samples();
  record.peak = sums.peak();
  record.copyCrc = sums.copyCrc();
  record.copyCrcNonZero = sums.copyCrcNonZero();
  record.accurateRipV1 = sums.accurateRipV1();
  record.accurateRipV2 = sums.accurateRipV2();
}

// The hidden track before track 1 (sectors 0 up to its INDEX 01) ripped
// as "Track 00.wav", or into the whole-disc file ahead of track 1.
ItemOutcome RipHiddenTrack(CdRun& r, uint32_t sectors, CdTrackRecord& record) {
  const CdDiscRecord& disc = r.summary.disc;
  const TrackSpan span{0, sectors};
  record.item = 0;
  record.startSector = 0;
  record.sectors = sectors;
  TrackChecksums sums(static_cast<uint64_t>(sectors) * kSamplesPerSector, TrackPlace{});
  r.cdJob.offsetSamples = r.settings().cdReadOffset;
  r.cdJob.discEndSector = disc.leadOut;
  r.cdJob.checksums = &sums;
  r.cdJob.lostRuns = &record.lost;
  ItemOutcome outcome;
  const std::string base = ItemBasePath(r, 0);
  r.events.Started(0, r.singleFile ? r.discFile.finalPath() : base);
  if (r.singleFile) {
    outcome = RipTrackIntoDiscFile(r, 1, &span, 0);
  } else {
    ReadBlocks blocks;
    if (AllocateReadBlocks(blocks)) {
      PrepareCdJob(r, 1, blocks, 0);
      r.cdJob.span = &span;
      r.cdJob.wavPath = base + ".wav";
      outcome = RipTrackToWav(nullptr, r.cdJob);
    } else {
      outcome.reason = "out of memory for the CD read blocks";
    }
  }
  r.cdJob.span = nullptr;
  r.cdJob.checksums = nullptr;
  r.cdJob.lostRuns = nullptr;
  outcome.item = 0;
  if (outcome.target.empty()) outcome.target = base + ".wav";
  FillRecordSums(record, sums);
  return outcome;
}

// The name of the whole-disc file: "<album>.wav" of the first item that is
// ripped, "Tavik rip.wav" without one; a double quote becomes a single one.
std::string DiscFileName(const CdRun& r) {
  std::string album;
  for (int i = 0; i < std::min<int>(r.req.trackCount, kMaxItems); ++i) {
    if (r.FormatAt(i) == kFormatNone) continue;
    album = r.req.tags[static_cast<size_t>(i)].album;
    if (album == kDefaultAlbumTag) album.clear();
    break;
  }
  std::string name = RipLogFileName(album);
  name.replace(name.size() - 4, 4, ".wav");
  // The sheet names this file in double quotes, which it cannot escape.
  std::replace(name.begin(), name.end(), '"', '\'');
  const std::string& folder = r.folder;
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

constexpr WavFormat kCdWavFormat{44100, 2, 16};

// Gives the whole-disc file its header and its name; the items it holds
// get its path.
void FinishDiscFile(CdRun& r) {
  OutputFile& file = r.discFile;
  CdJobSummary& summary = r.summary;
  const uint64_t audio = file.size() - kWavHeaderSize;
  const auto header = BuildWavHeader(kCdWavFormat, static_cast<uint32_t>(std::min<uint64_t>(audio, UINT32_MAX - 36)));
  bool made = audio > 0 && file.WriteAt(0, header.data(), header.size());
  made = made && (r.req.replaceExisting ? file.Commit(true) : file.CommitToFreeName());
  if (!made) {
    if (audio > 0) LogLine("cannot write %s: %s", file.finalPath().c_str(), file.error().c_str());
    file.Discard();
  }
  for (ItemOutcome& o : summary.report.items) {
    if (!made && o.status != ItemStatus::kStopped) {
      o.status = ItemStatus::kFailed;
      if (o.reason.empty()) o.reason = file.error().empty() ? "the file holds no audio" : file.error();
    }
    if (made && (o.status == ItemStatus::kComplete || o.status == ItemStatus::kPartial)) {
      o.path = file.finalPath();
      o.target = file.finalPath();
    }
  }
  if (made) summary.discFilePath = file.finalPath();
}

// Sends ItemEnded for the entry `index` of the report, once.
void EndItem(CdRun& r, size_t index) {
  if (index >= r.endSent.size() || r.endSent[index]) return;
  r.endSent[index] = true;
  r.events.Ended(r.summary.report.items[index]);
}

// Two passes that read differently prove nothing: the file is not
// reported complete.
void Settle(CdRun& r, const CdTrackRecord& record, ItemOutcome& outcome) {
  if (record.tested && record.testCrc != record.copyCrc &&
      (outcome.status == ItemStatus::kComplete || outcome.status == ItemStatus::kPartial)) {
    outcome.status = ItemStatus::kPartial;
    outcome.reason = outcome.reason.empty() ? kTestAndCopyDiffer : outcome.reason + "; " + kTestAndCopyDiffer;
    LogLine("track %d: %s (test CRC %08X, copy CRC %08X)", record.item, kTestAndCopyDiffer, record.testCrc,
            record.copyCrc);
  }
  if (outcome.status == ItemStatus::kFailed || outcome.status == ItemStatus::kPartial) ++r.summary.itemsFailed;
}

void AddItem(CdRun& r, const CdTrackRecord& record, const ItemOutcome& outcome) {
  r.summary.tracks.push_back(record);
  r.summary.report.items.push_back(outcome);
  r.endSent.push_back(false);
}

// The start of the job: the output folder, the disc's table of contents,
// the whole-disc file of a single-file rip, and the hidden track before
// track 1 (looked for when track 1 is ripped, ripped when it holds sound,
// noted in the log either way).
void BeginRun(CdRun& r) {
  CdJobSummary& summary = r.summary;
  r.folder = r.req.outputFolder;
  r.haveFolder = CreateFolderWithParents(r.folder);
  if (!r.haveFolder) {
    LogLine("cannot create the output folder %s; nothing extracted", r.folder.c_str());
    summary.aborted = true;
    summary.report.abortReason = "cannot create the output folder " + r.folder;
    return;
  }
  summary.disc = ReadDiscRecord(r.req.source);

  // A single-file rip: every item, whatever its format, goes into one WAV.
  r.singleFile = r.settings().cdSingleFile;
  if (r.singleFile) {
    const auto provisional = BuildWavHeader(kCdWavFormat, 0);
    if (!r.discFile.Create(DiscFileName(r)) || !r.discFile.Write(provisional.data(), provisional.size())) {
      LogLine("cannot create %s: %s", r.discFile.finalPath().c_str(), r.discFile.error().c_str());
    }
  }

  if (summary.disc.tocRead && r.FormatAt(0) != kFormatNone && r.Live() && HiddenSectors(summary.disc) != 0) {
    summary.hidden = ScanHiddenTrack(r.req.source, summary.disc);
    if (summary.hidden.sound && r.Live()) {
      CdTrackRecord record;
      ++summary.itemsAttempted;
      const ItemOutcome outcome = RipHiddenTrack(r, summary.hidden.sectors, record);
      summary.hiddenRipped = outcome.status == ItemStatus::kComplete || outcome.status == ItemStatus::kPartial;
      if (outcome.status == ItemStatus::kFailed || outcome.status == ItemStatus::kPartial) ++summary.itemsFailed;
      AddItem(r, record, outcome);
      if (!r.singleFile) EndItem(r, r.summary.report.items.size() - 1);
    }
  }
}

enum class Next { kGoOn, kEnd };

// One item of the job (index i of the request's items): the test pass when
// asked for, then the copy into its file, its own encoder, or the pool.
// Outcomes of pooled items are settled once their encoders have ended
// (their entries go into `deferred`).
Next RunItem(CdRun& r, CdEncoderPool* pool, int i, int items, std::vector<size_t>& deferred) {
  CdJobSummary& summary = r.summary;
  const uint8_t format = r.FormatAt(i);
  if (format == kFormatNone) return Next::kGoOn;
  const bool encoded = Encoded(format);
  if (!encoded && format != kFormatWav && !r.singleFile) return Next::kGoOn;
  if (pool != nullptr && encoded && !pool->WaitForFreeWorker()) return Next::kEnd;
  const int item = i + 1;
  const std::string base = ItemBasePath(r, item);
  r.events.Started(item, base);

  CdTrackRecord record;
  record.item = item;
  const TrackSpan& span = r.req.trackSpans[static_cast<size_t>(item)];
  record.startSector = span.startLba;
  record.sectors = span.lengthSectors;
  const TrackPlace place = PlaceOf(summary.disc, item);
  const uint64_t samples = static_cast<uint64_t>(span.lengthSectors) * kSamplesPerSector;
  const uint32_t discEnd = summary.disc.tocRead ? summary.disc.leadOut : 0;
  if (r.settings().cdTestAndCopy && r.Live()) {
    TrackChecksums test(samples, place);
    if (ReadTestPass(r, item, discEnd, test)) {
      record.tested = true;
      record.testCrc = test.copyCrc();
    }
  }
  TrackChecksums sums(samples, place);
  r.cdJob.offsetSamples = r.settings().cdReadOffset;
  r.cdJob.discEndSector = discEnd;
  r.cdJob.checksums = &sums;
  r.cdJob.lostRuns = &record.lost;

  ItemResult result = ItemResult::kDone;
  ItemOutcome outcome;
  bool pending = false;
  ++summary.itemsAttempted;
  if (r.singleFile) {
    outcome = RipTrackIntoDiscFile(r, item);
  } else if (encoded && pool != nullptr) {
    result = RunPooledItem(r, *pool, item, base, format, EncodedItemAfter(r, i, items), outcome, pending);
  } else if (encoded) {
    result = RunEncodedItem(r, item, base, format, outcome);
  } else {
    result = RunWavItem(r, item, base, outcome);
  }
  outcome.item = item;
  if (outcome.target.empty()) outcome.target = base + FormatExtension(format);
  r.cdJob.checksums = nullptr;
  r.cdJob.lostRuns = nullptr;
  FillRecordSums(record, sums);
  if (pending) {
    deferred.push_back(summary.report.items.size());
  } else {
    Settle(r, record, outcome);
  }
  AddItem(r, record, outcome);
  if (!pending && !r.singleFile) EndItem(r, summary.report.items.size() - 1);
  if (result == ItemResult::kAbort) {
    summary.aborted = true;
    return Next::kEnd;
  }
  return Next::kGoOn;
}

// The pool's items, once every encoder has ended: their outcomes settled
// and their ItemEnded sent, in track order.
void SettlePool(CdRun& r, CdEncoderPool& pool, const std::vector<size_t>& deferred) {
  pool.Finish();
  const std::vector<ItemOutcome> ended = pool.TakeOutcomes();
  for (size_t index : deferred) {
    ItemOutcome& entry = r.summary.report.items[index];
    const auto it = std::find_if(ended.begin(), ended.end(), [&entry](const ItemOutcome& o) { return o.item == entry.item; });
    if (it != ended.end()) {
      const std::string target = entry.target;
      entry = *it;
      if (entry.target.empty()) entry.target = target;
      Settle(r, r.summary.tracks[index], entry);
    }
    EndItem(r, index);
  }
  if (pool.spills() != 0) LogLine("%d tracks went partly through spill files", pool.spills());
}

void RunItems(CdRun& r) {
  const int items = r.haveFolder ? std::min<int>(r.req.trackCount, kMaxItems) : 0;
  const int encoders = r.singleFile ? 1 : CdEncoderCount(r.settings());
  std::optional<CdEncoderPool> pool;
  if (encoders > 1) pool.emplace(encoders, r.live, r.events.pooled(), &r.values, r.ring->lockingMode.load() != 0);
  std::vector<size_t> deferred;
  for (int i = 0; i < items && r.Live(); ++i) {
    if (RunItem(r, pool ? &*pool : nullptr, i, items, deferred) == Next::kEnd) break;
  }
  if (pool) SettlePool(r, *pool, deferred);
}

// The end of the job: the whole-disc file, the tags written after the
// last item, the AccurateRip check, the log and the CUE sheet.
void EndRun(CdRun& r) {
  CdJobSummary& summary = r.summary;
  ReleaseMp3Encoder(r);
  r.cdJob = CdJob{};
  summary.blocksSkipped = r.blocksSkipped.load();
  summary.stopped = !r.Live();
  summary.report.stopped = summary.stopped;
  summary.report.aborted = summary.aborted;
  if (summary.aborted && summary.report.abortReason.empty()) summary.report.abortReason = "the job could not go on";
  if (r.singleFile) {
    FinishDiscFile(r);
    summary.itemsFailed = 0;
    for (const ItemOutcome& o : summary.report.items) {
      if (o.status == ItemStatus::kFailed || o.status == ItemStatus::kPartial) ++summary.itemsFailed;
    }
  }
  for (size_t i = 0; i < summary.report.items.size(); ++i) EndItem(r, i);
  FinishJobReplayGain(summary.report, &r.values);
  FinishJobCover(summary.report, &r.values);
  if (!r.haveFolder) return;
  CheckAccurateRip(summary, &r.values);
  WritePreEmphasisTags(summary, &r.values);
  if (r.settings().cdWriteLog && !summary.report.items.empty()) summary.logPath = WriteRipLog(r.folder, summary, &r.values);
  if (r.settings().cdWriteCue && !summary.report.items.empty()) summary.cuePath = WriteJobCue(r.folder, summary, &r.values);
  OpenFolderInFileManager(r.folder);
}

// The job on `sharedRing` and `sharedDone` when given (StartCdJob's job,
// whose front ends and tests look at them), else on its own.
CdJobSummary RunCdJobOn(const JobContext& ctx, RingBuffer* sharedRing, std::atomic<uint8_t>* sharedDone) {
  CdRun r(ctx, sharedRing, sharedDone);
  if (sharedRing == nullptr) r.ownRing.SetLockingMode(g_pcmRing.lockingMode.load() != 0);
  BeginRun(r);
  try {
    RunItems(r);
  } catch (...) {
    ReleaseMp3Encoder(r);
    throw;
  }
  EndRun(r);
  r.events.JobEnded(r.summary.report);
  return std::move(r.summary);
}

// StartCdJob's job: the request made from the shared values, g_jobRunning
// as its live flag, g_pcmRing as its ring, its events as messages to the
// progress window.
void RunSharedCdJob(WindowHandle progressWnd) {
  g_progressWnd = progressWnd;
  const JobRequest request = JobRequest::FromSharedState(JobKind::kCd);
  WindowObserver observer(progressWnd);
  const JobContext ctx{request, observer, std::stop_token{}, g_jobRunning};
  CdJobSummary summary = RunCdJobOn(ctx, &g_pcmRing, &g_encoderDone);
  {
    std::lock_guard lock(g_summaryMutex);
    g_summary = std::move(summary);
  }
  g_jobRunning = 0;
}

}  // namespace

CdJobSummary RunCdJob(const JobContext& ctx) { return RunCdJobOn(ctx, nullptr, nullptr); }

void CdJobThread(WindowHandle progressWnd) {
  g_jobRunning = 1;
  RunSharedCdJob(progressWnd);
}

void RunCdJobBody(WindowHandle progressWnd) { RunSharedCdJob(progressWnd); }

JobStart StartCdJob(WindowHandle progressWnd) {
  if (const JobStartResult claimed = ClaimJobSlot(JobKind::kCd); claimed != JobStartResult::kStarted) {
    return {claimed};
  }
  g_jobRunning = 1;
  try {
    std::thread([progressWnd] {
      ApplyJobThreadPriority();
      try {
        RunSharedCdJob(progressWnd);
      } catch (const std::exception& e) {
        // Out of memory inside the job: it ends as an aborted job instead of
        // taking the program down.
        LogLine("the CD job could not go on: %s", e.what());
        CdJobSummary summary;
        summary.aborted = summary.report.aborted = true;
        summary.report.abortReason = std::string("the job ran out of memory (") + e.what() + ")";
        {
          std::lock_guard lock(g_summaryMutex);
          g_summary = summary;
        }
        g_jobRunning = 0;
      }
      ReleaseJobSlot(JobKind::kCd);
    }).detach();
  } catch (const std::exception& e) {
    LogLine("cannot start the CD job: %s", e.what());
    g_jobRunning = 0;
    ReleaseJobSlot(JobKind::kCd);
    return {JobStartResult::kNoThread};
  }
  return {JobStartResult::kStarted};
}

bool CdJobActive() { return ActiveJobKind() == JobKind::kCd; }

CdJobSummary LastCdJobSummary() {
  std::lock_guard lock(g_summaryMutex);
  return g_summary;
}

void SetLastCdJobSummary(const CdJobSummary& summary) {
  std::lock_guard lock(g_summaryMutex);
  g_summary = summary;
}

}  // namespace tavik
