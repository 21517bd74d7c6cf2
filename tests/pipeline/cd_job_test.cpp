// SPDX-License-Identifier: GPL-3.0-or-later
// The CD extraction job end to end on generated images: WAV files byte for
// byte, progress messages, the retry policy with a layer that fails on
// purpose, stops in the middle of WAV and Ogg items, MP3 items without an
// encoder, the output folder, and WAV files in other formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/log.h"
#include "core/messages.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "encode/encoders.h"
#include "encode/item_file.h"
#include "pipeline/cd_job.h"
#include "core/ring_buffer.h"
#include "platform/cd_access.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CdLayout;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Wav {
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  std::vector<uint8_t> data;
};

// Reads a WAV file of ours and checks that its sizes agree with the file.
Wav ReadWav(const fs::path& path) {
  Wav w;
  const auto bytes = test::ReadFileBytes(path);
  EXPECT_GE(bytes.size(), 44u) << path;
  if (bytes.size() < 44) return w;
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(&bytes[4]), bytes.size() - 8) << path;
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le32(&bytes[40]), bytes.size() - 44) << path;
  w.channels = Le16(&bytes[22]);
  w.rate = Le32(&bytes[24]);
  w.byteRate = Le32(&bytes[28]);
  w.blockAlign = Le16(&bytes[32]);
  w.bits = Le16(&bytes[34]);
  w.data.assign(bytes.begin() + 44, bytes.end());
  return w;
}

// A layer over libcdio that records every read and can fail reads or stop
// the job on purpose. Called from the job thread and the reader thread.
class ScriptedLayer : public CdAccess {
 public:
  struct Read {
    uint32_t start, count;
    bool verified, ok;
  };
  // (start, count, verified) -> true to fail this attempt.
  std::function<bool(uint32_t, uint32_t, bool)> failWhen;
  // After this many successful reads g_jobRunning is cleared (as Stop does).
  int stopAfterReads = -1;

  std::vector<Read> Reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int Count(uint32_t start, bool verified, uint32_t count) {
    int n = 0;
    for (const Read& r : Reads()) n += r.start == start && r.verified == verified && r.count == count;
    return n;
  }

  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override { return real().ReadTOC(h, t); }
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override { return Do(b, false, [&] { return real().ReadCDAudioLBA(h, b); }); }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    return Do(b, true, [&] { return real().ReadCDAudioLBAEx(h, b, o); });
  }
  void CloseCDHandle(CdHandle h) override { real().CloseCDHandle(h); }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  template <typename F>
  int Do(CdReadBlock& b, bool verified, F read) {
    const bool fail = failWhen && failWhen(b.startFrame, b.frameCount, verified);
    int rc = kCdError;
    if (fail) {
      b.dataLength = 0;
    } else {
      rc = read();
    }
    std::lock_guard lock(mutex_);
    reads_.push_back({b.startFrame, b.frameCount, verified, rc == kCdOk});
    if (rc == kCdOk && ++okReads_ == stopAfterReads) {
      g_jobRunning = 0;
    }
    return rc;
  }
  std::mutex mutex_;
  std::vector<Read> reads_;
  int okReads_ = 0;
};

// Track 2 has 27 frames; track 4 has a stored pregap, so track 3 runs into it.
const CdLayout kLayout({{true, 300, 0}, {true, 27, 0}, {true, 40, 0}, {true, 150, 75}, {true, 53, 0}});

class CdJobTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::SetUpSuiteImage(kLayout, images); }
  static void TearDownTestSuite() { test::TearDownSuiteImage(images); }
  void SetUp() override {
    test::ResetForCdTest();
    // These tests follow the single encoder's path through g_pcmRing; the
    // parallel encoders have their own tests (cd_parallel_test.cpp).
    g_settings.cdEncoders = 1;
    outDir = dir.path() / "music" / "ripped";
    g_outputFolder = outDir.string() + "/";
    SetLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logs.push_back(line);
    });
    progress.captureText = true;
    UseImage((images->path() / "disc.cue").string());
    SetReplaceExistingFiles(false);
  }
  void TearDown() override {
    SetReplaceExistingFiles(false);
    SetCdAccess(nullptr);
    SetLogSink({});
  }

  void UseImage(const std::string& cue) { test::SelectCdImage(cue); }
  void SetFormats(const std::vector<uint8_t>& formats) { test::SetItemFormats(formats); }
  // Starts the job as the progress dialog does and waits for its thread to
  // end; a thread left waiting fails the test instead of hanging it.
  void RunJob() {
    ASSERT_TRUE(StartCdJob(&progress));
    WaitForJobEnd();
  }
  static void WaitForJobEnd() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (CdJobActive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(CdJobActive()) << "the job thread did not end";
    EXPECT_EQ(g_jobRunning.load(), 0);
  }
  fs::path Out(const std::string& name) const { return outDir / name; }
  // The messages of item `item`: from its announcement up to the next one.
  std::vector<WParam> ItemMessages(int item) {
    std::vector<WParam> out;
    bool in = false;
    for (const auto& m : progress.Messages()) {
      if (m.msg != MSG_PROGRESS) continue;
      if (m.wParam >= 1000) in = m.wParam == static_cast<WParam>(1000 * item);
      if (in) out.push_back(m.wParam);
    }
    return out;
  }
  std::vector<WParam> Announcements() {
    std::vector<WParam> out;
    for (const auto& m : progress.Messages()) {
      if (m.msg == MSG_PROGRESS && m.wParam >= 1000) out.push_back(m.wParam);
    }
    return out;
  }
  int LogsContaining(const std::string& text) {
    std::lock_guard lock(logMutex);
    int n = 0;
    for (const auto& l : logs) n += l.find(text) != std::string::npos;
    return n;
  }

  static test::TempDir* images;
  test::TempDir dir;
  fs::path outDir;
  test::RecordingWindow progress;
  std::mutex logMutex;
  std::vector<std::string> logs;
};
test::TempDir* CdJobTest::images = nullptr;

// ---- WAV items

class CdJobWavModes : public CdJobTest, public ::testing::WithParamInterface<uint8_t> {};

// Every track, read plainly, with verification, or plainly with
// verification as fall-back, holds exactly the frames that were written.
TEST_P(CdJobWavModes, EveryTrackRipsByteForByte) {
  g_settings.cdJitterMode = GetParam();
  SetFormats({kFormatWav, kFormatWav, kFormatWav, kFormatWav, kFormatWav});
  RunJob();
  for (int t = 1; t <= 5; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %02d.wav", t);
    const Wav w = ReadWav(Out(name));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100u);
    EXPECT_EQ(w.byteRate, 176400u);
    EXPECT_EQ(w.blockAlign, 4);
    EXPECT_EQ(w.bits, 16);
    EXPECT_EQ(w.data.size(), 2352u * kLayout.TrackLength(t)) << name;
    EXPECT_TRUE(w.data == kLayout.TrackBytes(t)) << name;
  }
  const CdJobSummary s = LastCdJobSummary();
  EXPECT_EQ(s.itemsAttempted, 5u);
  EXPECT_EQ(s.itemsFailed, 0u);
  EXPECT_EQ(s.blocksSkipped, 0u);
  EXPECT_FALSE(s.stopped);
  EXPECT_FALSE(s.aborted);
}

INSTANTIATE_TEST_SUITE_P(JitterModes, CdJobWavModes, ::testing::Values(0, 1, 2));

// Announcement with the path, then a percentage before every fifth read, then 100.
TEST_F(CdJobTest, ProgressAnnouncesEachItemAndCountsItsBlocks) {
  SetFormats({kFormatWav, kFormatWav});
  RunJob();
  const auto messages = progress.Messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].msg, MSG_PROGRESS);
  EXPECT_EQ(messages[0].wParam, 1000u);
  EXPECT_EQ(messages[0].text, Out("Track 01").string());
  // 300 frames: 12 reads, percentages before reads 1, 6 and 11.
  EXPECT_EQ(ItemMessages(1), (std::vector<WParam>{1000, 0, 43, 86, 100}));
  // 27 frames: read as 26 + 1; the only percentage while reading is 0.
  EXPECT_EQ(ItemMessages(2), (std::vector<WParam>{2000, 0, 100}));
  EXPECT_EQ(g_progressWnd.load(), &progress);
  EXPECT_EQ(g_currentItem.load(), 2);
}

TEST_F(CdJobTest, TrackOf27FramesIsReadAs26And1) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatNone, kFormatWav});
  RunJob();
  const auto reads = layer.Reads();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].start, 300u);
  EXPECT_EQ(reads[0].count, 26u);
  EXPECT_EQ(reads[1].start, 326u);
  EXPECT_EQ(reads[1].count, 1u);
  EXPECT_EQ(ReadWav(Out("Track 02.wav")).data.size(), 27u * 2352);
}

// A track without audio is no valid file: none is made (a file of that name
// from before stays as it was), and the item is failed with the reason.
TEST_F(CdJobTest, EmptyTrackLeavesNoFileAndFailsWithTheReason) {
  g_trackSpans[1].lengthSectors = 0;
  fs::create_directories(outDir);
  test::WriteFileBytes(Out("Track 01.wav"), {'o', 'l', 'd'});
  SetFormats({kFormatWav});
  RunJob();
  EXPECT_EQ(test::ReadFileBytes(Out("Track 01.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(ItemMessages(1), (std::vector<WParam>{1000})) << "no 100 for a file that was not made";
  const JobReport report = LastCdJobSummary().report;
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].status, ItemStatus::kFailed);
  EXPECT_EQ(report.items[0].reason, "the track holds no audio (0 frames)");
  EXPECT_EQ(fs::directory_iterator(outDir) != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(outDir)) {
    EXPECT_FALSE(IsPartialOutputName(e.path().string())) << e.path();
  }
}

TEST_F(CdJobTest, UncheckedItemsMakeNoFileAndNoAnnouncement) {
  SetFormats({kFormatNone, kFormatNone, kFormatWav});
  RunJob();
  EXPECT_EQ(Announcements(), (std::vector<WParam>{3000}));
  EXPECT_FALSE(fs::exists(Out("Track 01.wav")));
  EXPECT_TRUE(fs::exists(Out("Track 03.wav")));
  // The one file and the rip log beside it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(outDir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tavik rip.log", "Track 03.wav"}));
}

// ---- the retry policy

struct JitterCase {
  const char* name;
  uint8_t mode;
  int plainFailures;     // failing attempts of plain reads of the bad block before one succeeds
  int verifiedFailures;  // the same for verified reads
  int wantPlain, wantVerified;
  bool skipped;
};

void PrintTo(const JitterCase& c, std::ostream* os) { *os << c.name; }

class CdJobJitter : public CdJobTest, public ::testing::WithParamInterface<JitterCase> {};

// The second block of track 1 (frames 26..51) fails as the case says.
TEST_P(CdJobJitter, AttemptsFollowTheModeAndAFailedBlockIsSkipped) {
  const JitterCase& c = GetParam();
  g_settings.cdJitterMode = c.mode;
  ScriptedLayer layer;
  std::mutex m;
  int plainTries = 0, verifiedTries = 0;
  layer.failWhen = [&](uint32_t start, uint32_t count, bool verified) {
    if (start < 26 || start > 51) return false;
    // The frames of a block that stays bad fail one by one too.
    if (count == 1) return c.skipped;
    std::lock_guard lock(m);
    return verified ? verifiedTries++ < c.verifiedFailures : plainTries++ < c.plainFailures;
  };
  SetCdAccess(&layer);
  SetFormats({kFormatWav});
  RunJob();

  EXPECT_EQ(layer.Count(26, false, 26), c.wantPlain);
  EXPECT_EQ(layer.Count(26, true, 26), c.wantVerified);
  auto want = kLayout.TrackBytes(1);
  if (c.skipped) want.erase(want.begin() + 26 * 2352, want.begin() + 52 * 2352);
  const Wav w = ReadWav(Out("Track 01.wav"));
  EXPECT_TRUE(w.data == want) << "got " << w.data.size() << " bytes";
  EXPECT_EQ(LastCdJobSummary().blocksSkipped, c.skipped ? 1u : 0u);
  EXPECT_EQ(LogsContaining("cannot read frames 26 to 51"), c.skipped ? 1 : 0);
}

constexpr int kAlways = 1000;
INSTANTIATE_TEST_SUITE_P(
    Modes, CdJobJitter,
    ::testing::Values(JitterCase{"AlwaysFails", 0, kAlways, kAlways, 0, 3, true},
                      JitterCase{"AlwaysRecovers", 0, 0, 2, 0, 3, false},
                      JitterCase{"NeverFails", 1, kAlways, kAlways, 3, 0, true},
                      JitterCase{"NeverRecovers", 1, 1, kAlways, 2, 0, false},
                      JitterCase{"OnErrorFails", 2, kAlways, kAlways, 3, 3, true},
                      JitterCase{"OnErrorVerifiedRecovers", 2, kAlways, 1, 3, 2, false},
                      JitterCase{"OnErrorPlainRecovers", 2, 2, kAlways, 3, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A block that fails in every attempt is read again frame by frame: only
// the frames that still fail are lost, they are logged as one run, and the
// item is partial by exactly their length. Such a file never replaces one
// the user already has.
TEST_F(CdJobTest, FailedBlockKeepsEveryFrameThatReadsOnItsOwn) {
  SetReplaceExistingFiles(true);
  g_settings.cdJitterMode = 1;
  ScriptedLayer layer;
  layer.failWhen = [](uint32_t start, uint32_t count, bool) {
    return (count > 1 && start == 26) || (count == 1 && start >= 40 && start <= 44);
  };
  SetCdAccess(&layer);
  SetFormats({kFormatWav, kFormatWav});
  fs::create_directories(outDir);
  test::WriteFileBytes(Out("Track 02.wav"), {'o', 'l', 'd'});
  g_trackSpans[2] = g_trackSpans[1];  // track 2 reads the same frames, over an existing file
  RunJob();
  auto want = kLayout.TrackBytes(1);
  want.erase(want.begin() + 40 * 2352, want.begin() + 45 * 2352);
  const Wav w = ReadWav(Out("Track 01.wav"));
  EXPECT_TRUE(w.data == want) << "got " << w.data.size() << " bytes";
  EXPECT_EQ(LogsContaining("cannot read frames 40 to 44"), 2);
  EXPECT_EQ(LogsContaining("cannot read frames"), 2);
  const JobReport report = LastCdJobSummary().report;
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].status, ItemStatus::kPartial);
  EXPECT_NEAR(report.items[0].secondsLost, 5.0 / 75, 1e-9);
  EXPECT_EQ(report.items[1].status, ItemStatus::kFailed);
  EXPECT_NE(report.items[1].reason.find("already exists and was kept"), std::string::npos) << report.items[1].reason;
  EXPECT_EQ(test::ReadFileBytes(Out("Track 02.wav")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(JobSummaryLine(report), "1 partial (0.07 s lost), 1 failed");
}

TEST_F(CdJobTest, UnknownJitterModeReadsNothing) {
  g_settings.cdJitterMode = 3;
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatNone, kFormatWav});
  RunJob();
  EXPECT_TRUE(layer.Reads().empty());
  EXPECT_FALSE(fs::exists(Out("Track 02.wav"))) << "a track of which nothing was read makes no file";
  EXPECT_EQ(LastCdJobSummary().blocksSkipped, 2u);
  ASSERT_EQ(LastCdJobSummary().report.items.size(), 1u);
  EXPECT_EQ(LastCdJobSummary().report.items[0].reason, "no audio could be read (unreadable frames)");
}

// ---- scheduling

// The job's threads run in the normal class at the chosen nice level, even
// when the thread that starts the job runs in the batch class (a thread
// inherits its creator's class). The idle class would starve a rip on a
// busy machine.
TEST_F(CdJobTest, JobThreadsRunInTheNormalClassAtTheChosenNiceLevel) {
  const auto self = [] { return static_cast<id_t>(::syscall(SYS_gettid)); };
  errno = 0;
  const int base = ::getpriority(PRIO_PROCESS, self());
  ASSERT_EQ(errno, 0);
  std::mutex seenMutex;
  std::vector<std::pair<int, int>> seen;  // (policy, nice) of every reading thread
  ScriptedLayer layer;
  layer.failWhen = [&](uint32_t, uint32_t, bool) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self());
    std::lock_guard lock(seenMutex);
    seen.emplace_back(sched_getscheduler(0), errno == 0 ? nice : -100);
    return false;
  };
  SetCdAccess(&layer);
  SetFormats({kFormatWav, kFormatOgg});

  // The test thread goes into the batch class and comes back afterwards.
  sched_param param{};
  ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_BATCH, &param), 0);
  SetJobThreadNice(3);
  RunJob();
  SetJobThreadNice(0);
  EXPECT_EQ(pthread_setschedparam(pthread_self(), SCHED_OTHER, &param), 0);

  std::lock_guard lock(seenMutex);
  ASSERT_FALSE(seen.empty());
  for (const auto& [policy, nice] : seen) {
    EXPECT_EQ(policy, SCHED_OTHER);
    // The reader thread of the Ogg item is started by the job thread: it
    // must sit at the same level, not three steps further down.
    EXPECT_EQ(nice, std::min(19, base + 3));
  }
  EXPECT_TRUE(fs::exists(Out("Track 01.wav")));
}

// ---- files already in the output folder

struct RerunCase {
  const char* name;
  bool replace;          // the user chose to replace
  int stopAfterReads;    // -1: the re-rip runs to its end
  const char* newName;   // where the re-rip's file is; null: nowhere
  ItemStatus status;
};

void PrintTo(const RerunCase& c, std::ostream* os) { *os << c.name; }

class CdJobRerun : public CdJobTest, public ::testing::WithParamInterface<RerunCase> {};

// A whole track ripped once, then again into the same folder: the first
// file is lost only where a complete re-rip was allowed to replace it; a
// stopped re-rip (a shorter file) never takes its place.
TEST_P(CdJobRerun, ExistingFileIsKeptUnlessACompleteItemMayReplaceIt) {
  const RerunCase& c = GetParam();
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatWav});
  RunJob();
  const auto first = test::ReadFileBytes(Out("Track 01.wav"));
  ASSERT_EQ(first.size(), 44u + kLayout.TrackBytes(1).size());

  SetReplaceExistingFiles(c.replace);
  ScriptedLayer again;
  again.stopAfterReads = c.stopAfterReads;
  SetCdAccess(&again);
  g_jobRunning = 0;
  RunJob();
  const JobReport report = LastCdJobSummary().report;
  ASSERT_EQ(report.items.size(), 1u);
  EXPECT_EQ(report.items[0].status, c.status);
  EXPECT_EQ(report.items[0].target, Out("Track 01.wav").string());
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(outDir)) {
    if (e.path().extension() != ".log") names.push_back(e.path().filename());
  }
  std::sort(names.begin(), names.end());
  std::vector<fs::path> want{"Track 01.wav"};
  if (c.newName != nullptr && std::string(c.newName) != "Track 01.wav") want.push_back(c.newName);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
  if (c.newName == nullptr) {
    EXPECT_EQ(report.items[0].path, "");
    EXPECT_TRUE(test::ReadFileBytes(Out("Track 01.wav")) == first);
  } else {
    EXPECT_EQ(report.items[0].path, Out(c.newName).string());
    const size_t want = c.stopAfterReads < 0 ? first.size() : 44u + 4 * 61152;
    EXPECT_EQ(test::ReadFileBytes(Out(c.newName)).size(), want);
    if (std::string(c.newName) != "Track 01.wav") {
      EXPECT_TRUE(test::ReadFileBytes(Out("Track 01.wav")) == first);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CdJobRerun,
    ::testing::Values(RerunCase{"KeepBoth", false, -1, "Track 01 (2).wav", ItemStatus::kComplete},
                      RerunCase{"KeepBothStopped", false, 4, "Track 01 (2).wav", ItemStatus::kStopped},
                      RerunCase{"Replace", true, -1, "Track 01.wav", ItemStatus::kComplete},
                      RerunCase{"ReplaceButStopped", true, 4, nullptr, ItemStatus::kStopped}),
    [](const auto& info) { return std::string(info.param.name); });

// A third run without replacing takes the next free number.
TEST_F(CdJobTest, EveryRerunTakesTheNextFreeNumber) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatWav, kFormatNone, kFormatWav});
  for (int run = 0; run < 3; ++run) RunJob();
  for (const char* name : {"Track 01.wav", "Track 01 (2).wav", "Track 01 (3).wav", "Track 03.wav",
                           "Track 03 (2).wav", "Track 03 (3).wav",
                           // Each run's log is kept beside the earlier ones too.
                           "Tavik rip.log", "Tavik rip (2).log", "Tavik rip (3).log"}) {
    EXPECT_TRUE(fs::is_regular_file(Out(name))) << name;
  }
  EXPECT_EQ(LastCdJobSummary().report.items[1].path, Out("Track 03 (3).wav").string());
  EXPECT_EQ(LogsContaining("Track 03.wav already exists and was kept; the new file is Track 03 (3).wav"), 1);
}

// ---- stop

// Stopped after 4 blocks of track 1: a valid, shorter WAV holding exactly
// those blocks, and no later item begun.
TEST_F(CdJobTest, StopInAWavItemKeepsAValidShorterFile) {
  ScriptedLayer layer;
  layer.stopAfterReads = 4;
  SetCdAccess(&layer);
  SetFormats({kFormatWav, kFormatWav});
  RunJob();
  const Wav w = ReadWav(Out("Track 01.wav"));
  EXPECT_EQ(test::ReadFileBytes(Out("Track 01.wav")).size(), 44u + 4 * 61152);
  const auto all = kLayout.TrackBytes(1);
  EXPECT_TRUE(std::equal(w.data.begin(), w.data.end(), all.begin()));
  EXPECT_FALSE(fs::exists(Out("Track 02.wav")));
  EXPECT_EQ(Announcements(), (std::vector<WParam>{1000}));
  EXPECT_EQ(layer.Reads().size(), 4u);
  EXPECT_TRUE(LastCdJobSummary().stopped);
  EXPECT_EQ(LastCdJobSummary().itemsFailed, 0u);
}

// An Ogg item: the reader thread reads the whole track into the ring, the
// (stand-in) encoder drains it, and the job goes on to the next item.
TEST_F(CdJobTest, OggItemDrainsTheRingAndTheJobGoesOn) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatOgg, kFormatWav});
  RunJob();
  uint32_t framesRead = 0;
  for (const auto& r : layer.Reads()) {
    if (r.start < 300) framesRead += r.count;
  }
  EXPECT_EQ(framesRead, 300u);
  EXPECT_EQ(g_pcmRing.endOfStream.load(), 1);
  EXPECT_EQ(g_pcmRing.drained.load(), 1);
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReadWav(Out("Track 02.wav")).data == kLayout.TrackBytes(2));
  EXPECT_EQ(Announcements(), (std::vector<WParam>{1000, 2000}));
}

TEST_F(CdJobTest, StopInAnOggItemEndsBothThreadsAndStartsNothingLater) {
  ScriptedLayer layer;
  layer.stopAfterReads = 3;
  SetCdAccess(&layer);
  SetFormats({kFormatOgg, kFormatWav, kFormatOgg});
  RunJob();
  EXPECT_EQ(layer.Reads().size(), 3u);
  EXPECT_EQ(g_pcmRing.endOfStream.load(), 1);
  EXPECT_EQ(Announcements(), (std::vector<WParam>{1000}));
  EXPECT_FALSE(fs::exists(Out("Track 02.wav")));
  EXPECT_FALSE(fs::exists(Out("Track 03.ogg")));
  EXPECT_TRUE(LastCdJobSummary().stopped);
}

// Without the MP3 encoder library MP3 items are skipped (each one tries to
// load it again) and the other items are made.
TEST_F(CdJobTest, Mp3ItemsWithoutTheEncoderAreSkipped) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatMp3, kFormatWav, kFormatMp3});
  SetMp3EncoderLibraryName("libtavik-no-such-encoder.so.0");
  RunJob();
  SetMp3EncoderLibraryName("");
  EXPECT_FALSE(fs::exists(Out("Track 01.mp3")));
  EXPECT_FALSE(fs::exists(Out("Track 03.mp3")));
  EXPECT_TRUE(ReadWav(Out("Track 02.wav")).data == kLayout.TrackBytes(2));
  for (const auto& r : layer.Reads()) EXPECT_EQ(r.start / 300, 1u) << "only track 2 is read";
  EXPECT_EQ(LogsContaining(".mp3 skipped"), 2);
  EXPECT_EQ(Announcements(), (std::vector<WParam>{1000, 2000, 3000}));
  EXPECT_EQ(LastCdJobSummary().itemsFailed, 2u);
}

TEST_F(CdJobTest, StopBeforeTheJobReadsNothing) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  SetFormats({kFormatWav});
  // The job's first message is the announcement; stop right there.
  struct StopWindow : test::RecordingWindow {
    MsgResult HandleMessage(uint32_t msg, WParam w, LParam l) override {
      if (msg == MSG_PROGRESS && w == 1000) g_jobRunning = 0;
      return RecordingWindow::HandleMessage(msg, w, l);
    }
  } window;
  ASSERT_TRUE(StartCdJob(&window));
  WaitForJobEnd();
  EXPECT_TRUE(layer.Reads().empty());
  EXPECT_FALSE(fs::exists(Out("Track 01.wav")));
}

// ---- the reader thread on its own

// The reader thread's job for g_trackSpans[span] with blocks of its own; the
// ring emptied and the job marked running.
struct ReaderJob {
  explicit ReaderJob(size_t span)
      : block(NewCdReadBlock(kCdReadFrames)), overlap(NewCdReadBlock(kCdOverlapFrames)) {
    job.span = &g_trackSpans[span];
    job.readBlock = block.get();
    job.overlapBlock = overlap.get();
    job.drive = g_drivePath;
    g_jobRunning = 1;
    g_pcmRing.Reset();
  }
  CdReadBlockPtr block, overlap;
  CdJob job;
};

TEST_F(CdJobTest, ReaderThreadPutsTheTrackIntoTheRing) {
  ReaderJob readerJob(3);
  const auto started = std::chrono::steady_clock::now();
  std::thread reader(CdReaderThread, &readerJob.job);
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(10000);
  ASSERT_TRUE(g_pcmRing.WaitForFirstData());
  while (!g_pcmRing.drained.load()) {
    const int32_t n = g_pcmRing.Read(buf.data(), static_cast<uint32_t>(buf.size()));
    got.insert(got.end(), buf.begin(), buf.begin() + n);
  }
  reader.join();
  g_jobRunning = 0;
  EXPECT_TRUE(got == kLayout.TrackBytes(3)) << got.size() << " bytes";
  // The end of the stream comes only after the pause that follows the last block.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kCdReaderEndPauseMs));
}

// When the encoder has gone (readerDone), the reader stops at once instead
// of reading the rest of the track into a ring nobody empties.
TEST_F(CdJobTest, ReaderStopsWhenTheEncoderHasGone) {
  ScriptedLayer layer;
  SetCdAccess(&layer);
  ReaderJob readerJob(1);
  g_pcmRing.readerDone = 1;
  const auto started = std::chrono::steady_clock::now();
  std::thread reader(CdReaderThread, &readerJob.job);
  reader.join();
  g_jobRunning = 0;
  EXPECT_LE(layer.Reads().size(), 1u);
  EXPECT_EQ(g_pcmRing.endOfStream.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms) << "no end-of-track pause either";
}

// ---- output folder and files

TEST_F(CdJobTest, OutputFolderThatCannotBeMadeEndsTheJobAtOnce) {
  std::ofstream(dir / "plainfile") << "x";
  g_outputFolder = (dir / "plainfile" / "out").string() + "/";
  SetFormats({kFormatWav});
  RunJob();
  EXPECT_TRUE(progress.Messages().empty());
  EXPECT_TRUE(LastCdJobSummary().aborted);
  EXPECT_EQ(LogsContaining("cannot create the output folder"), 1);
}

TEST_F(CdJobTest, FileThatCannotBeCreatedIsLoggedAndTheJobGoesOn) {
  fs::create_directories(Out("Track 01.wav"));  // a folder in the file's place
  SetFormats({kFormatWav, kFormatWav});
  RunJob();
  EXPECT_EQ(LogsContaining("is a folder"), 1);
  EXPECT_TRUE(fs::is_directory(Out("Track 01.wav")));
  EXPECT_EQ(ItemMessages(1), (std::vector<WParam>{1000})) << "no reading, no 100 for a file that is not there";
  EXPECT_TRUE(ReadWav(Out("Track 02.wav")).data == kLayout.TrackBytes(2));
  EXPECT_EQ(LastCdJobSummary().itemsFailed, 1u);
}

// At the end the output folder goes to the file manager as one argument,
// never through a shell, and only when there is a desktop.
TEST_F(CdJobTest, OutputFolderIsOpenedAtTheEnd) {
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path record = dir.path() / "xdg-open.args";
  {
    std::ofstream script(bin / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$TAVIK_TEST_RECORD.tmp\"\nmv \"$TAVIK_TEST_RECORD.tmp\" "
              "\"$TAVIK_TEST_RECORD\"\n";
  }
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  setenv("TAVIK_TEST_RECORD", record.c_str(), 1);

  // No desktop: nothing is started.
  outDir = dir.path() / "a";
  g_outputFolder = outDir.string() + "/";
  SetFormats({kFormatNone, kFormatWav});
  RunJob();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(record));

  // A desktop, and a folder name a shell would act on.
  setenv("DISPLAY", ":77", 1);
  outDir = dir.path() / "it's $(touch pwned) `x` ; a&b";
  g_outputFolder = outDir.string() + "/";
  RunJob();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::ifstream in(record);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), g_outputFolder + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(outDir / "pwned"));
  setenv("PATH", oldPath.c_str(), 1);
  unsetenv("DISPLAY");
}

TEST_F(CdJobTest, SecondJobIsRefusedWhileOneIsActive) {
  ScriptedLayer layer;
  std::atomic<bool> release{false};
  layer.failWhen = [&](uint32_t, uint32_t, bool) {
    while (!release) std::this_thread::sleep_for(1ms);
    return false;
  };
  SetCdAccess(&layer);
  SetFormats({kFormatWav});
  ASSERT_TRUE(StartCdJob(&progress));
  EXPECT_FALSE(StartCdJob(&progress));
  release = true;
  WaitForJobEnd();
  EXPECT_TRUE(fs::exists(Out("Track 01.wav")));
}

// ---- WAV files in other formats

struct FormatCase {
  uint8_t rateIndex, channelsIndex, bitsIndex;
  uint32_t rate;
  uint16_t channels, bits;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.rate << " Hz, " << c.channels << " channel(s), " << c.bits << " bits";
}

class CdJobWavFormats : public CdJobTest, public ::testing::WithParamInterface<FormatCase> {};

// The header says what the data holds: the sample count follows the rate,
// and ffprobe reads the same format and length.
TEST_P(CdJobWavFormats, HeaderAndDataAgree) {
  const FormatCase& c = GetParam();
  g_settings.wavSampleRateIndex = c.rateIndex;
  g_settings.wavChannelsIndex = c.channelsIndex;
  g_settings.wavBitsIndex = c.bitsIndex;
  SetFormats({kFormatWav});
  RunJob();
  const Wav w = ReadWav(Out("Track 01.wav"));
  const uint16_t align = static_cast<uint16_t>(c.channels * c.bits / 8);
  EXPECT_EQ(w.channels, c.channels);
  EXPECT_EQ(w.rate, c.rate);
  EXPECT_EQ(w.bits, c.bits);
  EXPECT_EQ(w.blockAlign, align);
  EXPECT_EQ(w.byteRate, c.rate * align);
  ASSERT_EQ(w.data.size() % align, 0u);
  const double seconds = 300.0 / 75;
  const double frames = static_cast<double>(w.data.size() / align);
  EXPECT_NEAR(frames, seconds * c.rate, 2.0);

  if (!test::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  const auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                   "stream=sample_rate,channels,bits_per_sample:stream=duration_ts", "-of",
                                   "default=noprint_wrappers=1", Out("Track 01.wav").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("sample_rate=" + std::to_string(c.rate)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channels=" + std::to_string(c.channels)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bits_per_sample=" + std::to_string(c.bits)), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("duration_ts=" + std::to_string(w.data.size() / align)), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Settings, CdJobWavFormats,
                         ::testing::Values(FormatCase{0, 0, 0, 32000, 1, 8},    // mono, 32 kHz, 8 bit
                                           FormatCase{2, 1, 1, 48000, 2, 16},   // stereo, 48 kHz
                                           FormatCase{1, 0, 1, 44100, 1, 16},   // mono only
                                           FormatCase{1, 1, 0, 44100, 2, 8}));  // 8 bit only

// At the CD's rate the conversion is exact: the mean of both channels
// (rounded down) for mono, the high byte plus 128 for 8 bits.
TEST_F(CdJobTest, MonoAndEightBitAtTheCdRateAreExact) {
  g_settings.wavChannelsIndex = 0;
  g_settings.wavBitsIndex = 0;
  SetFormats({kFormatNone, kFormatWav});
  RunJob();
  const Wav w = ReadWav(Out("Track 02.wav"));
  const auto in = kLayout.TrackBytes(2);
  ASSERT_EQ(w.data.size(), in.size() / 4);
  for (size_t i = 0; i < w.data.size(); ++i) {
    const auto l = static_cast<int16_t>(Le16(&in[4 * i]));
    const auto r = static_cast<int16_t>(Le16(&in[4 * i + 2]));
    const int mean = (l + r) >> 1;
    ASSERT_EQ(w.data[i], static_cast<uint8_t>((mean >> 8) + 128)) << i;
  }
}

// Resampled audio follows the input: the job's 32 kHz mono file against
// ffmpeg's own conversion of the same track.
TEST_F(CdJobTest, ResampledAudioMatchesAnOutsideConversion) {
  if (!test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const fs::path cue = dir.path() / "tone.cue";
  const auto gen = test::RunCommand({test::Python3(), test::MakeCdImageScript(), "--content", "tone", cue.string(), "3s"});
  ASSERT_EQ(gen.exitCode, 0) << gen.out;
  UseImage(cue.string());
  g_settings.wavSampleRateIndex = 0;
  g_settings.wavChannelsIndex = 0;
  SetFormats({kFormatWav});
  RunJob();
  const Wav ours = ReadWav(Out("Track 01.wav"));
  const auto ref = test::RunCommand({"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i",
                                     (dir.path() / "tone.bin").string(), "-ac", "1", "-ar", "32000", "-f", "s16le",
                                     "-y", (dir.path() / "ref.raw").string()});
  ASSERT_EQ(ref.exitCode, 0) << ref.out;
  const auto theirs = test::ReadFileBytes(dir.path() / "ref.raw");
  const size_t n = std::min(ours.data.size(), theirs.size()) / 2;
  ASSERT_GT(n, 90000u);
  double signal = 0, diff = 0;
  for (size_t i = 0; i < n; ++i) {
    const double a = static_cast<int16_t>(Le16(&ours.data[2 * i]));
    const double b = static_cast<int16_t>(Le16(&theirs[2 * i]));
    signal += b * b;
    diff += (a - b) * (a - b);
  }
  EXPECT_GT(signal / static_cast<double>(n), 1e5) << "the reference holds audio";
  EXPECT_LT(std::sqrt(diff / signal), 0.01) << "relative RMS difference";
}

}  // namespace
}  // namespace tavik
