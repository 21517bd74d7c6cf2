// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/dvd_job.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "core/log.h"
#include "core/progress_message.h"
#include "core/state.h"
#include "dvd/ac3_decoder.h"
#include "dvd/clip_decode.h"
#include "dvd/clip_output.h"
#include "dvd/clip_streams.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "pipeline/item_names.h"
#include "encode/cover_file.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode/replay_gain.h"
#include "pipeline/item_names.h"
#include "core/ring_buffer.h"
#include "pipeline/item_names.h"
#include "platform/system.h"

namespace tavik {

namespace {

std::atomic<DiscFiles*> g_testFiles{nullptr};
std::mutex g_summaryMutex;
DvdJobSummary g_summary;

constexpr int kPollMs = 10;

// The clip's base path: the name pattern's, with its folders made inside
// the output folder, or the default name where they cannot be.
std::string ClipBasePath(const std::string& folder, int clip) {
  std::string why;
  const std::string base = ItemBasePathMakingFolders(folder, true, clip, why);
  if (!why.empty()) LogLine("clip %d: %s; the file is named %s", clip, why.c_str(), base.c_str());
  return base;
}

// The open video object file of a clip and the position in it.
class VobCursor {
 public:
  VobCursor(DiscFiles& files, unsigned titleSet, unsigned nextFile)
      : files_(files), titleSet_(titleSet), nextFile_(nextFile) {}

  // Opens file number nextFile (and counts it on); position 0.
  bool OpenNext() {
    file_.reset();
    length_ = 0;
    position_ = 0;
    if (nextFile_ < 1 || nextFile_ > kMaxVobFileNumber) return false;
    const std::string name = TitleSetVobName(titleSet_, nextFile_++);
    file_ = files_.Open(name);
    if (!file_) return false;
    length_ = file_->Size();
    return true;
  }

  // One sector at the position; a short read means the file is exhausted
  // and the sector comes from the start of the next file. False when there
  // is no further sector (no next file, or a read error).
  bool ReadSector(uint8_t* dst) {
    int64_t n = file_ ? file_->ReadAt(position_, dst, kDvdSectorSize) : -1;
    if (n == static_cast<int64_t>(kDvdSectorSize)) {
      position_ += kDvdSectorSize;
      return true;
    }
    if (n < 0) {
      LogLine("dvd: cannot read %s at byte %llu", Name().c_str(), static_cast<unsigned long long>(position_));
      return false;
    }
    if (!OpenNext()) return false;
    n = file_->ReadAt(0, dst, kDvdSectorSize);
    if (n != static_cast<int64_t>(kDvdSectorSize)) {
      if (n < 0) LogLine("dvd: cannot read %s at byte 0", Name().c_str());
      return false;
    }
    position_ = kDvdSectorSize;
    return true;
  }

  // Moves the position by `bytes` (the gap between two runs); a target past
  // the open file's end lies in the following file(s).
  bool Skip(int64_t bytes) {
    if (bytes < 0 && static_cast<uint64_t>(-bytes) > position_) {
      LogLine("dvd: a sector run of %s steps back before the file's start; reading ends", Name().c_str());
      return false;
    }
    uint64_t target = position_ + static_cast<uint64_t>(bytes);  // wraps back for a negative step
    while (target > length_) {
      const uint64_t closed = length_;
      if (!OpenNext()) return false;
      target -= closed;
    }
    position_ = target;
    return true;
  }

  void SeekTo(uint64_t offset) { position_ = offset; }
  void Close() { file_.reset(); }
  std::string Name() const { return TitleSetVobName(titleSet_, nextFile_ > 1 ? nextFile_ - 1 : 1); }

 private:
  DiscFiles& files_;
  unsigned titleSet_;
  unsigned nextFile_;
  std::unique_ptr<DiscFile> file_;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
};

}  // namespace

bool LocateDvdSector(DiscFiles& files, unsigned titleSet, uint32_t firstSector, DvdClipStart* out) {
  uint64_t p = static_cast<uint64_t>(firstSector) * kDvdSectorSize;
  uint64_t before = 0;
  for (unsigned f = 1; f <= kMaxVobFileNumber; ++f) {
    uint64_t size = 0;
    if (!files.FileSize(TitleSetVobName(titleSet, f), &size)) return false;
    if (p < size) {
      out->fileNumber = f;
      out->sectorsBefore = before;
      return true;
    }
    before += size / kDvdSectorSize;
    p -= size;
  }
  return false;
}

DvdReadEnd ReadDvdClipSectors(DiscFiles& files, unsigned titleSet, const SectorRun* run,
                              const DvdClipStart& start, uint32_t span, WindowHandle progressWnd,
                              const std::function<bool(const uint8_t* sector)>& sink) {
  if (run == nullptr || span == 0) return DvdReadEnd::kDataEnded;
  VobCursor cursor(files, titleSet, start.fileNumber);
  if (!cursor.OpenNext()) {
    LogLine("dvd: cannot open %s", TitleSetVobName(titleSet, start.fileNumber).c_str());
    return DvdReadEnd::kReadFailed;
  }
  const uint64_t first = run->firstSector;
  if (first < start.sectorsBefore) return DvdReadEnd::kReadFailed;
  cursor.SeekTo((first - start.sectorsBefore) * kDvdSectorSize);

  uint8_t sector[kDvdSectorSize];
  uint64_t written = 0;  // sectors written from the current run
  int64_t lastPercent = -1;
  for (;;) {
    if (g_jobRunning.load() == 0) return DvdReadEnd::kStopped;
    const uint64_t percent = 10 + static_cast<uint64_t>(g_decodedSeconds.load()) * 90 / span;
    if (percent > 100) return DvdReadEnd::kEndMark;
    // The dialog ignores repeats: only changes are sent.
    if (static_cast<int64_t>(percent) != lastPercent) {
      SendProgressPercent(progressWnd, percent);
      lastPercent = static_cast<int64_t>(percent);
    }
    if (!cursor.ReadSector(sector)) {
      LogLine("dvd: the video object files of title set %u end before the title's sectors do", titleSet);
      return DvdReadEnd::kReadFailed;
    }
    if (!sink(sector)) return g_jobRunning.load() == 0 ? DvdReadEnd::kStopped : DvdReadEnd::kDataEnded;

    ++written;
    if (written >= static_cast<uint64_t>(run->lastSector) - run->firstSector + 1) {
      const SectorRun* next = run->next;
      if (next == nullptr) return DvdReadEnd::kDataEnded;
      const int64_t gap = (static_cast<int64_t>(next->firstSector) - run->lastSector - 1) * kDvdSectorSize;
      run = next;
      written = 0;
      if (gap != 0 && !cursor.Skip(gap)) {
        LogLine("dvd: the video object files of title set %u end before the title's sectors do", titleSet);
        return DvdReadEnd::kReadFailed;
      }
    }
    if (g_decodedSeconds.load() >= span) return DvdReadEnd::kEndMark;
  }
}

namespace {

// The text a thread's failure gives its clip. Nothing may leave a thread:
// out of memory there is the clip's failure, not the end of the program.
const char* FailureText(const char* outOfMemory, const char* other) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return outOfMemory;
  } catch (...) {
    return other;
  }
}

void LogQuietly(const char* text) {
  try {
    LogLine("dvd: %s", text);
  } catch (...) {
  }
}

}  // namespace

void DvdDecoderThread(std::string basePath) {
  ApplyJobThreadPriority();
  const std::string outPath = basePath + (ClipCopyFormat() != 0 ? FormatExtension(ClipCopyFormat())
                                          : ClipWritesFlac()     ? FormatExtension(kFormatFlac)
                                                                 : ".wav");
  try {
    DecodeClip(outPath);
    return;
  } catch (...) {
    const char* failure = FailureText("out of memory in the DVD decoder", "the DVD decoder failed");
    if (ItemSource* source = ClipSource(); source != nullptr) source->failure.store(failure);
    LogQuietly(failure);
  }
  // A WAV clip's file already begun is ended (and removed, the clip having
  // failed); the job and the encoder are told the decoder is done.
  try {
    if (ClipOutputTried()) CloseClipOutput(outPath);
  } catch (...) {
  }
  g_sectorRing.readerDone.store(1);
  g_decoderDone.store(1);
}

void DvdMp3EncoderThread() {
  ApplyJobThreadPriority();
  try {
    EncodeMp3(g_progressWnd.load(), g_mp3Job);
  } catch (...) {
    const char* failure = FailureText("out of memory in the MP3 encoder", "the MP3 encoder failed");
    LogQuietly(failure);
    g_mp3Job.outcome.status = ItemStatus::kFailed;
    g_mp3Job.outcome.path.clear();
    g_mp3Job.outcome.reason = failure;
    g_encoderDone.store(1);
  }
  // Nobody takes PCM any more: a decoder still writing gives up.
  g_pcmRing.readerDone.store(1);
}

void DvdOggEncoderThread() {
  ApplyJobThreadPriority();
  try {
    EncodeOgg(g_progressWnd.load(), g_oggJob);
  } catch (...) {
    const char* failure = FailureText("out of memory in the Ogg encoder", "the Ogg encoder failed");
    LogQuietly(failure);
    g_oggJob.outcome.status = ItemStatus::kFailed;
    g_oggJob.outcome.path.clear();
    g_oggJob.outcome.reason = failure;
    g_encoderDone.store(1);
  }
  g_pcmRing.readerDone.store(1);
}

void DvdFlacEncoderThread() {
  ApplyJobThreadPriority();
  EncodeFlac(g_progressWnd.load(), g_flacJob);
  g_pcmRing.readerDone.store(1);
}

void DvdOpusEncoderThread() {
  ApplyJobThreadPriority();
  EncodeOpus(g_progressWnd.load(), g_opusJob);
  g_pcmRing.readerDone.store(1);
}

namespace {

enum class ClipResult { kSkipped, kDone, kAbort };

// Whether a FLAC clip is written by the decoder itself: for an LPCM stream
// (lossless in, lossless out) and for "Keep all channels".
bool ClipFlacByDecoder() {
  return IsLpcmSubstream(SubstreamIdForIndex(g_settings.dvdStreamIndex)) || g_settings.dvdKeepAllChannels;
}

bool ClipExtractable(uint8_t format) {
  return format == kFormatMp3 || format == kFormatOgg || format == kFormatWav || format == kFormatFlac ||
         format == kFormatOpus;
}

// What the clip being ripped lost; its decoder's output stage and its
// encoder read it. Reset before each clip's threads start.
ItemSource g_clipSource;

void WaitFor(const std::atomic<uint8_t>& flag) {
  while (flag.load() == 0) SleepMs(kPollMs);
}

void JoinIfStarted(std::thread& t) {
  if (t.joinable()) t.join();
}

ItemOutcome Refused(const std::string& target, const std::string& reason) {
  ItemOutcome o;
  o.status = ItemStatus::kFailed;
  o.target = target;
  o.reason = reason;
  return o;
}

std::string Printed(const char* format, unsigned a, unsigned b) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The last clip of the row of whole chapters that starts at clip i: the
// clips that follow it in the list as the next chapters of the same title,
// each beginning where the one before ends, all to WAV or to FLAC written
// by the decoder (files the output stage makes itself). The row is decoded
// once and cut into its files, instead of reading the title from its start
// for every chapter. i itself when there is no such row.
int ChapterRowEnd(int i, int clips) {
  const ClipMark& first = g_clips[static_cast<size_t>(i)];
  const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
  const bool ownFiles = format == kFormatWav || (format == kFormatFlac && ClipFlacByDecoder());
  if (first.whole != kClipWholeChapter || !ownFiles) return i;
  int last = i;
  while (last + 1 < clips) {
    const ClipMark& a = g_clips[static_cast<size_t>(last)];
    const ClipMark& b = g_clips[static_cast<size_t>(last + 1)];
    if (b.whole != kClipWholeChapter || b.title != a.title || b.chapter != a.chapter + 1 ||
        b.playStartMs != a.playStartMs || b.beginMs != a.endMs || b.endMs <= b.beginMs ||
        g_itemFormat[static_cast<size_t>(last + 1)] != format) {
      break;
    }
    ++last;
  }
  return last;
}

// Runs clip i (0-based), and with it clips i + 1 .. last when they are the
// following chapters of a row made in one pass (see ChapterRowEnd).
// `outcome` receives how clip i ended unless it has no target format
// (kSkipped); `rowOutcomes` how the others did.
ClipResult RunClip(int i, int last, DiscFiles& files, const std::string& folder, WindowHandle progressWnd,
                   ItemOutcome& outcome, std::vector<ItemOutcome>& rowOutcomes) {
  ClipMark mark = g_clips[static_cast<size_t>(i)];
  // A row is decoded from its first chapter's begin mark to its last one's end.
  if (last > i) mark.endMs = g_clips[static_cast<size_t>(last)].endMs;
  const int clip = i + 1;

  // The clip's shared values, all set before its threads start. The
  // decoder's output ends at the end mark to the sample.
  const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
  // The span from the chapter's start to the end mark: milliseconds for the
  // cut, whole seconds (rounded up) for the reading and the progress.
  const int64_t spanMs = static_cast<int64_t>(mark.endMs) - mark.playStartMs;
  // A change of rate lags its input by the converter's delay: the reading
  // goes on a little past the end mark, so the output reaches the mark
  // from the stream itself rather than from the converter's flush.
  const int64_t readMs = spanMs + (DvdOutputRate(g_settings) != kDvdOutputRate ? 250 : 0);
  const int64_t span = spanMs > 0 ? (readMs + 999) / 1000 : spanMs;
  g_clipSource.Reset(1000, "the disc's data ended before the clip's end");
  g_clipSource.emptyReason = Printed("the clip holds no audio in stream 0x%02X",
                                     static_cast<unsigned>(SubstreamIdForIndex(g_settings.dvdStreamIndex)), 0);
  ClipDecodeStart decode;
  // FLAC of an LPCM stream, or of every channel, is made by the decoder's
  // output stage as a WAV file is: the samples as they are, no stereo mix.
  const bool flacByDecoder = format == kFormatFlac && ClipFlacByDecoder();
  decode.flac = flacByDecoder;
  // FLAC and Opus take the ring's PCM as the Ogg encoder does.
  decode.target = format == kFormatMp3 ? kPcmToMp3
                  : flacByDecoder      ? kPcmToWav
                  : format == kFormatOgg || format == kFormatFlac || format == kFormatOpus ? kPcmToOgg
                                                                                           : kPcmToWav;
  decode.skipMs = static_cast<int64_t>(mark.beginMs) - mark.playStartMs;
  decode.endMs = static_cast<uint64_t>(std::max<int64_t>(spanMs, 0));
  decode.source = &g_clipSource;
  decode.tiled = mark.whole != kClipMarked;
  const bool copy = format == kFormatAc3 || format == kFormatDts;
  if (copy) decode.copyFormat = format;
  if (!BeginClipDecode(decode)) {
    LogLine("dvd: out of memory for the staging buffer");
    outcome = Refused(ClipBasePath(folder, clip), "out of memory");
    return ClipExtractable(format) || copy ? ClipResult::kAbort : ClipResult::kSkipped;
  }

  const std::string base = ClipBasePath(folder, clip);
  SendProgressPercent(progressWnd, 0);

  if (!ClipExtractable(format) && !copy) return ClipResult::kSkipped;
  const std::string target = base + FormatExtension(format);

  // An end mark not after the chapter's start leaves nothing to extract (and
  // the progress formula would divide by zero).
  if (spanMs <= 0) {
    LogLine("dvd: %s skipped: its end mark (%u ms) is not after its chapter's start (%u ms)", base.c_str(),
            mark.endMs, mark.playStartMs);
    outcome = Refused(target, "its end mark is not after its chapter's start");
    return ClipResult::kDone;
  }

  // A copy takes the stream as it is: it must be of the codec asked for.
  if (copy) {
    const std::string refusal = StreamCopyRefusal(format, SubstreamIdForIndex(g_settings.dvdStreamIndex));
    if (!refusal.empty()) {
      outcome = Refused(target, refusal);
      return ClipResult::kDone;
    }
  }

  SendProgressAnnouncement(progressWnd, clip, base.c_str());
  g_currentItem.store(static_cast<uint8_t>(clip));
  std::vector<ClipFile> rowFiles;
  if (last > i) {
    for (int k = i; k <= last; ++k) {
      const std::string kBase = k == i ? base : ClipBasePath(folder, k + 1);
      rowFiles.push_back({kBase + FormatExtension(format), kBase, g_clips[static_cast<size_t>(k)].endMs, k + 1});
    }
    SetClipFiles(rowFiles);
  }

  // The clip's threads: the decoder, and for MP3 and Ogg the encoder.
  const bool encoded = format == kFormatMp3 || format == kFormatOgg || (format == kFormatFlac && !flacByDecoder) ||
                       format == kFormatOpus;
  if (format == kFormatMp3) {
    if (!Mp3EncoderLoaded() && !LoadMp3Encoder()) {
      UnloadMp3Encoder();
      LogLine("%s.mp3 skipped: the MP3 encoder is not available", base.c_str());
      outcome = Refused(target, "the MP3 encoder is not available");
      return ClipResult::kDone;
    }
    g_mp3Job.path = target;
    g_mp3Job.source = &g_clipSource;
  } else if (format == kFormatFlac && !flacByDecoder) {
    g_flacJob.path = target;
    g_flacJob.source = &g_clipSource;
  } else if (format == kFormatOpus) {
    g_opusJob.path = target;
    g_opusJob.source = &g_clipSource;
  } else if (format == kFormatOgg) {
    g_oggJob.path = target;
    g_oggJob.source = &g_clipSource;
    if (!AllocateOggWorkBlock(g_oggJob)) {
      LogLine("%s.ogg skipped: out of memory for the Ogg encoder", base.c_str());
      outcome = Refused(target, "out of memory for the Ogg encoder");
      return ClipResult::kDone;
    }
  }
  std::thread decoder;
  std::thread encoder;
  try {
    decoder = std::thread(DvdDecoderThread, base);
    SleepMs(1);
    if (format == kFormatMp3) encoder = std::thread(DvdMp3EncoderThread);
    if (format == kFormatOgg) encoder = std::thread(DvdOggEncoderThread);
    if (format == kFormatFlac && !flacByDecoder) encoder = std::thread(DvdFlacEncoderThread);
    if (format == kFormatOpus) encoder = std::thread(DvdOpusEncoderThread);
    if (encoded) SleepMs(1);
  } catch (const std::exception& e) {
    LogLine("dvd: cannot start the threads of %s: %s", base.c_str(), e.what());
    // A decoder already running ends on the source mark; nothing else waits.
    g_sourceDone.store(1);
    g_pcmRing.endOfStream.store(1);
    JoinIfStarted(decoder);
    if (format == kFormatOgg && !encoder.joinable()) {
      std::free(g_oggJob.workBlock);
      g_oggJob.workBlock = nullptr;
    }
    outcome = Refused(target, std::string("cannot start its threads: ") + e.what());
    return ClipResult::kAbort;
  }

  // Locate the chapter and read it.
  const uint32_t clipSpan = static_cast<uint32_t>(std::min<int64_t>(span, UINT32_MAX));
  DvdReadEnd end = DvdReadEnd::kDataEnded;
  std::string notLocated;
  // A whole chapter or title is read from the title's start (its marks
  // count from there), so that the chapters of a title join exactly.
  const uint16_t fromChapter = mark.whole != kClipMarked ? 1 : mark.chapter;
  const ChapterEntry* entry = FindChapterEntry(mark.title, fromChapter);
  DvdClipStart start;
  if (entry == nullptr) {
    notLocated = Printed("title %u has no chapter %u", mark.title, fromChapter);
  } else if (!LocateDvdSector(files, entry->titleSet, entry->firstSector, &start)) {
    notLocated = Printed("no video object file of title set %u holds sector %u", entry->titleSet, entry->firstSector);
  } else if (const SectorRun* run = FindSectorRun(entry->titleSet, entry->firstSector); run == nullptr) {
    notLocated = Printed("no sector run starts at sector %u of title set %u", entry->firstSector, entry->titleSet);
  } else {
    SendProgressPercent(progressWnd, 5);
    SendProgressPercent(progressWnd, 10);
    end = ReadDvdClipSectors(files, entry->titleSet, run, start, clipSpan,
                             progressWnd, [](const uint8_t* sector) {
                               // A decoder that has gone takes nothing more.
                               if (g_decoderDone.load() != 0) return false;
                               return g_sectorRing.Write(sector, kDvdSectorSize);
                             });
  }
  if (!notLocated.empty()) LogLine("dvd: %s: %s", base.c_str(), notLocated.c_str());
  if (g_jobRunning.load() == 0) end = DvdReadEnd::kStopped;
  // Data cut short: the output stage counts what the clip lacks as lost.
  if (end == DvdReadEnd::kReadFailed) MarkClipInputCut();

  // The end of the clip's data, in the order that loses no byte. Reading has
  // ended (at the end mark, or the runs or files ended): the decoder takes
  // the sectors still in the ring and ends on its own, at the end mark to
  // the sample or where the stream ends. A stop ends everything at once.
  if (end != DvdReadEnd::kStopped) {
    g_sectorRing.endOfStream.store(1);
    while (g_decoderDone.load() == 0 && g_jobRunning.load() != 0) SleepMs(1);
  }
  g_sourceDone.store(1);
  if (g_jobRunning.load() == 0) g_pcmRing.endOfStream.store(1);
  WaitFor(g_decoderDone);
  JoinIfStarted(decoder);
  g_pcmRing.endOfStream.store(1);
  if (encoded) {
    WaitFor(g_encoderDone);
    JoinIfStarted(encoder);
  }

  // The outcome: the encoder's for MP3 and Ogg, the output stage's for WAV.
  outcome = format == kFormatMp3    ? g_mp3Job.outcome
            : format == kFormatOgg  ? g_oggJob.outcome
            : format == kFormatFlac && !flacByDecoder ? g_flacJob.outcome
            : format == kFormatOpus ? g_opusJob.outcome
                                    : ClipWavOutcome();
  // The files of a row after the first: their own outcomes; a file the
  // output never reached (the data or the job ended first) has none.
  const std::vector<ItemOutcome> row = ClipFileOutcomes();
  if (last > i && !row.empty()) outcome = row[0];
  rowOutcomes.clear();
  for (int k = i + 1; k <= last; ++k) {
    const size_t at = static_cast<size_t>(k - i);
    ItemOutcome o = at < row.size() ? row[at] : ItemOutcome{};
    if (at >= row.size()) {
      o.reason = ClipInputCut() ? "the disc's data ended before the clip" : "no audio";
      if (g_jobRunning.load() == 0) o.status = ItemStatus::kStopped;
    }
    if (o.target.empty()) o.target = rowFiles[at].path;
    rowOutcomes.push_back(o);
  }
  auto settle = [&](ItemOutcome& o, const std::string& oTarget) {
    if (!notLocated.empty()) {
      o = Refused(oTarget, notLocated);
    } else if (const char* failure = g_clipSource.failure.load(); failure != nullptr) {
      o = Refused(oTarget, failure);  // the decoder failed (out of memory)
    } else if (!encoded && !ClipOutputTried()) {
      // No frame of the stream came: the output stage made nothing.
      if (g_jobRunning.load() == 0) {
        o.status = ItemStatus::kStopped;
        o.reason.clear();
      } else {
        o.reason = ClipInputCut() ? "no audio could be read (" + g_clipSource.lossReason + ")"
                                  : g_clipSource.emptyReason;
      }
    }
    if (o.target.empty()) o.target = oTarget;
  };
  settle(outcome, target);
  for (ItemOutcome& o : rowOutcomes) settle(o, o.target);
  // The reading often ends long before the decoding (the rings hold seconds
  // of audio): a WAV clip's file that was made is reported at 100 here, as
  // the encoders report theirs.
  if (!encoded && !outcome.path.empty()) SendProgressPercent(progressWnd, 100);
  return ClipResult::kDone;
}

// The job without setting g_jobRunning: StartDvdJob has set it before the
// thread started, so a stop that comes early is not lost.
void RunDvdJob(WindowHandle progressWnd) {
  g_progressWnd = progressWnd;
  DvdJobSummary summary;
  ResetItemLoudness();

  const std::string folder = g_outputFolder;
  bool ready = CreateFolderWithParents(folder);
  if (!ready) {
    LogLine("cannot create the output folder %s; nothing extracted", folder.c_str());
    summary.aborted = true;
    summary.report.abortReason = "cannot create the output folder " + folder;
  }
  const bool haveFolder = ready;

  std::unique_ptr<DiscFiles> owned;
  DiscFiles* files = g_testFiles.load();
  if (ready && files == nullptr) {
    owned = OpenDiscFiles(g_drivePath);
    files = owned.get();
    if (files == nullptr) {
      LogLine("dvd: cannot read the disc at %s; nothing extracted", g_drivePath.c_str());
      summary.aborted = true;
      summary.report.abortReason = "cannot read the disc at " + g_drivePath;
      ready = false;
    }
  }
  if (ready && ((g_sectorRing.storage == nullptr && !g_sectorRing.Allocate(kRingMebibytes)) ||
                (g_pcmRing.storage == nullptr && !g_pcmRing.Allocate(kRingMebibytes)))) {
    summary.aborted = true;
    summary.report.abortReason = "out of memory for the rings";
    ready = false;
  }

  const int clips = ready ? std::min<int>(g_clipCount.load(), kMaxItems) : 0;
  for (int i = 0; i < clips; ++i) {
    if (g_jobRunning.load() == 0) break;
    ItemOutcome outcome;
    std::vector<ItemOutcome> rowOutcomes;
    const int last = ChapterRowEnd(i, clips);
    const ClipResult result = RunClip(i, last, *files, folder, progressWnd, outcome, rowOutcomes);
    if (result == ClipResult::kSkipped) continue;
    outcome.item = i + 1;
    for (size_t k = 0; k < rowOutcomes.size(); ++k) rowOutcomes[k].item = i + 2 + static_cast<int>(k);
    rowOutcomes.insert(rowOutcomes.begin(), outcome);
    for (const ItemOutcome& o : rowOutcomes) {
      ++summary.itemsAttempted;
      if (o.status == ItemStatus::kFailed || o.status == ItemStatus::kPartial) ++summary.itemsFailed;
      summary.report.items.push_back(o);
    }
    if (result == ClipResult::kAbort) {
      summary.aborted = true;
      summary.report.abortReason = outcome.reason;
      break;
    }
    i += static_cast<int>(rowOutcomes.size()) - 1;  // the row's other clips are done
  }

  // Job end. Every shared value is settled before g_jobRunning drops: a
  // front end may start the next job as soon as it reads 0.
  owned.reset();
  g_pcmRing.endOfStream.store(1);
  g_sourceDone.store(1);
  UnloadMp3Encoder();
  summary.stopped = g_jobRunning.load() == 0;
  summary.report.stopped = summary.stopped;
  summary.report.aborted = summary.aborted;
  g_mp3Job.source = nullptr;
  g_oggJob.source = nullptr;
  g_flacJob.source = nullptr;
  g_opusJob.source = nullptr;
  FinishJobReplayGain(summary.report);
  FinishJobCover(summary.report);
  if (haveFolder) OpenFolderInFileManager(folder);
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdRecreatePlayer);
  g_clipCount.store(0);
  SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpEmpty, 0);
  for (ClipMark& m : g_clips) {
    m.title = 1;
    m.chapter = 1;
    m.beginMs = 0;
    m.endMs = 0;
    m.whole = kClipMarked;
  }
  {
    std::lock_guard lock(g_summaryMutex);
    g_summary = summary;
  }
  g_jobRunning.store(0);
}

}  // namespace

void DvdJobThread(WindowHandle progressWnd) {
  g_jobRunning.store(1);
  RunDvdJob(progressWnd);
}

void RunDvdJobBody(WindowHandle progressWnd) { RunDvdJob(progressWnd); }

JobStart StartDvdJob(WindowHandle progressWnd) {
  if (const JobStartResult claimed = ClaimJobSlot(JobKind::kDvd); claimed != JobStartResult::kStarted) {
    return {claimed};
  }
  g_jobRunning.store(1);
  try {
    std::thread([progressWnd] {
      ApplyJobThreadPriority();
      try {
        RunDvdJob(progressWnd);
      } catch (const std::exception& e) {
        // Out of memory inside the job: it ends as an aborted job instead of
        // taking the program down.
        LogLine("the DVD job could not go on: %s", e.what());
        DvdJobSummary summary;
        summary.aborted = summary.report.aborted = true;
        summary.report.abortReason = std::string("the job ran out of memory (") + e.what() + ")";
        {
          std::lock_guard lock(g_summaryMutex);
          g_summary = summary;
        }
        g_jobRunning.store(0);
      }
      ReleaseJobSlot(JobKind::kDvd);
    }).detach();
  } catch (const std::exception& e) {
    LogLine("cannot start the DVD job: %s", e.what());
    g_jobRunning.store(0);
    ReleaseJobSlot(JobKind::kDvd);
    return {JobStartResult::kNoThread};
  }
  return {JobStartResult::kStarted};
}

bool DvdJobActive() { return ActiveJobKind() == JobKind::kDvd; }

DvdJobSummary LastDvdJobSummary() {
  std::lock_guard lock(g_summaryMutex);
  return g_summary;
}

void SetDvdJobDiscFiles(DiscFiles* files) { g_testFiles.store(files); }

}  // namespace tavik
