// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD job end to end over generated DVD-Video folders and ISO images:
// files, lengths, audio against ffmpeg, tags, stops, refusals and the state
// the job leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/progress_message.h"
#include "core/state.h"
#include "dvd/disc_files_dvdread.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "core/ring_buffer.h"
#include "platform/system.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Clears g_jobRunning when it gets the given percentage (a user's Stop).
// With tryStarts set, it tries to start a second job of each kind at the
// first announcement, while this job runs, and keeps what the starts gave.
class StoppingWindow : public test::RecordingWindow {
 public:
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override {
    if (msg == MSG_PROGRESS && stopAt >= 0 && wParam == static_cast<WParam>(stopAt)) g_jobRunning = 0;
    if (msg == MSG_PROGRESS && tryStarts && ReadProgressMessage(wParam, lParam).announcement) {
      secondCd = StartCdJob(this).result;
      secondDvd = StartDvdJob(this).result;
    }
    return RecordingWindow::HandleMessage(msg, wParam, lParam);
  }
  int stopAt = -1;
  bool tryStarts = false;
  JobStartResult secondCd = JobStartResult::kStarted;
  JobStartResult secondDvd = JobStartResult::kStarted;
};

class DvdJobTest : public test::DvdJobOnSuiteDiscTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DvdJobOnSuiteDiscTest::SetUp());
    SetLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logs.push_back(line);
    });
    progress.captureText = true;
    g_mainWnd = &mainWnd;
    g_trackListWnd = &listWnd;
    UseDisc(Root());
  }
  void TearDown() override {
    SetLogSink({});
    DvdJobOnSuiteDiscTest::TearDown();
  }

  static void UseDisc(const std::string& path) {
    g_drivePath = path;
    ScanTitleSets();
    ASSERT_GT(g_chapterEntryCount, 0) << path;
  }
  // Clips as {title, chapter, playStart, begin, end, format}.
  struct Clip {
    uint16_t chapter;
    uint32_t playStart, begin, end;
    uint8_t format;
  };
  static void SetClips(const std::vector<Clip>& clips) {
    g_itemFormat.fill(kFormatNone);
    for (size_t i = 0; i < clips.size(); ++i) {
      // The table's times are whole seconds; the marks are kept in ms.
      g_clips[i] = {1, clips[i].chapter, clips[i].playStart * 1000, clips[i].begin * 1000, clips[i].end * 1000};
      g_itemFormat[i] = clips[i].format;
    }
    g_clipCount = static_cast<uint8_t>(clips.size());
  }
  void RunJob() {
    ASSERT_TRUE(StartDvdJob(&progress));
    ASSERT_TRUE(test::WaitUntil([] { return !DvdJobActive(); }, 120)) << "the job thread did not end";
    EXPECT_EQ(g_jobRunning.load(), 0);
  }
  fs::path Out(const std::string& name) const { return out_ / name; }
  bool Logged(const std::string& text) {
    std::lock_guard lock(logMutex);
    for (const auto& l : logs) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static double Seconds(const test::DvdWav& wav) { return wav.samples.size() / 2 / 48000.0; }
  // A copy of the disc whose VTS_01_1.VOB is cut at an odd sector into
  // VTS_01_1.VOB + VTS_01_2.VOB.
  fs::path SplitFolder() { return test::SplitVobFolder(Root(), dir_.path() / "split"); }
  // An ISO image of a DVD-Video folder (genisoimage).
  std::string MakeIso(const fs::path& folder, const std::string& name) {
    return test::MakeDvdIso(folder, (dir_.path() / name).string());
  }

  StoppingWindow progress;
  test::RecordingWindow mainWnd, listWnd;
  std::mutex logMutex;
  std::vector<std::string> logs;
};

// Largest difference of our stereo samples against ffmpeg's decode (scaled
// by our stereo output gain) at the best alignment within `maxLag` frames of
// `around`, over `frames` frames starting 0.1 s into our clip.
int DifferenceToFfmpeg(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, size_t around,
                       size_t maxLag, size_t frames) {
  const double scale = 32000.0 / 32768;
  const size_t from = 4800;
  auto diff = [&](size_t start, size_t n) {
    int worst = 0;
    for (size_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        const double expected = std::trunc(ref[2 * (start + i) + c] * scale);
        worst = std::max(worst, static_cast<int>(std::fabs(ours[2 * (from + i) + c] - expected)));
      }
    }
    return worst;
  };
  size_t best = around;
  int bestDiff = INT32_MAX;
  for (size_t s = around > maxLag ? around - maxLag : 0; s <= around + maxLag; ++s) {
    if (2 * (s + 256) > ref.size()) break;
    const int d = diff(s, 256);
    if (d < bestDiff) {
      bestDiff = d;
      best = s;
    }
  }
  if (2 * (best + frames) > ref.size() || 2 * (from + frames) > ours.size()) return INT32_MAX;
  return diff(best, frames);
}

// Decoded 16-bit stereo samples of an MP3 or Ogg file (ffmpeg).
std::vector<int16_t> DecodeWithFfmpeg(const fs::path& file) {
  test::TempDir tmp;
  const std::string raw = (tmp.path() / "out.raw").string();
  const auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "s16le", "-ac", "2",
                                   "-ar", "48000", "-y", raw});
  EXPECT_EQ(r.exitCode, 0) << file << r.out;
  const auto b = test::ReadFileBytes(raw);
  std::vector<int16_t> samples(b.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(b[2 * i] | b[2 * i + 1] << 8);
  return samples;
}

// Stereo frames an encoded file holds: for MP3 and Opus what ffmpeg decodes
// (the encoder's delay and padding removed through the file's LAME header,
// the pre-skip and end trim of Opus); for Ogg and FLAC the stream's length, as ffprobe reads it (ffmpeg's decoder
// drops the end of short Vorbis streams, oggenc's own files included).
size_t EncodedFrames(const fs::path& file) {
  if (file.extension() == ".mp3" || file.extension() == ".opus") return DecodeWithFfmpeg(file).size() / 2;
  const auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=duration_ts", "-of", "csv=p=0",
                                   file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return static_cast<size_t>(std::strtoull(r.out.c_str(), nullptr, 10));
}

TEST_F(DvdJobTest, WavClipHasItsRangeAndMatchesFfmpeg) {
  // Chapter 2 starts at 2 s; begin at 3 s, end at 6 s: 3 s of audio.
  SetClips({{2, 2, 3, 6, kFormatWav}});
  RunJob();
  const auto wav = test::ReadDvdWav(Out("DVD Clip 01.wav").string());
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.samples.size(), 3u * 48000 * 2);

  int channels = 0;
  std::string error;
  const auto ref = test::FfmpegDecode((fs::path(Root()) / "VIDEO_TS" / "VTS_01_1.VOB").string(), 0, &channels, &error);
  ASSERT_EQ(channels, 2) << error;
  // Our clip starts near 3 s (+0.1 s compared) of the title's audio.
  EXPECT_LE(DifferenceToFfmpeg(wav.samples, ref, static_cast<size_t>(3.1 * 48000), 24000, 48000), 5);

  const auto summary = LastDvdJobSummary();
  EXPECT_EQ(summary.itemsAttempted, 1u);
  EXPECT_EQ(summary.itemsFailed, 0u);
  EXPECT_FALSE(summary.stopped);
  // Announcement with the base path, then 5, 10 and percentages up to 100.
  std::vector<WParam> seen;
  for (const auto& m : progress.Messages()) {
    if (m.msg != MSG_PROGRESS) continue;
    seen.push_back(m.wParam);
    if (m.wParam == 1000) {
      EXPECT_EQ(m.text, Out("DVD Clip 01").string());
    }
    EXPECT_TRUE(m.wParam <= 100 || m.wParam == 1000) << m.wParam;
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ((std::vector<WParam>(seen.begin(), seen.begin() + 4)), (std::vector<WParam>{0, 1000, 5, 10}));
  EXPECT_EQ(seen.back(), 100u) << "the made file ends at 100";
}

TEST_F(DvdJobTest, Mp3AndOggClipsDecodeAndCarryTags) {
  if (!test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffprobe missing");
  g_itemTags[0].title = "Opening Theme";
  g_itemTags[1].title = "Second Cue";
  SetClips({{1, 0, 0, 4, kFormatMp3}, {3, 4, 4, 7, kFormatOgg}});
  RunJob();
  struct Expect {
    const char* file;
    const char* title;
    double seconds;
  };
  for (const Expect& e : {Expect{"DVD Clip 01.mp3", "Opening Theme", 4}, Expect{"DVD Clip 02.ogg", "Second Cue", 3}}) {
    const auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title:stream_tags=title",
                                     "-of", "default=nw=1", Out(e.file).string()});
    ASSERT_EQ(r.exitCode, 0) << e.file << r.out;
    EXPECT_NE(r.out.find(e.title), std::string::npos) << r.out;
    EXPECT_EQ(EncodedFrames(Out(e.file)), static_cast<size_t>(e.seconds * 48000)) << e.file;
    const auto d = test::RunCommand({"ffmpeg", "-v", "error", "-i", Out(e.file).string(), "-f", "null", "-"});
    EXPECT_EQ(d.exitCode, 0) << d.out;
    EXPECT_TRUE(d.out.empty()) << d.out;
  }
  EXPECT_EQ(LastDvdJobSummary().itemsFailed, 0u);
}

TEST_F(DvdJobTest, RunsEndingBeforeTheEndMarkKeepEverythingRead) {
  // The end mark lies far past the title: the runs end first. Every sector
  // read must still be decoded: the clip is the whole title from chapter 1.
  SetClips({{1, 0, 0, 1000, kFormatWav}});
  RunJob();
  const auto wav = test::ReadDvdWav(Out("DVD Clip 01.wav").string());
  ASSERT_TRUE(wav.ok);
  EXPECT_NEAR(Seconds(wav), 8.0, 0.2);
}

TEST_F(DvdJobTest, RefusedAndSkippedClipsMakeNoFile) {
  // Clip 1 not encoded, clip 2 ends at its chapter's start, clip 3 names a
  // chapter that does not exist, clip 4 is made.
  SetClips({{1, 0, 0, 4, kFormatNone}, {2, 2, 2, 2, kFormatWav}, {9, 0, 0, 3, kFormatWav}, {4, 6, 6, 8, kFormatWav}});
  RunJob();
  for (const char* name : {"DVD Clip 01.wav", "DVD Clip 01.mp3", "DVD Clip 01.ogg", "DVD Clip 02.wav"}) {
    EXPECT_FALSE(fs::exists(Out(name))) << name;
  }
  EXPECT_TRUE(Logged("DVD Clip 02 skipped"));
  EXPECT_TRUE(Logged("has no chapter 9"));
  const auto last = test::ReadDvdWav(Out("DVD Clip 04.wav").string());
  ASSERT_TRUE(last.ok);
  EXPECT_EQ(last.samples.size(), 2u * 48000 * 2);
  const auto summary = LastDvdJobSummary();
  EXPECT_EQ(summary.itemsAttempted, 3u);
  EXPECT_EQ(summary.itemsFailed, 2u);
  // Each clip begun has its outcome; the one without a format has none.
  const auto& items = summary.report.items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].item, 2);
  EXPECT_EQ(items[0].status, ItemStatus::kFailed);
  EXPECT_EQ(items[0].reason, "its end mark is not after its chapter's start");
  EXPECT_EQ(items[0].target, Out("DVD Clip 02.wav").string());
  EXPECT_EQ(items[1].item, 3);
  EXPECT_EQ(items[1].reason, "title 1 has no chapter 9");
  EXPECT_EQ(items[2].item, 4);
  EXPECT_EQ(items[2].status, ItemStatus::kComplete);
  EXPECT_EQ(items[2].path, Out("DVD Clip 04.wav").string());
  EXPECT_EQ(items[2].bytes, fs::file_size(Out("DVD Clip 04.wav")));
  EXPECT_EQ(JobSummaryLine(summary.report), "1 file complete, 2 failed");
  // Clip 1 got its 0 but no announcement.
  std::vector<WParam> announced;
  for (const auto& m : progress.Messages()) {
    if (m.msg == MSG_PROGRESS && ReadProgressMessage(m.wParam, 0).announcement) announced.push_back(m.wParam);
  }
  EXPECT_EQ(announced, (std::vector<WParam>{3000, 4000}));
}

TEST_F(DvdJobTest, JobEndLeavesTheClipMarksAndTheWindowsAlone) {
  // Emptying the list and re-creating the player after a job is the front
  // end's business: the job writes neither a window nor the clip table.
  SetClips({{2, 2, 3, 4, kFormatWav}, {3, 4, 5, 6, kFormatWav}});
  g_clips[5] = {3, 2, 77, 80, 90};
  const std::array<ClipMark, kMaxItems> before = g_clips;
  RunJob();
  EXPECT_TRUE(fs::exists(Out("DVD Clip 02.wav")));
  EXPECT_EQ(g_clipCount.load(), 2);
  for (size_t i = 0; i < g_clips.size(); ++i) {
    EXPECT_EQ(g_clips[i].title, before[i].title) << i;
    EXPECT_EQ(g_clips[i].chapter, before[i].chapter) << i;
    EXPECT_EQ(g_clips[i].playStartMs, before[i].playStartMs) << i;
    EXPECT_EQ(g_clips[i].beginMs, before[i].beginMs) << i;
    EXPECT_EQ(g_clips[i].endMs, before[i].endMs) << i;
    EXPECT_EQ(g_clips[i].whole, before[i].whole) << i;
  }
  EXPECT_EQ(g_clips[5].endMs, 90u);
  EXPECT_TRUE(mainWnd.Messages().empty());
  EXPECT_TRUE(listWnd.Messages().empty());
}

TEST_F(DvdJobTest, StopDuringEachTargetEndsTheJob) {
  for (uint8_t format : {kFormatWav, kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus}) {
    SCOPED_TRACE(static_cast<int>(format));
    UseDisc(Root());
    SetClips({{1, 0, 0, 8, format}, {2, 2, 2, 8, format}});
    progress.stopAt = 10;
    RunJob();
    const auto summary = LastDvdJobSummary();
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.itemsAttempted, 1u);  // the second clip is not begun
    ASSERT_EQ(summary.report.items.size(), 1u);
    EXPECT_EQ(summary.report.items[0].status, ItemStatus::kStopped);
    EXPECT_TRUE(summary.report.stopped);
    for (const char* ext : {".wav", ".mp3", ".ogg", ".flac", ".opus"}) {
      EXPECT_FALSE(fs::exists(Out(std::string("DVD Clip 02") + ext)));
    }
    EXPECT_EQ(g_clipCount.load(), 2) << "the job leaves the clip table alone";
  }
}

// A disc whose title VOB ends early (a cut copy) and a stream the disc does
// not have, in every format: the cut clip keeps what could be read and is
// partial by exactly what it lacks; the missing stream leaves no file and
// says why; nothing half-made is left under any name.
TEST_F(DvdJobTest, CutShortDataAndAMissingStreamAreReportedInEveryFormat) {
  if (!test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffprobe missing");
  const fs::path cut = dir_.path() / "cut";
  fs::create_directories(cut / "VIDEO_TS");
  for (const auto& e : fs::directory_iterator(fs::path(Root()) / "VIDEO_TS")) {
    fs::copy_file(e.path(), cut / "VIDEO_TS" / e.path().filename());
  }
  const fs::path vob = cut / "VIDEO_TS" / "VTS_01_1.VOB";
  fs::resize_file(vob, fs::file_size(vob) / 2 / 2048 * 2048);

  for (uint8_t format : {kFormatWav, kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus}) {
    SCOPED_TRACE(static_cast<int>(format));
    const char* ext = format == kFormatWav    ? ".wav"
                      : format == kFormatMp3  ? ".mp3"
                      : format == kFormatOgg  ? ".ogg"
                      : format == kFormatFlac ? ".flac"
                                              : ".opus";
    fs::remove_all(out_);

    UseDisc(cut.string());
    SetClips({{1, 0, 0, 8, format}});
    RunJob();
    auto report = LastDvdJobSummary().report;
    ASSERT_EQ(report.items.size(), 1u);
    ItemOutcome o = report.items[0];
    EXPECT_EQ(o.status, ItemStatus::kPartial) << o.reason;
    EXPECT_EQ(o.reason, "the disc's data ended before the clip's end");
    const fs::path file = Out(std::string("DVD Clip 01") + ext);
    EXPECT_EQ(o.path, file.string());
    ASSERT_TRUE(fs::exists(file));
    const double kept = format == kFormatWav ? Seconds(test::ReadDvdWav(file.string()))
                                             : EncodedFrames(file) / 48000.0;
    EXPECT_GT(kept, 2.0);
    EXPECT_LT(kept, 6.0);
    // What is kept and what is lost make up the clip.
    EXPECT_NEAR(kept + o.secondsLost, 8.0, 0.01);
    EXPECT_EQ(JobSummaryLine(report).rfind("1 partial (", 0), 0u) << JobSummaryLine(report);

    UseDisc(Root());
    g_settings.dvdStreamIndex = 2;  // sub-stream 0x81; the disc has 0x80 only
    fs::remove_all(out_);
    SetClips({{1, 0, 0, 8, format}});
    RunJob();
    g_settings.dvdStreamIndex = 0;
    report = LastDvdJobSummary().report;
    ASSERT_EQ(report.items.size(), 1u);
    o = report.items[0];
    EXPECT_EQ(o.status, ItemStatus::kFailed);
    EXPECT_EQ(o.reason, "the clip holds no audio in stream 0x81");
    EXPECT_TRUE(o.path.empty());
    if (fs::exists(out_)) {
      EXPECT_TRUE(fs::is_empty(out_)) << "no file, no temporary";
    }
  }
}

TEST_F(DvdJobTest, OutputFolderThatCannotBeMadeAbortsTheJob) {
  test::WriteFileBytes(dir_.path() / "file", {1});
  g_outputFolder = (dir_.path() / "file" / "out").string() + "/";
  SetClips({{1, 0, 0, 4, kFormatWav}});
  RunJob();
  EXPECT_TRUE(LastDvdJobSummary().aborted);
  EXPECT_EQ(LastDvdJobSummary().report.abortReason, "cannot create the output folder " + g_outputFolder);
  EXPECT_TRUE(Logged("cannot create the output folder"));
  EXPECT_EQ(g_clipCount.load(), 1);
}

// The same clips from the folder, from a folder whose title VOB is cut into
// two files, and from ISO images of both (read through libdvdread) give
// byte-identical output.
TEST_F(DvdJobTest, FolderSplitFolderAndIsoImagesGiveIdenticalOutput) {
  if (!test::HaveTool("genisoimage")) TAVIK_SKIP_OR_FAIL("genisoimage missing");
  const fs::path split = SplitFolder();
  auto makeIso = [&](const fs::path& folder, const std::string& name) { return MakeIso(folder, name); };
  const std::vector<std::string> sources = {Root(), split.string(), makeIso(Root(), "disc.iso"),
                                            makeIso(split, "split.iso")};
  std::vector<std::vector<uint8_t>> outputs;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    UseDisc(source);
    // Chapter 2 runs on from the cut; chapter 3 lies after it. The end marks
    // lie past the title, so each clip holds every sector to the title's end.
    SetClips({{2, 2, 2, 100, kFormatWav}, {3, 4, 5, 100, kFormatWav}});
    RunJob();
    auto a = test::ReadFileBytes(Out("DVD Clip 01.wav"));
    const auto b = test::ReadFileBytes(Out("DVD Clip 02.wav"));
    EXPECT_GT(a.size(), 46u + 48000 * 4);
    a.insert(a.end(), b.begin(), b.end());
    outputs.push_back(a);
    fs::remove_all(out_);
  }
  for (size_t i = 1; i < outputs.size(); ++i) EXPECT_TRUE(outputs[i] == outputs[0]) << sources[i];
  EXPECT_FALSE(Logged("libdvdread"));
}

// Whichever side of a clip ends first, the job ends: an encoder that cannot
// create its file, a decoder that gets no sectors (with an encoder waiting).
TEST_F(DvdJobTest, NoThreadOfAClipWaitsForever) {
  struct Case {
    const char* what;
    Clip clip;
    const char* blocked;  // output name made a folder so the encoder fails at once
  };
  const Case cases[] = {
      {"MP3 encoder fails early", {1, 0, 0, 8, kFormatMp3}, "DVD Clip 01.mp3"},
      {"Ogg encoder fails early", {1, 0, 0, 8, kFormatOgg}, "DVD Clip 01.ogg"},
      {"MP3 clip without sectors", {9, 0, 0, 8, kFormatMp3}, nullptr},
      {"Ogg clip without sectors", {9, 0, 0, 8, kFormatOgg}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out_);
    if (c.blocked != nullptr) fs::create_directories(Out(c.blocked));
    UseDisc(Root());
    SetClips({c.clip, {4, 6, 6, 8, kFormatWav}});
    RunJob();
    // The next clip is still made.
    EXPECT_TRUE(test::ReadDvdWav(Out("DVD Clip 02.wav").string()).ok);
  }
}

// A clip from B to E seconds (P = its chapter's start) holds the decoded
// audio from (B - P) x 48,000 to (E - P) x 48,000 output frames of the
// chapter: exactly (E - B) x 48,000 frames unless the audio ends first. The
// same from the folder, a folder with the title cut into two files and an
// ISO image, run after run, and the same length reaches MP3 and Ogg.
TEST_F(DvdJobTest, ClipsHaveExactLengthsFromEverySourceAndInEveryFormat) {
  if (!test::HaveTool("genisoimage") || !test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("genisoimage or ffmpeg missing");
  struct Row {
    Clip clip;
    size_t frames;  // 0: up to the end of the title's audio
    const char* file;
  };
  const Row rows[] = {
      {{1, 0, 0, 7, kFormatWav}, 7 * 48000, "DVD Clip 01.wav"},
      {{1, 0, 2, 5, kFormatWav}, 3 * 48000, "DVD Clip 02.wav"},
      {{2, 2, 3, 6, kFormatWav}, 3 * 48000, "DVD Clip 03.wav"},
      {{3, 4, 5, 100, kFormatWav}, 0, "DVD Clip 04.wav"},
      {{1, 0, 2, 5, kFormatMp3}, 3 * 48000, "DVD Clip 05.mp3"},
      {{1, 0, 2, 5, kFormatOgg}, 3 * 48000, "DVD Clip 06.ogg"},
      {{2, 2, 2, 3, kFormatOgg}, 1 * 48000, "DVD Clip 07.ogg"},
      {{3, 4, 4, 100, kFormatWav}, 0, "DVD Clip 08.wav"},
  };
  std::vector<Clip> clips;
  for (const Row& r : rows) clips.push_back(r.clip);

  const fs::path split = SplitFolder();
  const std::vector<std::string> sources = {Root(), split.string(), MakeIso(Root(), "disc.iso"), Root()};
  std::vector<std::vector<uint8_t>> wavBytes;   // per source: every WAV file
  std::vector<std::vector<int16_t>> encoded;    // per source: MP3 and Ogg decoded
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    UseDisc(source);
    SetClips(clips);
    RunJob();
    std::vector<uint8_t> wavs;
    std::vector<int16_t> pcm;
    for (const Row& r : rows) {
      SCOPED_TRACE(r.file);
      const fs::path file = Out(r.file);
      if (r.clip.format == kFormatWav) {
        const auto wav = test::ReadDvdWav(file.string());
        ASSERT_TRUE(wav.ok);
        const auto bytes = test::ReadFileBytes(file);
        wavs.insert(wavs.end(), bytes.begin(), bytes.end());
        if (r.frames != 0) {
          EXPECT_EQ(wav.samples.size(), r.frames * 2);
        }
      } else {
        EXPECT_EQ(EncodedFrames(file), r.frames);
        const auto samples = DecodeWithFfmpeg(file);
        pcm.insert(pcm.end(), samples.begin(), samples.end());
      }
    }
    // Clip 4 runs from 1 s after chapter 3's start to the end of the audio:
    // clip 8 (the whole chapter) from its 48,000th frame on.
    const auto rest = test::ReadDvdWav(Out("DVD Clip 04.wav").string());
    const auto chapter = test::ReadDvdWav(Out("DVD Clip 08.wav").string());
    ASSERT_GT(chapter.samples.size(), 2u * 48000 * 2);
    ASSERT_EQ(rest.samples.size() + 48000 * 2, chapter.samples.size());
    EXPECT_TRUE(std::equal(rest.samples.begin(), rest.samples.end(), chapter.samples.begin() + 48000 * 2));
    // Clip 2 is clip 1's samples from 2 s to 5 s.
    const auto whole = test::ReadDvdWav(Out("DVD Clip 01.wav").string());
    const auto part = test::ReadDvdWav(Out("DVD Clip 02.wav").string());
    ASSERT_EQ(whole.samples.size(), 7u * 48000 * 2);
    EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin() + 2 * 48000 * 2));
    wavBytes.push_back(wavs);
    encoded.push_back(pcm);
    fs::remove_all(out_);
  }
  for (size_t i = 1; i < sources.size(); ++i) {
    EXPECT_TRUE(wavBytes[i] == wavBytes[0]) << sources[i];
    EXPECT_TRUE(encoded[i] == encoded[0]) << sources[i];
  }
}

// One job at a time, whatever its kind: while a DVD job runs, a second DVD
// job and a CD job are refused with a result the front ends can show.
TEST_F(DvdJobTest, SecondJobOfEitherKindIsRefusedWhileOneRuns) {
  progress.tryStarts = true;
  SetClips({{1, 0, 0, 2, kFormatWav}});
  RunJob();
  EXPECT_EQ(progress.secondCd, JobStartResult::kAnotherJobRunning);
  EXPECT_EQ(progress.secondDvd, JobStartResult::kAnotherJobRunning);
  EXPECT_STRNE(JobStartText(JobStartResult::kAnotherJobRunning), "");
  EXPECT_TRUE(Logged("CD job not started: a DVD job is still running"));
  EXPECT_TRUE(Logged("DVD job not started: a DVD job is still running"));
  // The refused starts changed nothing: the running job made its clip.
  EXPECT_EQ(test::ReadDvdWav(Out("DVD Clip 01.wav").string()).samples.size(), 2u * 48000 * 2);

  // A CD job holding the slot refuses a DVD job; once it is given back the
  // DVD job starts.
  ASSERT_EQ(ClaimJobSlot(JobKind::kCd), JobStartResult::kStarted);
  EXPECT_TRUE(CdJobActive());
  EXPECT_EQ(StartDvdJob(&progress).result, JobStartResult::kAnotherJobRunning);
  EXPECT_FALSE(DvdJobActive());
  ReleaseJobSlot(JobKind::kCd);
  progress.tryStarts = false;
  SetClips({{1, 0, 0, 1, kFormatWav}});
  RunJob();
  // The first job's clip keeps its name; this one takes the next free name.
  EXPECT_EQ(test::ReadDvdWav(Out("DVD Clip 01.wav").string()).samples.size(), 2u * 48000 * 2);
  EXPECT_EQ(test::ReadDvdWav(Out("DVD Clip 01 (2).wav").string()).samples.size(), 1u * 48000 * 2);
}

TEST(DvdSectorScrambledTest, OnlyMarkedPacketsCount) {
  test::Bytes sector = test::ToSectors(test::Concat({test::PackHeader(), test::AudioPacket(0x80, test::Counting(100))}));
  EXPECT_FALSE(DvdSectorScrambled(sector.data()));
  for (uint8_t bits : {0x10, 0x20, 0x30}) {
    test::Bytes s = sector;
    s[0x14] |= bits;
    EXPECT_TRUE(DvdSectorScrambled(s.data())) << int{bits};
  }
  // Stuffing after the pack header moves the packet: not what a disc holds.
  test::Bytes stuffed = test::ToSectors(test::Concat({test::PackHeader(2), test::AudioPacket(0x80, test::Counting(100))}));
  stuffed[0x14] |= 0x30;
  EXPECT_FALSE(DvdSectorScrambled(stuffed.data()));
}

// An image whose sectors are still scrambled gives no file of noise but a
// log line; a file that is no DVD image stops the job with a log line.
TEST_F(DvdJobTest, EncryptedAndForeignImagesAreNotExtracted) {
  if (!test::HaveTool("genisoimage")) TAVIK_SKIP_OR_FAIL("genisoimage missing");
  const fs::path locked = dir_.path() / "locked";
  fs::create_directories(locked);
  fs::copy(fs::path(Root()) / "VIDEO_TS", locked / "VIDEO_TS");
  auto vob = test::ReadFileBytes(locked / "VIDEO_TS" / "VTS_01_1.VOB");
  for (size_t at = 0; at + 2048 <= vob.size(); at += 2048) {
    if (DvdSectorScrambled(&vob[at]) || vob[at + 17] != 0xBD) continue;
    vob[at + 0x14] |= 0x10;  // marked scrambled, as an encrypted disc stores it
  }
  fs::remove(locked / "VIDEO_TS" / "VTS_01_1.VOB");
  test::WriteFileBytes(locked / "VIDEO_TS" / "VTS_01_1.VOB", vob);
  const std::string iso = (dir_.path() / "locked.iso").string();
  ASSERT_EQ(test::RunCommand({"genisoimage", "-quiet", "-dvd-video", "-o", iso, locked.string()}).exitCode, 0);
  UseDisc(iso);
  SetClips({{1, 0, 0, 4, kFormatWav}});
  RunJob();
  EXPECT_TRUE(Logged("is encrypted"));
  const auto wav = test::ReadDvdWav(Out("DVD Clip 01.wav").string());
  EXPECT_TRUE(!wav.ok || wav.samples.empty());

  const fs::path foreign = dir_.path() / "cd.bin";
  test::WriteFileBytes(foreign, std::vector<uint8_t>(2352 * 300, 0x5A));
  EXPECT_EQ(OpenDiscFiles(foreign.string()), nullptr);
  g_drivePath = foreign.string();
  SetClips({{1, 0, 0, 4, kFormatWav}});
  RunJob();
  EXPECT_TRUE(LastDvdJobSummary().aborted);
  EXPECT_TRUE(Logged("cd.bin"));
  EXPECT_EQ(g_clipCount.load(), 1);
}

}  // namespace
}  // namespace tavik
