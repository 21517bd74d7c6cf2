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
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode/replay_gain.h"
#include "encode/item_file.h"
#include "encode/wav_writer.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_encoder_pool.h"
#include "pipeline/cd_wav_convert.h"
#include "pipeline/item_names.h"
#include "pipeline/pre_emphasis_tags.h"
#include "pipeline/hidden_track.h"
#include "pipeline/read_offset.h"
#include "pipeline/rip_cue.h"
#include "pipeline/rip_log.h"
#include "core/ring_buffer.h"
#include "platform/output_file.h"
#include "platform/system.h"

namespace tavik {

CdJob g_cdJob;

namespace {

std::atomic<uint32_t> g_blocksSkipped{0};
std::mutex g_summaryMutex;
CdJobSummary g_summary;

constexpr int kAttempts = 3;

// The item's base path: the name pattern's, with its folders made inside
// the output folder, or the default name where they cannot be.
std::string ItemBasePath(const std::string& folder, int item) {
  std::string why;
  const std::string base = ItemBasePathMakingFolders(folder, false, item, why);
  if (!why.empty()) LogLine("track %d: %s; the file is named %s", item, why.c_str(), base.c_str());
  return base;
}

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

// The track reading loop shared by the reader thread and RipTrackToWav.
// deliver(bytes, length) takes each block that was read; it returns false
// to end the loop. Returns true when the whole span was walked, false after
// a stop or a refusal.
template <typename Deliver>
bool ReadTrack(CdHandle handle, CdJob& job, Deliver&& deliver) {
  CdReadBlock& block = *job.readBlock;
  const OffsetRead plan =
      PlanOffsetRead(job.span->startLba, job.span->lengthSectors, job.offsetSamples, job.discEndSector);
  const uint32_t total = plan.sectors;
  uint32_t address = plan.firstSector;
  uint32_t remaining = total;
  uint32_t chunk = std::min(kCdReadFrames, block.capacity / kCdFrameBytes);
  uint32_t count = 0;
  LossLog losses(job.drive);
  auto lose = [&](uint32_t first, uint32_t frames) {
    if (job.source != nullptr) job.source->lostUnits.fetch_add(frames);
    if (job.lostRuns != nullptr) AddLostRun(*job.lostRuns, first, frames);
    // Without a handle every block fails; that was logged once already.
    if (handle != 0) losses.Add(first, frames);
  };
  // What belongs to the track goes into its checksums, in order, before its
  // consumer sees it: the bytes read, without those the read offset puts
  // outside the track, and zeros where the disc ends.
  auto pass = [&](const uint8_t* bytes, uint32_t length) {
    if (length == 0) return true;
    if (job.checksums != nullptr) job.checksums->Add(bytes, length);
    return deliver(bytes, length);
  };
  auto zeros = [&](uint64_t count) {
    static const uint8_t kZeros[kCdFrameBytes] = {};
    for (; count > 0; count -= std::min<uint64_t>(count, sizeof kZeros)) {
      if (!pass(kZeros, static_cast<uint32_t>(std::min<uint64_t>(count, sizeof kZeros)))) return false;
    }
    return true;
  };
  uint64_t skip = plan.skipBytes;
  uint64_t keep = plan.keepBytes;
  auto take = [&](const uint8_t* bytes, uint32_t length) {
    const uint32_t skipped = static_cast<uint32_t>(std::min<uint64_t>(skip, length));
    skip -= skipped;
    const uint32_t kept = static_cast<uint32_t>(std::min<uint64_t>(keep, length - skipped));
    keep -= kept;
    return pass(bytes + skipped, kept);
  };
  if (!zeros(plan.frontZeroBytes)) return false;
  if (chunk == 0) return remaining == 0 && zeros(plan.backZeroBytes);
  while (remaining != 0) {
    if (g_jobRunning.load() == 0) return false;
    if (count % kCdBlocksPerProgress == 0) {
      const uint64_t percent = static_cast<uint64_t>(total - remaining) * 100 / total;
      SendProgressPercent(job.progressWnd, percent);
    }
    ++count;
    if (remaining < chunk) chunk = remaining;
    SetRead(block, address, chunk);
    if (ReadCdBlock(handle, block, *job.overlapBlock) == kCdOk && DeliveredBytesInside(block)) {
      losses.Flush();
      if (!take(block.data + block.dataOffset, block.dataLength)) return false;
    } else {
      g_blocksSkipped.fetch_add(1);
      if (handle == 0 || chunk == 1) {
        lose(address, chunk);
      } else {
        // Keep every frame of the block that still reads on its own.
        for (uint32_t f = 0; f < chunk; ++f) {
          if (g_jobRunning.load() == 0) return false;
          SetRead(block, address + f, 1);
          if (ReadCdBlock(handle, block, *job.overlapBlock) == kCdOk && DeliveredBytesInside(block)) {
            losses.Flush();
            if (!take(block.data + block.dataOffset, block.dataLength)) return false;
          } else {
            lose(address + f, 1);
          }
        }
      }
    }
    address += chunk;
    remaining -= chunk;
  }
  return zeros(plan.backZeroBytes);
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

enum class ItemResult { kDone, kAbort };

ItemSource g_cdItemSource;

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

void PrepareCdJob(int item, ReadBlocks& blocks, WindowHandle progressWnd) {
  g_cdJob.span = &g_trackSpans[static_cast<size_t>(item)];
  g_cdItemSource.Reset(75, "unreadable frames");
  if (g_cdJob.span->lengthSectors == 0) g_cdItemSource.emptyReason = "the track holds no audio (0 frames)";
  g_cdJob.source = &g_cdItemSource;
  g_cdJob.readBlock = blocks.read.get();
  g_cdJob.overlapBlock = blocks.overlap.get();
  g_cdJob.drive = g_drivePath;
  g_cdJob.progressWnd = progressWnd;
}

// An MP3 or Ogg item: a reader thread fills g_pcmRing while this thread runs
// the encoder.
ItemResult RunEncodedItem(int item, const std::string& base, uint8_t format, WindowHandle progressWnd,
                          ItemOutcome& outcome) {
  const bool mp3 = format == kFormatMp3;
  if (mp3 && !Mp3EncoderLoaded() && !LoadMp3Encoder()) {
    UnloadMp3Encoder();
    LogLine("%s.mp3 skipped: the MP3 encoder is not available", base.c_str());
    outcome.reason = "the MP3 encoder is not available";
    return ItemResult::kDone;
  }
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  if (g_pcmRing.storage == nullptr && !g_pcmRing.Allocate(kRingMebibytes)) return ItemResult::kAbort;
  PrepareCdJob(item, blocks, progressWnd);
  if (mp3) {
    g_mp3Job.path = base + ".mp3";
    g_mp3Job.source = &g_cdItemSource;
  } else if (format == kFormatFlac) {
    g_flacJob.path = base + ".flac";
    g_flacJob.source = &g_cdItemSource;
  } else if (format == kFormatOpus) {
    g_opusJob.path = base + ".opus";
    g_opusJob.source = &g_cdItemSource;
  } else {
    g_oggJob.path = base + ".ogg";
    g_oggJob.source = &g_cdItemSource;
  }
  outcome.status = ItemStatus::kStopped;  // unless the encoder runs

  // The ring is reset here, before the reader starts, so that the encoder
  // never sees the previous item's flags.
  g_pcmRing.Reset();
  std::thread reader;
  try {
    reader = std::thread(CdReaderThread, &g_cdJob);
  } catch (const std::exception& e) {
    LogLine("cannot start the CD reader: %s", e.what());
    // The item failed for want of a thread; the user stopped nothing.
    outcome.status = ItemStatus::kFailed;
    outcome.reason = std::string("cannot start the CD reader: ") + e.what();
    return ItemResult::kAbort;
  }

  ItemResult result = ItemResult::kDone;
  try {
    if (g_jobRunning.load() != 0) {
      if (mp3) {
        EncodeMp3(progressWnd, g_mp3Job);
        outcome = g_mp3Job.outcome;
      } else if (format == kFormatFlac) {
        EncodeFlac(progressWnd, g_flacJob);
        outcome = g_flacJob.outcome;
      } else if (format == kFormatOpus) {
        EncodeOpus(progressWnd, g_opusJob);
        outcome = g_opusJob.outcome;
      } else if (AllocateOggWorkBlock(g_oggJob)) {
        EncodeOgg(progressWnd, g_oggJob);  // releases the work block
        outcome = g_oggJob.outcome;
      } else {
        LogLine("out of memory for the Ogg encoder");
        outcome.status = ItemStatus::kFailed;
        outcome.reason = "out of memory for the Ogg encoder";
        result = ItemResult::kAbort;
      }
    }
  } catch (...) {
    // The encoder failed (out of memory): the reader must have ended before
    // its thread object goes; the job's own guard reports the failure.
    g_pcmRing.readerDone.store(1);
    reader.join();
    throw;
  }
  // The encoder is done with the ring: a reader still writing gives up, and
  // the read blocks are released only after the reader has ended.
  g_pcmRing.readerDone.store(1);
  reader.join();
  return result;
}

// An encoded item of a job with several encoders: this thread reads the
// track into a free worker of the pool (the caller waited for one), whose
// encoder makes the file; its outcome comes from the pool when the encoder
// ends (`pending` is set then). The reader sends no percentages: the pool
// reports every item in work.
ItemResult RunPooledItem(CdEncoderPool& pool, int item, const std::string& base, uint8_t format,
                         bool moreToRead, ItemOutcome& outcome, bool& pending) {
  if (format == kFormatMp3 && !Mp3EncoderLoaded() && !LoadMp3Encoder()) {
    UnloadMp3Encoder();
    LogLine("%s.mp3 skipped: the MP3 encoder is not available", base.c_str());
    outcome.reason = "the MP3 encoder is not available";
    return ItemResult::kDone;
  }
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  const TrackSpan& span = g_trackSpans[static_cast<size_t>(item)];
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
  CdJob job = g_cdJob;  // the caller's offset, checksums and lost runs
  job.span = &span;
  job.source = &source;
  job.readBlock = blocks.read.get();
  job.overlapBlock = blocks.overlap.get();
  job.drive = g_drivePath;
  job.progressWnd = nullptr;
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
bool EncodedItemAfter(int i, int items) {
  for (int k = i + 1; k < items; ++k) {
    const uint8_t f = g_itemFormat[static_cast<size_t>(k)];
    if (f == kFormatMp3 || f == kFormatOgg || f == kFormatFlac || f == kFormatOpus) return true;
  }
  return false;
}

ItemResult RunWavItem(int item, const std::string& base, WindowHandle progressWnd, ItemOutcome& outcome) {
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return ItemResult::kAbort;
  PrepareCdJob(item, blocks, progressWnd);
  g_cdJob.wavPath = base + ".wav";
  if (g_jobRunning.load() == 0) {
    outcome.status = ItemStatus::kStopped;
    return ItemResult::kDone;
  }
  outcome = RipTrackToWav(progressWnd, g_cdJob);
  return ItemResult::kDone;
}

// The test pass of test and copy: the track read once, into its checksums
// only (no file, no lost-frame count of the item). False when it was
// stopped or could not run.
bool ReadTestPass(int item, WindowHandle progressWnd, uint32_t discEnd, TrackChecksums& sums) {
  ReadBlocks blocks;
  if (!AllocateReadBlocks(blocks)) return false;
  PrepareCdJob(item, blocks, progressWnd);
  CdJob pass = g_cdJob;
  pass.offsetSamples = g_settings.cdReadOffset;
  pass.discEndSector = discEnd;
  pass.source = nullptr;
  pass.lostRuns = nullptr;
  pass.checksums = &sums;
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = OpenDrive(pass.drive, nullptr);
  const bool walked = ReadTrack(handle, pass, [](const uint8_t*, uint32_t) { return true; });
  cd.CloseCDHandle(handle);
  return walked && g_jobRunning.load() != 0;
}

// One track of a single-file rip appended to the whole-disc file as the disc
// holds it (44.1 kHz 16-bit stereo, so the sheet's sector positions hold).
// The outcome's path is filled when the file takes its name.
ItemOutcome RipTrackIntoDiscFile(int item, WindowHandle progressWnd, OutputFile& file,
                                 const TrackSpan* span = nullptr) {
  ItemOutcome outcome;
  outcome.target = file.finalPath();
  ReadBlocks blocks;
  if (file.failed() || !AllocateReadBlocks(blocks)) {
    outcome.reason = file.failed() ? file.error() : "out of memory for the CD read blocks";
    return outcome;
  }
  PrepareCdJob(item, blocks, progressWnd);
  if (span != nullptr) g_cdJob.span = span;
  if (g_jobRunning.load() == 0) {
    outcome.status = ItemStatus::kStopped;
    return outcome;
  }
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = OpenDrive(g_cdJob.drive, g_cdJob.source);
  const uint64_t before = file.size();
  const bool walked =
      ReadTrack(handle, g_cdJob, [&file](const uint8_t* bytes, uint32_t length) { return file.Write(bytes, length); });
  cd.CloseCDHandle(handle);
  outcome.bytes = file.size() - before;
  if (file.failed()) {
    outcome.reason = file.error();
  } else if (!walked && g_jobRunning.load() == 0) {
    outcome.status = ItemStatus::kStopped;
  } else if (g_cdItemSource.lostUnits.load() != 0 || outcome.bytes == 0) {
    outcome.status = ItemStatus::kPartial;
    outcome.secondsLost = g_cdItemSource.SecondsLost();
    outcome.reason = outcome.bytes == 0 && !g_cdItemSource.emptyReason.empty() ? g_cdItemSource.emptyReason
                                                                               : g_cdItemSource.lossReason;
  } else {
    outcome.status = ItemStatus::kComplete;
  }
  SendProgressPercent(progressWnd, 100);
  return outcome;
}

// The hidden track before track 1 (sectors 0 up to its INDEX 01) ripped
// as "Track 00.wav", or into the whole-disc file ahead of track 1.
ItemOutcome RipHiddenTrack(const std::string& folder, const CdDiscRecord& disc, uint32_t sectors,
                           OutputFile* discFile, WindowHandle progressWnd, CdTrackRecord& record) {
  const TrackSpan span{0, sectors};
  record.item = 0;
  record.startSector = 0;
  record.sectors = sectors;
  TrackChecksums sums(static_cast<uint64_t>(sectors) * kSamplesPerSector, TrackPlace{});
  g_cdJob.offsetSamples = g_settings.cdReadOffset;
  g_cdJob.discEndSector = disc.leadOut;
  g_cdJob.checksums = &sums;
  g_cdJob.lostRuns = &record.lost;
  ItemOutcome outcome;
  const std::string base = ItemBasePath(folder, 0);
  if (discFile != nullptr) {
    outcome = RipTrackIntoDiscFile(1, progressWnd, *discFile, &span);
  } else {
    ReadBlocks blocks;
    if (AllocateReadBlocks(blocks)) {
      PrepareCdJob(1, blocks, progressWnd);
      g_cdJob.span = &span;
      g_cdJob.wavPath = base + ".wav";
      outcome = RipTrackToWav(progressWnd, g_cdJob);
    } else {
      outcome.reason = "out of memory for the CD read blocks";
    }
  }
  g_cdJob.span = nullptr;
  g_cdJob.checksums = nullptr;
  g_cdJob.lostRuns = nullptr;
  outcome.item = 0;
  if (outcome.target.empty()) outcome.target = base + ".wav";
  record.samples = sums.samples();
  record.peak = sums.peak();
  record.copyCrc = sums.copyCrc();
  record.copyCrcNonZero = sums.copyCrcNonZero();
  record.accurateRipV1 = sums.accurateRipV1();
  record.accurateRipV2 = sums.accurateRipV2();
  return outcome;
}

// The name of the whole-disc file: "<album>.wav" of the first item that is
// ripped, "Tavik rip.wav" without one; a double quote becomes a single one.
std::string DiscFileName(const std::string& folder) {
  std::string album;
  for (int i = 0; i < std::min<int>(g_trackCount, kMaxItems); ++i) {
    if (g_itemFormat[static_cast<size_t>(i)] == kFormatNone) continue;
    album = g_itemTags[static_cast<size_t>(i)].album;
    if (album == kDefaultAlbumTag) album.clear();
    break;
  }
  std::string name = RipLogFileName(album);
  name.replace(name.size() - 4, 4, ".wav");
  // The sheet names this file in double quotes, which it cannot escape.
  std::replace(name.begin(), name.end(), '"', '\'');
  return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

constexpr WavFormat kCdWavFormat{44100, 2, 16};

// Gives the whole-disc file its header and its name; the items it holds
// get its path.
void FinishDiscFile(OutputFile& file, CdJobSummary& summary) {
  const uint64_t audio = file.size() - kWavHeaderSize;
  const auto header = BuildWavHeader(kCdWavFormat, static_cast<uint32_t>(std::min<uint64_t>(audio, UINT32_MAX - 36)));
  bool made = audio > 0 && file.WriteAt(0, header.data(), header.size());
  made = made && (ReplaceExistingFiles() ? file.Commit(true) : file.CommitToFreeName());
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

}  // namespace

int ReadCdBlock(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap) {
  CdAccess& cd = CurrentCdAccess();
  int result = kCdError;
  switch (g_settings.cdJitterMode) {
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
    const bool complete = ReadTrack(handle, *job, [](const uint8_t* bytes, uint32_t length) {
      // Once the encoder has gone nobody takes the bytes: stop reading.
      if (g_pcmRing.readerDone.load() != 0) return false;
      return g_pcmRing.Write(bytes, length);
    });
    if (complete) {
      // Give the encoder time before the end of the stream; a stop or an
      // encoder that has gone cuts the pause short.
      for (int waited = 0; waited < kCdReaderEndPauseMs; waited += 16) {
        if (g_jobRunning.load() == 0 || g_pcmRing.readerDone.load() != 0) break;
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
  g_pcmRing.endOfStream.store(1);
  cd.CloseCDHandle(handle);
}

ItemOutcome RipTrackToWav(WindowHandle progressWnd, CdJob& job) {
  CdAudioConverter converter;
  if (!converter.Open(WavFormatFromSettings())) {
    ItemOutcome o;
    o.reason = "the WAV format cannot be produced";
    return o;
  }
  OutputFile file;
  if (!file.Create(job.wavPath)) return CreateFailedOutcome(file);
  // A provisional header first; it is rewritten in place at the end.
  const auto provisional = BuildWavHeader(WavFormatFromSettings(), 0);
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
  WriteWavHeader(file, dataSize);
  ItemFileEnd end;
  end.audioBytes = total;
  end.stopped = !walked && !file.failed() && g_jobRunning.load() == 0;
  end.source = job.source;
  ItemOutcome outcome = FinishItemFile(file, end);
  if (outcome.status != ItemStatus::kFailed && !outcome.path.empty()) SendProgressPercent(progressWnd, 100);
  return outcome;
}

namespace {

// The job without setting g_jobRunning: StartCdJob has set it before the
// thread started, so a stop that comes early is not lost.
void RunCdJob(WindowHandle progressWnd) {
  g_progressWnd = progressWnd;
  g_blocksSkipped = 0;
  CdJobSummary summary;
  ResetItemLoudness();

  const std::string folder = g_outputFolder;
  const bool haveFolder = CreateFolderWithParents(folder);
  if (!haveFolder) {
    LogLine("cannot create the output folder %s; nothing extracted", folder.c_str());
    summary.aborted = true;
    summary.report.abortReason = "cannot create the output folder " + folder;
  }

  if (haveFolder) summary.disc = ReadDiscRecord(g_drivePath);

  // A single-file rip: every item, whatever its format, goes into one WAV.
  OutputFile discFile;
  const bool singleFile = haveFolder && g_settings.cdSingleFile;
  if (singleFile) {
    const auto provisional = BuildWavHeader(kCdWavFormat, 0);
    if (!discFile.Create(DiscFileName(folder)) || !discFile.Write(provisional.data(), provisional.size())) {
      LogLine("cannot create %s: %s", discFile.finalPath().c_str(), discFile.error().c_str());
    }
  }

  // A hidden track before track 1 goes with track 1: looked for when track 1
  // is ripped, ripped when it holds sound, noted in the log either way.
  if (haveFolder && summary.disc.tocRead && g_itemFormat[0] != kFormatNone && g_jobRunning.load() != 0 &&
      HiddenSectors(summary.disc) != 0) {
    summary.hidden = ScanHiddenTrack(g_drivePath, summary.disc);
    if (summary.hidden.sound && g_jobRunning.load() != 0) {
      CdTrackRecord record;
      ++summary.itemsAttempted;
      ItemOutcome outcome = RipHiddenTrack(folder, summary.disc, summary.hidden.sectors,
                                           singleFile ? &discFile : nullptr, progressWnd, record);
      summary.hiddenRipped = outcome.status == ItemStatus::kComplete || outcome.status == ItemStatus::kPartial;
      if (outcome.status == ItemStatus::kFailed || outcome.status == ItemStatus::kPartial) ++summary.itemsFailed;
      summary.tracks.push_back(record);
      summary.report.items.push_back(outcome);
    }
  }

  // Two passes that read differently prove nothing: the file is not
  // reported complete.
  auto settle = [&summary](const CdTrackRecord& record, ItemOutcome& outcome) {
    if (record.tested && record.testCrc != record.copyCrc &&
        (outcome.status == ItemStatus::kComplete || outcome.status == ItemStatus::kPartial)) {
      outcome.status = ItemStatus::kPartial;
      outcome.reason = outcome.reason.empty() ? kTestAndCopyDiffer : outcome.reason + "; " + kTestAndCopyDiffer;
      LogLine("track %d: %s (test CRC %08X, copy CRC %08X)", record.item, kTestAndCopyDiffer, record.testCrc,
              record.copyCrc);
    }
    if (outcome.status == ItemStatus::kFailed || outcome.status == ItemStatus::kPartial) ++summary.itemsFailed;
  };

  // With several encoders the encoded items go to the pool; their outcomes
  // are settled once their encoders have ended (entries in `deferred`).
  const int items = haveFolder ? std::min<int>(g_trackCount, kMaxItems) : 0;
  const int encoders = singleFile ? 1 : CdEncoderCount(g_settings);
  std::optional<CdEncoderPool> pool;
  if (encoders > 1) pool.emplace(encoders, progressWnd);
  std::vector<size_t> deferred;
  for (int i = 0; i < items; ++i) {
    if (g_jobRunning.load() == 0) break;
    const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
    if (format == kFormatNone) continue;
    const bool encoded = format == kFormatMp3 || format == kFormatOgg || format == kFormatFlac || format == kFormatOpus;
    if (pool && encoded && !pool->WaitForFreeWorker()) break;
    const int item = i + 1;
    const std::string base = ItemBasePath(folder, item);
    SendProgressAnnouncement(progressWnd, item, base.c_str());
    g_currentItem = static_cast<uint8_t>(item);

    CdTrackRecord record;
    record.item = item;
    const TrackSpan& span = g_trackSpans[static_cast<size_t>(item)];
    record.startSector = span.startLba;
    record.sectors = span.lengthSectors;
    const TrackPlace place = PlaceOf(summary.disc, item);
    const uint64_t samples = static_cast<uint64_t>(span.lengthSectors) * kSamplesPerSector;
    if (g_settings.cdTestAndCopy && g_jobRunning.load() != 0) {
      TrackChecksums test(samples, place);
      if (ReadTestPass(item, progressWnd, summary.disc.tocRead ? summary.disc.leadOut : 0, test)) {
        record.tested = true;
        record.testCrc = test.copyCrc();
      }
    }
    TrackChecksums sums(samples, place);
    g_cdJob.offsetSamples = g_settings.cdReadOffset;
    g_cdJob.discEndSector = summary.disc.tocRead ? summary.disc.leadOut : 0;
    g_cdJob.checksums = &sums;
    g_cdJob.lostRuns = &record.lost;

    ItemResult result = ItemResult::kDone;
    ItemOutcome outcome;
    bool pending = false;
    if (singleFile) {
      ++summary.itemsAttempted;
      outcome = RipTrackIntoDiscFile(item, progressWnd, discFile);
    } else if (encoded && pool) {
      ++summary.itemsAttempted;
      result = RunPooledItem(*pool, item, base, format, EncodedItemAfter(i, items), outcome, pending);
    } else if (encoded) {
      ++summary.itemsAttempted;
      result = RunEncodedItem(item, base, format, progressWnd, outcome);
    } else if (format == kFormatWav) {
      ++summary.itemsAttempted;
      result = RunWavItem(item, base, progressWnd, outcome);
    } else {
      continue;
    }
    outcome.item = item;
    if (outcome.target.empty()) {
      outcome.target = base + FormatExtension(format);
    }
    g_cdJob.checksums = nullptr;
    g_cdJob.lostRuns = nullptr;
    record.samples = sums.samples();
    record.peak = sums.peak();
    record.copyCrc = sums.copyCrc();
    record.copyCrcNonZero = sums.copyCrcNonZero();
    record.accurateRipV1 = sums.accurateRipV1();
    record.accurateRipV2 = sums.accurateRipV2();
    if (pending) {
      deferred.push_back(summary.report.items.size());
    } else {
      settle(record, outcome);
    }
    summary.tracks.push_back(record);
    summary.report.items.push_back(outcome);
    if (result == ItemResult::kAbort) {
      summary.aborted = true;
      break;
    }
  }
  if (pool) {
    pool->Finish();
    for (ItemOutcome& ended : pool->TakeOutcomes()) {
      for (size_t index : deferred) {
        ItemOutcome& entry = summary.report.items[index];
        if (entry.item != ended.item) continue;
        const std::string target = entry.target;
        entry = ended;
        if (entry.target.empty()) entry.target = target;
        settle(summary.tracks[index], entry);
        break;
      }
    }
    if (pool->spills() != 0) LogLine("%d tracks went partly through spill files", pool->spills());
    pool.reset();
  }

  UnloadMp3Encoder();
  g_cdJob = CdJob{};
  g_mp3Job.source = nullptr;
  g_oggJob.source = nullptr;
  g_flacJob.source = nullptr;
  g_opusJob.source = nullptr;
  summary.blocksSkipped = g_blocksSkipped.load();
  summary.stopped = g_jobRunning.load() == 0;
  summary.report.stopped = summary.stopped;
  summary.report.aborted = summary.aborted;
  if (summary.aborted && summary.report.abortReason.empty()) summary.report.abortReason = "the job could not go on";
  if (singleFile) {
    FinishDiscFile(discFile, summary);
    summary.itemsFailed = 0;
    for (const ItemOutcome& o : summary.report.items) {
      if (o.status == ItemStatus::kFailed || o.status == ItemStatus::kPartial) ++summary.itemsFailed;
    }
  }
  FinishJobReplayGain(summary.report);
  FinishJobCover(summary.report);
  if (haveFolder) CheckAccurateRip(summary);
  if (haveFolder) WritePreEmphasisTags(summary);
  if (haveFolder && g_settings.cdWriteLog && !summary.report.items.empty()) {
    summary.logPath = WriteRipLog(folder, summary);
  }
  if (haveFolder && g_settings.cdWriteCue && !summary.report.items.empty()) {
    summary.cuePath = WriteJobCue(folder, summary);
  }

  if (haveFolder) OpenFolderInFileManager(folder);
  {
    std::lock_guard lock(g_summaryMutex);
    g_summary = summary;
  }
  g_jobRunning = 0;
}

}  // namespace

void CdJobThread(WindowHandle progressWnd) {
  g_jobRunning = 1;
  RunCdJob(progressWnd);
}

void RunCdJobBody(WindowHandle progressWnd) { RunCdJob(progressWnd); }

JobStart StartCdJob(WindowHandle progressWnd) {
  if (const JobStartResult claimed = ClaimJobSlot(JobKind::kCd); claimed != JobStartResult::kStarted) {
    return {claimed};
  }
  g_jobRunning = 1;
  try {
    std::thread([progressWnd] {
      ApplyJobThreadPriority();
      try {
        RunCdJob(progressWnd);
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

}  // namespace tavik
