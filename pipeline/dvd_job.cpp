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
#include "encode/cover_file.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode/replay_gain.h"
#include "core/ring_buffer.h"
#include "pipeline/item_names.h"
#include "pipeline/job.h"
#include "pipeline/serial_events.h"
#include "platform/system.h"

namespace tavik {

namespace {

std::atomic<DiscFiles*> g_testFiles{nullptr};
std::mutex g_summaryMutex;
DvdJobSummary g_summary;

constexpr int kPollMs = 10;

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

void DvdDecoderThread(const std::string& basePath) {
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

void DvdMp3EncoderThread(WindowHandle progressWnd) {
  ApplyJobThreadPriority();
  try {
    EncodeMp3(progressWnd, g_mp3Job);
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

void DvdOggEncoderThread(WindowHandle progressWnd) {
  ApplyJobThreadPriority();
  try {
    EncodeOgg(progressWnd, g_oggJob);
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

void DvdFlacEncoderThread(WindowHandle progressWnd) {
  ApplyJobThreadPriority();
  EncodeFlac(progressWnd, g_flacJob);
  g_pcmRing.readerDone.store(1);
}

void DvdOpusEncoderThread(WindowHandle progressWnd) {
  ApplyJobThreadPriority();
  EncodeOpus(progressWnd, g_opusJob);
  g_pcmRing.readerDone.store(1);
}

namespace {

// The job's events, one observer call at a time whichever of the job's
// threads makes it. It is also the window the encoders and the reading
// loop report their percentages to: without a dispatcher, a message sent
// to it becomes an observer call on the sending thread at once, so no job
// thread waits for a GUI thread.
class DvdEvents : public Window, public SerialEvents {
 public:
  explicit DvdEvents(JobObserver& observer) : SerialEvents(observer) {}

  void Started(int item, const std::string& basePath) {
    current_.store(item);
    SerialEvents::Started(item, basePath);
  }
  void Progress(int item, unsigned percent) {
    if (item >= 1) SerialEvents::Progress(item, percent);
  }

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg != MSG_PROGRESS) return 0;
    const ProgressMessage m = ReadProgressMessage(wParam, lParam);
    if (m.announcement) {
      Started(m.item, m.path != nullptr ? std::string(m.path) : std::string());
    } else {
      Progress(m.itemProgress ? m.item : current_.load(), m.percent);
    }
    return 0;
  }

 private:
  std::atomic<int> current_{0};
};

// The events as today's progress messages to a progress window: every item
// begun gets 0 and its announcement, then its percentages.
class WindowObserver : public JobObserver {
 public:
  explicit WindowObserver(WindowHandle wnd) : wnd_(wnd) {}
  void ItemStarted(int item, const std::string& basePath) override {
    SendProgressPercent(wnd_, 0);
    SendProgressAnnouncement(wnd_, item, basePath.c_str());
  }
  void ItemProgress(int item, unsigned percent) override {
    (void)item;
    SendProgressPercent(wnd_, percent);
  }

 private:
  WindowHandle wnd_;
};

// One job's run: its request, its events, its stop and the disc.
struct DvdRun {
  const JobRequest& request;
  DvdEvents& events;
  std::atomic<uint8_t>& live;
  std::stop_token stop;
  ItemTable table;
  std::string folder;
  DiscFiles* files = nullptr;
  // What the clip being ripped lost; its decoder's output stage and its
  // encoder read it. Reset before each clip's threads start.
  ItemSource source;

  const Settings& settings() const { return request.settings; }
  const ClipMark& clip(int i) const { return request.clips[static_cast<size_t>(i)]; }
  uint8_t format(int i) const { return request.formats[static_cast<size_t>(i)]; }
  // A stop through the Job, or through the flag the front ends clear.
  bool Stopped() const { return g_jobRunning.load() == 0 || live.load() == 0 || stop.stop_requested(); }
};

enum class ClipResult { kSkipped, kDone, kAbort };

// Whether a FLAC clip is written by the decoder itself: for an LPCM stream
// (lossless in, lossless out) and for "Keep all channels".
bool ClipFlacByDecoder(const Settings& settings) {
  return IsLpcmSubstream(SubstreamIdForIndex(settings.dvdStreamIndex)) || settings.dvdKeepAllChannels;
}

bool ClipExtractable(uint8_t format) {
  return format == kFormatMp3 || format == kFormatOgg || format == kFormatWav || format == kFormatFlac ||
         format == kFormatOpus;
}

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

// The clip's base path: the name pattern's, with its folders made inside
// the output folder, or the default name where they cannot be.
std::string ClipBasePath(const DvdRun& run, int clip) {
  std::string why;
  std::string base = ItemBasePathMakingFolders(run.folder, run.table, true, clip, why);
  if (!why.empty()) LogLine("clip %d: %s; the file is named %s", clip, why.c_str(), base.c_str());
  return base;
}

// The last clip of the row of whole chapters that starts at clip i: the
// clips that follow it in the list as the next chapters of the same title,
// each beginning where the one before ends, all to WAV or to FLAC written
// by the decoder (files the output stage makes itself). The row is decoded
// once and cut into its files, instead of reading the title from its start
// for every chapter. i itself when there is no such row.
int ChapterRowEnd(const DvdRun& run, int i, int clips) {
  const ClipMark& first = run.clip(i);
  const uint8_t format = run.format(i);
  const bool ownFiles = format == kFormatWav || (format == kFormatFlac && ClipFlacByDecoder(run.settings()));
  if (first.whole != kClipWholeChapter || !ownFiles) return i;
  int last = i;
  while (last + 1 < clips) {
    const ClipMark& a = run.clip(last);
    const ClipMark& b = run.clip(last + 1);
    if (b.whole != kClipWholeChapter || b.title != a.title || b.chapter != a.chapter + 1 ||
        b.playStartMs != a.playStartMs || b.beginMs != a.endMs || b.endMs <= b.beginMs ||
        run.format(last + 1) != format) {
      break;
    }
    ++last;
  }
  return last;
}

// One clip (or row of chapter files) as the job works it.
struct ClipWork {
  int i = 0;     // 0-based index of the clip
  int last = 0;  // index of the row's last clip (i without a row)
  int clip = 0;  // item number, i + 1
  ClipMark mark;
  uint8_t format = kFormatNone;
  int64_t spanMs = 0;  // from the chapter's start to the end mark
  int64_t span = 0;    // whole seconds read for it, rounded up
  bool flacByDecoder = false;
  bool copy = false;     // the stream's own frames into .ac3 / .dts
  bool encoded = false;  // an encoder thread takes the PCM
  std::string base;
  std::string target;
  std::vector<ClipFile> rowFiles;
  std::string notLocated;  // why the clip's data could not be found
  std::thread decoder;
  std::thread encoder;
};

// The clip's marks, format and spans, from the request.
void PlanClip(const DvdRun& run, ClipWork& w) {
  w.clip = w.i + 1;
  w.mark = run.clip(w.i);
  // A row is decoded from its first chapter's begin mark to its last one's end.
  if (w.last > w.i) w.mark.endMs = run.clip(w.last).endMs;
  w.format = run.format(w.i);
  // The span from the chapter's start to the end mark: milliseconds for the
  // cut, whole seconds (rounded up) for the reading and the progress.
  w.spanMs = static_cast<int64_t>(w.mark.endMs) - w.mark.playStartMs;
  // A change of rate lags its input by the converter's delay: the reading
  // goes on a little past the end mark, so the output reaches the mark
  // from the stream itself rather than from the converter's flush.
  const int64_t readMs = w.spanMs + (DvdOutputRate(run.settings()) != kDvdOutputRate ? 250 : 0);
  w.span = w.spanMs > 0 ? (readMs + 999) / 1000 : w.spanMs;
  w.flacByDecoder = w.format == kFormatFlac && ClipFlacByDecoder(run.settings());
  w.copy = w.format == kFormatAc3 || w.format == kFormatDts;
  w.encoded = w.format == kFormatMp3 || w.format == kFormatOgg || (w.format == kFormatFlac && !w.flacByDecoder) ||
              w.format == kFormatOpus;
}

// The clip's shared values, all set before its threads start; the decoder's
// output ends at the end mark to the sample. False when out of memory.
bool BeginDecode(DvdRun& run, const ClipWork& w) {
  run.source.Reset(1000, "the disc's data ended before the clip's end");
  run.source.emptyReason = Printed("the clip holds no audio in stream 0x%02X",
                                     static_cast<unsigned>(SubstreamIdForIndex(run.settings().dvdStreamIndex)), 0);
  ClipDecodeStart decode;
  // FLAC of an LPCM stream, or of every channel, is made by the decoder's
  // output stage as a WAV file is: the samples as they are, no stereo mix.
  decode.flac = w.flacByDecoder;
  // FLAC and Opus take the ring's PCM as the Ogg encoder does.
  decode.target = w.format == kFormatMp3 ? kPcmToMp3
                  : w.flacByDecoder      ? kPcmToWav
                  : w.format == kFormatOgg || w.format == kFormatFlac || w.format == kFormatOpus ? kPcmToOgg
                                                                                                 : kPcmToWav;
  decode.skipMs = static_cast<int64_t>(w.mark.beginMs) - w.mark.playStartMs;
  decode.endMs = static_cast<uint64_t>(std::max<int64_t>(w.spanMs, 0));
  decode.source = &run.source;
  decode.tiled = w.mark.whole != kClipMarked;
  if (w.copy) decode.copyFormat = w.format;
  decode.settings = &run.settings();
  decode.item = w.clip;
  return BeginClipDecode(decode);
}

// Why the clip cannot be made before anything is read (empty: it can).
std::string Refusal(const DvdRun& run, const ClipWork& w) {
  // An end mark not after the chapter's start leaves nothing to extract (and
  // the progress formula would divide by zero).
  if (w.spanMs <= 0) {
    LogLine("dvd: %s skipped: its end mark (%u ms) is not after its chapter's start (%u ms)", w.base.c_str(),
            w.mark.endMs, w.mark.playStartMs);
    return "its end mark is not after its chapter's start";
  }
  // A copy takes the stream as it is: it must be of the codec asked for.
  if (w.copy) return StreamCopyRefusal(w.format, SubstreamIdForIndex(run.settings().dvdStreamIndex));
  return {};
}

// The clip's own file and, for a row, the files after it, with their
// announcements as the output stage reaches them.
void AnnounceClip(const DvdRun& run, ClipWork& w) {
  run.events.Started(w.clip, w.base);
  if (w.last <= w.i) return;
  for (int k = w.i; k <= w.last; ++k) {
    const std::string kBase = k == w.i ? w.base : ClipBasePath(run, k + 1);
    w.rowFiles.push_back({kBase + FormatExtension(w.format), kBase, run.clip(k).endMs, k + 1});
  }
  DvdEvents& events = run.events;
  SetClipFiles(w.rowFiles, [&events](const ClipFile& f) { events.Started(f.item, f.basePath); });
}

// The encoder's record for the clip; the reason when it cannot be made.
std::string PrepareEncoder(DvdRun& run, const ClipWork& w) {
  if (w.format == kFormatMp3) {
    if (!Mp3EncoderLoaded() && !LoadMp3Encoder()) {
      UnloadMp3Encoder();
      LogLine("%s.mp3 skipped: the MP3 encoder is not available", w.base.c_str());
      return "the MP3 encoder is not available";
    }
    g_mp3Job.path = w.target;
    g_mp3Job.source = &run.source;
    g_mp3Job.feed.item = w.clip;
  } else if (w.format == kFormatFlac && !w.flacByDecoder) {
    g_flacJob.path = w.target;
    g_flacJob.source = &run.source;
    g_flacJob.feed.item = w.clip;
  } else if (w.format == kFormatOpus) {
    g_opusJob.path = w.target;
    g_opusJob.source = &run.source;
    g_opusJob.feed.item = w.clip;
  } else if (w.format == kFormatOgg) {
    g_oggJob.path = w.target;
    g_oggJob.source = &run.source;
    g_oggJob.feed.item = w.clip;
    if (!AllocateOggWorkBlock(g_oggJob)) {
      LogLine("%s.ogg skipped: out of memory for the Ogg encoder", w.base.c_str());
      return "out of memory for the Ogg encoder";
    }
  }
  return {};
}

// The clip's threads: the decoder, and for the encoded formats the encoder.
// The reason when they cannot be started (nothing of the clip runs then).
std::string StartClipThreads(DvdRun& run, ClipWork& w) {
  WindowHandle events = &run.events;
  try {
    w.decoder = std::thread(DvdDecoderThread, w.base);
    SleepMs(1);
    if (w.format == kFormatMp3) w.encoder = std::thread(DvdMp3EncoderThread, events);
    if (w.format == kFormatOgg) w.encoder = std::thread(DvdOggEncoderThread, events);
    if (w.format == kFormatFlac && !w.flacByDecoder) w.encoder = std::thread(DvdFlacEncoderThread, events);
    if (w.format == kFormatOpus) w.encoder = std::thread(DvdOpusEncoderThread, events);
    if (w.encoded) SleepMs(1);
  } catch (const std::exception& e) {
    LogLine("dvd: cannot start the threads of %s: %s", w.base.c_str(), e.what());
    // A decoder already running ends on the source mark; nothing else waits.
    g_sourceDone.store(1);
    g_pcmRing.endOfStream.store(1);
    JoinIfStarted(w.decoder);
    if (w.format == kFormatOgg && !w.encoder.joinable()) {
      std::free(g_oggJob.workBlock);
      g_oggJob.workBlock = nullptr;
    }
    return std::string("cannot start its threads: ") + e.what();
  }
  return {};
}

// Locates the clip's chapter and reads its sectors into the sector ring.
DvdReadEnd LocateAndRead(DvdRun& run, ClipWork& w) {
  const uint32_t clipSpan = static_cast<uint32_t>(std::min<int64_t>(w.span, UINT32_MAX));
  DvdReadEnd end = DvdReadEnd::kDataEnded;
  // A whole chapter or title is read from the title's start (its marks
  // count from there), so that the chapters of a title join exactly.
  const uint16_t fromChapter = w.mark.whole != kClipMarked ? 1 : w.mark.chapter;
  const ChapterEntry* entry = FindChapterEntry(w.mark.title, fromChapter);
  DvdClipStart start;
  if (entry == nullptr) {
    w.notLocated = Printed("title %u has no chapter %u", w.mark.title, fromChapter);
  } else if (!LocateDvdSector(*run.files, entry->titleSet, entry->firstSector, &start)) {
    w.notLocated =
        Printed("no video object file of title set %u holds sector %u", entry->titleSet, entry->firstSector);
  } else if (const SectorRun* sectors = FindSectorRun(entry->titleSet, entry->firstSector); sectors == nullptr) {
    w.notLocated = Printed("no sector run starts at sector %u of title set %u", entry->firstSector, entry->titleSet);
  } else {
    run.events.Progress(w.clip, 5);
    run.events.Progress(w.clip, 10);
    end = ReadDvdClipSectors(*run.files, entry->titleSet, sectors, start, clipSpan, &run.events,
                             [](const uint8_t* sector) {
                               // A decoder that has gone takes nothing more.
                               if (g_decoderDone.load() != 0) return false;
                               return g_sectorRing.Write(sector, kDvdSectorSize);
                             });
  }
  if (!w.notLocated.empty()) LogLine("dvd: %s: %s", w.base.c_str(), w.notLocated.c_str());
  if (run.Stopped()) end = DvdReadEnd::kStopped;
  return end;
}

// The end of the clip's data, in the order that loses no byte. Reading has
// ended (at the end mark, or the runs or files ended): the decoder takes
// the sectors still in the ring and ends on its own, at the end mark to
// the sample or where the stream ends. A stop ends everything at once.
void EndClipData(const DvdRun& run, ClipWork& w, DvdReadEnd end) {
  // Data cut short: the output stage counts what the clip lacks as lost.
  if (end == DvdReadEnd::kReadFailed) MarkClipInputCut();
  if (end != DvdReadEnd::kStopped) {
    g_sectorRing.endOfStream.store(1);
    while (g_decoderDone.load() == 0 && !run.Stopped()) SleepMs(1);
  }
  g_sourceDone.store(1);
  if (run.Stopped()) g_pcmRing.endOfStream.store(1);
  WaitFor(g_decoderDone);
  JoinIfStarted(w.decoder);
  g_pcmRing.endOfStream.store(1);
  if (w.encoded) {
    WaitFor(g_encoderDone);
    JoinIfStarted(w.encoder);
  }
}

// The reasons the job knows better than the output stage or the encoder:
// not located, the decoder failed, no audio came.
void SettleOutcome(const DvdRun& run, const ClipWork& w, ItemOutcome& o, const std::string& target) {
  if (!w.notLocated.empty()) {
    o = Refused(target, w.notLocated);
  } else if (const char* failure = run.source.failure.load(); failure != nullptr) {
    o = Refused(target, failure);  // the decoder failed (out of memory)
  } else if (!w.encoded && !ClipOutputTried()) {
    // No frame of the stream came: the output stage made nothing.
    if (run.Stopped()) {
      o.status = ItemStatus::kStopped;
      o.reason.clear();
    } else {
      o.reason = ClipInputCut() ? "no audio could be read (" + run.source.lossReason + ")"
                                : run.source.emptyReason;
    }
  }
  if (o.target.empty()) o.target = target;
}

// The files of a row after the first: their own outcomes; a file the
// output never reached (the data or the job ended first) has none.
std::vector<ItemOutcome> RowOutcomes(const DvdRun& run, const ClipWork& w, const std::vector<ItemOutcome>& row) {
  std::vector<ItemOutcome> outcomes;
  for (int k = w.i + 1; k <= w.last; ++k) {
    const size_t at = static_cast<size_t>(k - w.i);
    ItemOutcome o = at < row.size() ? row[at] : ItemOutcome{};
    if (at >= row.size()) {
      o.reason = ClipInputCut() ? "the disc's data ended before the clip" : "no audio";
      if (run.Stopped()) o.status = ItemStatus::kStopped;
    }
    if (o.target.empty()) o.target = w.rowFiles[at].path;
    outcomes.push_back(o);
  }
  return outcomes;
}

// The outcomes of the clip and of the row's other files: the encoder's for
// the encoded formats, the output stage's for the files it writes, settled
// with what the job knows.
void SettleClip(const DvdRun& run, const ClipWork& w, ItemOutcome& outcome, std::vector<ItemOutcome>& rowOutcomes) {
  outcome = w.format == kFormatMp3                         ? g_mp3Job.outcome
            : w.format == kFormatOgg                       ? g_oggJob.outcome
            : w.format == kFormatFlac && !w.flacByDecoder  ? g_flacJob.outcome
            : w.format == kFormatOpus                      ? g_opusJob.outcome
                                                           : ClipWavOutcome();
  const std::vector<ItemOutcome> row = ClipFileOutcomes();
  if (w.last > w.i && !row.empty()) outcome = row[0];
  rowOutcomes = RowOutcomes(run, w, row);
  SettleOutcome(run, w, outcome, w.target);
  for (ItemOutcome& o : rowOutcomes) SettleOutcome(run, w, o, o.target);
}

// Runs clip i (0-based), and with it clips i + 1 .. last when they are the
// following chapters of a row made in one pass (see ChapterRowEnd).
// `outcome` receives how clip i ended unless it has no target format
// (kSkipped); `rowOutcomes` how the others did.
ClipResult RunClip(DvdRun& run, int i, int last, ItemOutcome& outcome, std::vector<ItemOutcome>& rowOutcomes) {
  ClipWork w;
  w.i = i;
  w.last = last;
  PlanClip(run, w);
  const bool wanted = ClipExtractable(w.format) || w.copy;
  if (!BeginDecode(run, w)) {
    LogLine("dvd: out of memory for the staging buffer");
    outcome = Refused(ClipBasePath(run, w.clip), "out of memory");
    return wanted ? ClipResult::kAbort : ClipResult::kSkipped;
  }
  w.base = ClipBasePath(run, w.clip);
  if (!wanted) return ClipResult::kSkipped;
  w.target = w.base + FormatExtension(w.format);
  if (const std::string refusal = Refusal(run, w); !refusal.empty()) {
    outcome = Refused(w.target, refusal);
    return ClipResult::kDone;
  }

  AnnounceClip(run, w);
  if (const std::string refusal = PrepareEncoder(run, w); !refusal.empty()) {
    outcome = Refused(w.target, refusal);
    return ClipResult::kDone;
  }
  if (const std::string failure = StartClipThreads(run, w); !failure.empty()) {
    outcome = Refused(w.target, failure);
    return ClipResult::kAbort;
  }
  EndClipData(run, w, LocateAndRead(run, w));
  SettleClip(run, w, outcome, rowOutcomes);
  return ClipResult::kDone;
}

// The output folder, the disc and the rings; the reason when one of them
// cannot be had (nothing is extracted then).
std::string PrepareJob(DvdRun& run, std::unique_ptr<DiscFiles>& owned, bool& haveFolder) {
  haveFolder = CreateFolderWithParents(run.folder);
  if (!haveFolder) {
    LogLine("cannot create the output folder %s; nothing extracted", run.folder.c_str());
    return "cannot create the output folder " + run.folder;
  }
  run.files = g_testFiles.load();
  if (run.files == nullptr) {
    owned = OpenDiscFiles(run.request.source);
    run.files = owned.get();
    if (run.files == nullptr) {
      LogLine("dvd: cannot read the disc at %s; nothing extracted", run.request.source.c_str());
      return "cannot read the disc at " + run.request.source;
    }
  }
  if ((g_sectorRing.storage == nullptr && !g_sectorRing.Allocate(kRingMebibytes)) ||
      (g_pcmRing.storage == nullptr && !g_pcmRing.Allocate(kRingMebibytes))) {
    return "out of memory for the rings";
  }
  return {};
}

// A clip's (or row's) outcomes into the summary and to the observer: a file
// made is reported at 100 first (the reading often ends long before the
// decoding, the rings holding seconds of audio; the encoders report theirs
// themselves).
void RecordOutcomes(DvdRun& run, uint8_t format, const std::vector<ItemOutcome>& outcomes, DvdJobSummary& summary) {
  const bool encoded = format == kFormatMp3 || format == kFormatOgg || format == kFormatOpus ||
                       (format == kFormatFlac && !ClipFlacByDecoder(run.settings()));
  for (const ItemOutcome& o : outcomes) {
    ++summary.itemsAttempted;
    if (o.status == ItemStatus::kFailed || o.status == ItemStatus::kPartial) ++summary.itemsFailed;
    summary.report.items.push_back(o);
    if (!encoded && !o.path.empty()) run.events.Progress(o.item, 100);
    run.events.Ended(o);
  }
}

// The clips in order, each to its end; the summary of what was begun.
void RunClips(DvdRun& run, DvdJobSummary& summary) {
  const int clips = std::min<int>(run.request.clipCount, kMaxItems);
  for (int i = 0; i < clips; ++i) {
    if (run.Stopped()) break;
    ItemOutcome outcome;
    std::vector<ItemOutcome> rowOutcomes;
    const int last = ChapterRowEnd(run, i, clips);
    const ClipResult result = RunClip(run, i, last, outcome, rowOutcomes);
    if (result == ClipResult::kSkipped) continue;
    outcome.item = i + 1;
    for (size_t k = 0; k < rowOutcomes.size(); ++k) rowOutcomes[k].item = i + 2 + static_cast<int>(k);
    rowOutcomes.insert(rowOutcomes.begin(), outcome);
    RecordOutcomes(run, run.format(i), rowOutcomes, summary);
    if (result == ClipResult::kAbort) {
      summary.aborted = true;
      summary.report.abortReason = outcome.reason;
      break;
    }
    i += static_cast<int>(rowOutcomes.size()) - 1;  // the row's other clips are done
  }
}

DvdJobSummary RunDvdJobClips(DvdRun& run) {
  DvdJobSummary summary;
  ResetItemLoudness();
  std::unique_ptr<DiscFiles> owned;
  bool haveFolder = false;
  if (const std::string reason = PrepareJob(run, owned, haveFolder); !reason.empty()) {
    summary.aborted = true;
    summary.report.abortReason = reason;
  } else {
    RunClips(run, summary);
  }

  // Job end: the encoders' records are handed back as they were.
  owned.reset();
  g_pcmRing.endOfStream.store(1);
  g_sourceDone.store(1);
  UnloadMp3Encoder();
  summary.stopped = run.Stopped();
  summary.report.stopped = summary.stopped;
  summary.report.aborted = summary.aborted;
  g_mp3Job.source = nullptr;
  g_oggJob.source = nullptr;
  g_flacJob.source = nullptr;
  g_opusJob.source = nullptr;
  g_mp3Job.feed.item = g_oggJob.feed.item = g_flacJob.feed.item = g_opusJob.feed.item = -1;
  EndClipDecode();
  FinishJobReplayGain(summary.report);
  FinishJobCover(summary.report);
  if (haveFolder) OpenFolderInFileManager(run.folder);
  return summary;
}

}  // namespace

DvdJobSummary RunDvdJob(const JobContext& ctx) {
  DvdEvents events(ctx.observer);
  DvdRun run{ctx.request, events, ctx.live, ctx.stop, {ctx.request.formats, ctx.request.tags, ctx.request.clips},
             ctx.request.outputFolder, nullptr};
  DvdJobSummary summary;
  try {
    summary = RunDvdJobClips(run);
  } catch (const std::exception& e) {
    // Out of memory inside the job: it ends as an aborted job instead of
    // taking the program down.
    LogLine("the DVD job could not go on: %s", e.what());
    summary = DvdJobSummary{};
    summary.aborted = summary.report.aborted = true;
    summary.report.abortReason = std::string("the job ran out of memory (") + e.what() + ")";
  }
  {
    std::lock_guard lock(g_summaryMutex);
    g_summary = summary;
  }
  events.JobEnded(summary.report);
  // Every shared value is settled before g_jobRunning drops: a front end
  // may start the next job as soon as it reads 0.
  g_jobRunning.store(0);
  return summary;
}

namespace {

// Today's entry points: a request from the shared values, the events as
// progress messages to `progressWnd`.
void RunDvdJobForWindow(const JobRequest& request, WindowHandle progressWnd) {
  WindowObserver observer(progressWnd);
  std::atomic<uint8_t> live{1};
  const JobContext ctx{request, observer, std::stop_token{}, live};
  RunDvdJob(ctx);
}

}  // namespace

void DvdJobThread(WindowHandle progressWnd) {
  g_jobRunning.store(1);
  RunDvdJobForWindow(JobRequest::FromSharedState(JobKind::kDvd), progressWnd);
}

void RunDvdJobBody(WindowHandle progressWnd) {
  RunDvdJobForWindow(JobRequest::FromSharedState(JobKind::kDvd), progressWnd);
}

JobStart StartDvdJob(WindowHandle progressWnd) {
  if (const JobStartResult claimed = ClaimJobSlot(JobKind::kDvd); claimed != JobStartResult::kStarted) {
    return {claimed};
  }
  g_jobRunning.store(1);
  try {
    // The request is taken here, on the caller's thread, which owns the
    // shared values it is made from.
    std::thread([progressWnd, request = JobRequest::FromSharedState(JobKind::kDvd)] {
      ApplyJobThreadPriority();
      RunDvdJobForWindow(request, progressWnd);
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
