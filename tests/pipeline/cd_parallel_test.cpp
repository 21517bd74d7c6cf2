// SPDX-License-Identifier: GPL-3.0-or-later
// The CD job with several encoders at once: files byte for byte as one
// encoder makes them (Ogg streams up to their random serial numbers), in any
// order the encoders end; checksums and outcomes as in a sequential job;
// spill files that never stay behind; a stop that reaches every encoder; a
// failing item that fails alone; per-item progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/messages.h"
#include "core/progress_message.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "encode/item_file.h"
#include "pipeline/cd_encoder_pool.h"
#include "pipeline/cd_job.h"
#include "platform/cd_access.h"
#include "platform/output_file.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four tracks of 9.3, 2.7, 6.7 and 2 seconds; with 1 MiB rings (6 s) the
// first and the third go partly through spill files.
const test::CdLayout kLayout = test::CdLayout::Audio({700, 200, 500, 150});
constexpr uint32_t kTestRingBytes = 1u << 20;

// An Ogg stream with every page's serial number and checksum zeroed: what
// the encoder decides, without the serial number it draws at random.
std::vector<uint8_t> OggWithoutSerials(std::vector<uint8_t> bytes) {
  EXPECT_TRUE(test::ZeroOggSerials(bytes)) << "not a whole Ogg stream";
  return bytes;
}

// A layer over the image that clears g_jobRunning after a number of reads.
class StoppingLayer : public CdAccess {
 public:
  std::atomic<int> stopAfterReads{-1};
  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override { return real().ReadTOC(h, t); }
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override { return Count(real().ReadCDAudioLBA(h, b)); }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    return Count(real().ReadCDAudioLBAEx(h, b, o));
  }
  void CloseCDHandle(CdHandle h) override { real().CloseCDHandle(h); }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  int Count(int rc) {
    if (++reads_ == stopAfterReads.load()) g_jobRunning = 0;
    return rc;
  }
  std::atomic<int> reads_{0};
};

class CdParallelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::SetUpSuiteImage(kLayout, images); }
  static void TearDownTestSuite() { test::TearDownSuiteImage(images); }
  void SetUp() override {
    test::ResetForCdTest();
    const char* tmp = std::getenv("TMPDIR");
    oldTmp = tmp != nullptr ? tmp : "";
    fs::create_directories(dir.path() / "tmp");
    setenv("TMPDIR", (dir.path() / "tmp").c_str(), 1);
    SetLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logs.push_back(line);
    });
    test::SelectCdImage((images->path() / "disc.cue").string());
    if (HasFatalFailure()) return;
    SetReplaceExistingFiles(false);
    SetCdWorkerRingBytesForTests(kTestRingBytes);
  }
  void TearDown() override {
    SetCdEncoderDelayForTests(0, 0);
    SetCdWorkerRingBytesForTests(0);
    SetCdAccess(nullptr);
    SetLogSink({});
    if (oldTmp.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", oldTmp.c_str(), 1);
    }
  }

  void SetFormats(const std::vector<uint8_t>& formats) { test::SetItemFormats(formats); }
  // Runs a job with `encoders` encoders into the folder `name`.
  CdJobSummary Rip(int encoders, const std::string& name) {
    g_settings.cdEncoders = static_cast<uint8_t>(encoders);
    g_outputFolder = (dir.path() / name).string() + "/";
    progress = std::make_unique<test::RecordingWindow>();
    EXPECT_TRUE(StartCdJob(progress.get()));
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (CdJobActive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(CdJobActive()) << "the job thread did not end";
    return LastCdJobSummary();
  }
  std::vector<uint8_t> FileBytes(const std::string& folder, const std::string& file, uint8_t format) {
    auto bytes = test::ReadFileBytes(dir.path() / folder / file);
    EXPECT_GT(bytes.size(), 1000u) << folder << "/" << file;
    if (format == kFormatOgg || format == kFormatOpus) bytes = OggWithoutSerials(std::move(bytes));
    return bytes;
  }
  int LogsContaining(const std::string& text) {
    std::lock_guard lock(logMutex);
    return static_cast<int>(
        std::count_if(logs.begin(), logs.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  // What is left in the spill folder and partial files in `folder`.
  std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path() / "tmp")) left.push_back(e.path().string());
    if (fs::exists(dir.path() / folder)) {
      for (const auto& e : fs::directory_iterator(dir.path() / folder)) {
        if (IsPartialOutputName(e.path().string())) left.push_back(e.path().string());
      }
    }
    return left;
  }

  static test::TempDir* images;
  test::TempDir dir;
  std::string oldTmp;
  std::unique_ptr<test::RecordingWindow> progress;
  std::mutex logMutex;
  std::vector<std::string> logs;
};
test::TempDir* CdParallelTest::images = nullptr;

const char* Extension(uint8_t format) {
  switch (format) {
    case kFormatMp3: return ".mp3";
    case kFormatOgg: return ".ogg";
    case kFormatFlac: return ".flac";
    default: return ".opus";
  }
}

struct FormatCase {
  const char* name;
  uint8_t format;
};

class CdParallelFormats : public CdParallelTest, public ::testing::WithParamInterface<FormatCase> {};

// One encoder, two and three: the same files (ReplayGain tags included),
// the same checksums, test-and-copy CRCs and outcomes; with three encoders the first track's encoder is held back, so
// it ends after the tracks read after it.
TEST_P(CdParallelFormats, FilesAndRecordsMatchASequentialRip) {
  const uint8_t f = GetParam().format;
  SetFormats({f, f, f, f});
  g_settings.cdWriteCue = true;
  g_settings.cdTestAndCopy = true;
  g_settings.replayGain = true;  // the gain tags are in the files compared
  const CdJobSummary one = Rip(1, "one");
  ASSERT_EQ(one.report.items.size(), 4u);
  for (const ItemOutcome& o : one.report.items) ASSERT_EQ(o.status, ItemStatus::kComplete) << o.reason;

  struct Run {
    int encoders;
    int slowItem;
  };
  for (const Run run : {Run{2, 0}, Run{3, 1}}) {
    SCOPED_TRACE(run.encoders);
    SetCdEncoderDelayForTests(run.slowItem, run.slowItem != 0 ? 1500 : 0);
    const std::string folder = "n" + std::to_string(run.encoders);
    const CdJobSummary many = Rip(run.encoders, folder);
    SetCdEncoderDelayForTests(0, 0);
    ASSERT_EQ(many.report.items.size(), 4u);
    ASSERT_EQ(many.tracks.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      const int item = static_cast<int>(i) + 1;
      const ItemOutcome& o = many.report.items[i];
      EXPECT_EQ(o.item, item);
      EXPECT_EQ(o.status, ItemStatus::kComplete) << o.reason;
      char name[32];
      std::snprintf(name, sizeof name, "Track %02d%s", item, Extension(f));
      EXPECT_EQ(fs::path(o.path).filename().string(), name);
      EXPECT_TRUE(FileBytes(folder, name, f) == FileBytes("one", name, f)) << name;
      EXPECT_EQ(many.tracks[i].item, one.tracks[i].item);
      EXPECT_EQ(many.tracks[i].copyCrc, one.tracks[i].copyCrc);
      EXPECT_EQ(many.tracks[i].accurateRipV1, one.tracks[i].accurateRipV1);
      EXPECT_EQ(many.tracks[i].accurateRipV2, one.tracks[i].accurateRipV2);
      EXPECT_EQ(many.tracks[i].samples, one.tracks[i].samples);
      EXPECT_TRUE(many.tracks[i].tested);
      EXPECT_EQ(many.tracks[i].testCrc, one.tracks[i].testCrc);
    }
    EXPECT_EQ(many.itemsAttempted, 4u);
    EXPECT_EQ(many.itemsFailed, 0u);
    EXPECT_FALSE(many.stopped);
    // The CUE sheet names the same files in the same order.
    EXPECT_EQ(test::ReadFileBytes(dir.path() / folder / "Tavik rip.cue"),
              test::ReadFileBytes(dir.path() / "one" / "Tavik rip.cue"));
    EXPECT_TRUE(Leftovers(folder).empty());
  }
  EXPECT_GE(LogsContaining("went partly through spill files"), 1) << "the small rings never spilled";
}

INSTANTIATE_TEST_SUITE_P(Formats, CdParallelFormats,
                         ::testing::Values(FormatCase{"Mp3", kFormatMp3}, FormatCase{"Ogg", kFormatOgg},
                                           FormatCase{"Flac", kFormatFlac}, FormatCase{"Opus", kFormatOpus}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two encoders, the first one slow: its track ends last, yet the report,
// the records and the rip log list the items in track order.
TEST_F(CdParallelTest, ASlowEncoderEndsLastAndTheReportKeepsTrackOrder) {
  SetFormats({kFormatFlac, kFormatFlac, kFormatFlac});
  SetCdEncoderDelayForTests(1, 1500);
  const CdJobSummary s = Rip(2, "out");
  ASSERT_EQ(s.report.items.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.report.items[static_cast<size_t>(i)].item, i + 1);
    EXPECT_EQ(s.tracks[static_cast<size_t>(i)].item, i + 1);
    EXPECT_EQ(s.report.items[static_cast<size_t>(i)].status, ItemStatus::kComplete);
  }
  // The per-item 100s came in the order the encoders ended: 2 before 1.
  std::vector<int> ended;
  for (const auto& m : progress->Messages()) {
    if (m.msg != MSG_PROGRESS) continue;
    const ProgressMessage p = ReadProgressMessage(m.wParam, 0);
    if (p.itemProgress && p.percent == 100) ended.push_back(p.item);
  }
  ASSERT_EQ(ended.size(), 3u);
  EXPECT_LT(std::find(ended.begin(), ended.end(), 2) - ended.begin(),
            std::find(ended.begin(), ended.end(), 1) - ended.begin());
  // The rip log lists the tracks in order.
  ASSERT_FALSE(s.logPath.empty());
  const auto log = test::ReadFileBytes(s.logPath);
  const std::string text(log.begin(), log.end());
  const size_t t1 = text.find("Track 01.flac");
  const size_t t2 = text.find("Track 02.flac");
  const size_t t3 = text.find("Track 03.flac");
  ASSERT_NE(t1, std::string::npos);
  EXPECT_LT(t1, t2);
  EXPECT_LT(t2, t3);
}

// A stop while one encoder is held back and the next track spills: every
// encoder ends, each kept file is a stopped or complete item's, no partial
// or spill file stays, no track after the stop is begun.
TEST_F(CdParallelTest, AStopReachesEveryEncoderAndLeavesNoTemporaryFiles) {
  StoppingLayer layer;
  // Track 1 takes 27 reads, track 2 8: the stop comes while track 3 is read.
  layer.stopAfterReads = 27 + 8 + 10;
  SetCdAccess(&layer);
  SetFormats({kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus});
  SetCdEncoderDelayForTests(1, 60000);  // ended by the stop only
  const CdJobSummary s = Rip(3, "out");
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(g_jobRunning.load(), 0);
  ASSERT_EQ(s.report.items.size(), 3u) << "track 4 was begun after the stop";
  // Track 1's encoder was held back until the stop.
  EXPECT_EQ(s.report.items[0].status, ItemStatus::kStopped);
  for (const ItemOutcome& o : s.report.items) {
    EXPECT_TRUE(o.status == ItemStatus::kStopped || o.status == ItemStatus::kComplete)
        << o.item << ": " << ItemStatusText(o);
    if (!o.path.empty()) {
      EXPECT_TRUE(fs::is_regular_file(o.path)) << o.path;
    }
  }
  EXPECT_EQ(s.report.items[2].status, ItemStatus::kStopped);
  EXPECT_TRUE(Leftovers("out").empty());
  EXPECT_GE(LogsContaining("went partly through spill files"), 1);
}

// A folder where track 2's file should go fails that item only.
TEST_F(CdParallelTest, AFailingItemFailsAlone) {
  fs::create_directories(dir.path() / "out" / "Track 02.ogg");
  SetFormats({kFormatOgg, kFormatOgg, kFormatOgg});
  const CdJobSummary s = Rip(2, "out");
  ASSERT_EQ(s.report.items.size(), 3u);
  EXPECT_EQ(s.report.items[0].status, ItemStatus::kComplete);
  EXPECT_EQ(s.report.items[1].status, ItemStatus::kFailed);
  EXPECT_NE(s.report.items[1].reason.find("is a folder"), std::string::npos) << s.report.items[1].reason;
  EXPECT_EQ(s.report.items[2].status, ItemStatus::kComplete);
  EXPECT_EQ(s.itemsFailed, 1u);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "out" / "Track 03.ogg"));
  EXPECT_TRUE(Leftovers("out").empty());
}

// The setting: 0 is one encoder per core, at most 4; others as set, at
// most kCdMaxEncoders.
TEST(CdEncoderCountTest, AutomaticIsTheCoresCappedAtFour) {
  Settings s = DefaultSettings();
  EXPECT_EQ(s.cdEncoders, 0);
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(CdEncoderCount(s), std::min(cores, 4));
  for (const auto& [set, want] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {4, 4}, {8, 8}, {200, 8}}) {
    s.cdEncoders = static_cast<uint8_t>(set);
    EXPECT_EQ(CdEncoderCount(s), want) << set;
  }
}

// The per-item percentage form: read back as itself, never as an
// announcement or a plain percentage.
TEST(ItemProgressTest, ReadsBackItemAndPercent) {
  test::RecordingWindow w;
  SendItemProgress(&w, 7, 0);
  SendItemProgress(&w, 7, 55);
  SendItemProgress(&w, 32, 100);
  SendItemProgress(&w, 3, 250);
  SendProgressAnnouncement(&w, 2, "x");
  SendProgressPercent(&w, 40);
  const auto m = w.Messages();
  ASSERT_EQ(m.size(), 6u);
  struct Want {
    bool itemProgress, announcement;
    int item;
    unsigned percent;
  };
  const Want want[] = {{true, false, 7, 0}, {true, false, 7, 55}, {true, false, 32, 100},
                       {true, false, 3, 100}, {false, true, 2, 0}, {false, false, 0, 40}};
  for (size_t i = 0; i < m.size(); ++i) {
    const ProgressMessage p = ReadProgressMessage(m[i].wParam, m[i].lParam);
    EXPECT_EQ(p.itemProgress, want[i].itemProgress) << i;
    EXPECT_EQ(p.announcement, want[i].announcement) << i;
    EXPECT_EQ(p.item, want[i].item) << i;
    EXPECT_EQ(p.percent, want[i].percent) << i;
  }
}

}  // namespace
}  // namespace tavik
