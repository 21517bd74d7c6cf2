// SPDX-License-Identifier: GPL-3.0-or-later
// The libcdio layer on generated images: the table of contents against
// cd-info and against what was written, reads against the known PCM, and
// the runs it must refuse (paranoia would spin for ever on them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/log.h"
#include "disc/cd_fixture.h"
#include "platform/cd_access.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::CdLayout;
using test::CdTrackSpec;

struct LayoutCase {
  const char* name;
  std::vector<CdTrackSpec> tracks;
};

// Audio only with odd lengths and stored pregaps; an enhanced CD (data
// last, after its own pregap); a mixed-mode CD (data first).
const LayoutCase kLayouts[] = {
    {"AudioWithPregaps", {{true, 60, 0}, {true, 27, 0}, {true, 40, 75}, {true, 0, 0}, {true, 33, 10}}},
    {"Enhanced", {{true, 30, 0}, {true, 20, 0}, {true, 26, 5}, {false, 40, 150}}},
    {"DataFirst", {{false, 50, 0}, {true, 30, 0}, {true, 31, 20}}},
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class CdLayoutTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  void SetUp() override {
    layout = CdLayout(GetParam().tracks);
    cue = (dir / "disc.cue").string();
    ASSERT_TRUE(layout.Write(cue));
  }
  test::TempDir dir;
  CdLayout layout;
  std::string cue;
};

TEST_P(CdLayoutTest, TocAgreesWithCdInfoAndWithTheImage) {
  CdAccess& cd = LibcdioCdAccess();
  const CdHandle h = cd.GetCDHandle(cue);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(cd.ModifyCDParms(h, 36, 0), kCdOk);
  CdToc toc{};
  ASSERT_EQ(cd.ReadTOC(h, toc), kCdOk);
  cd.CloseCDHandle(h);

  const int n = layout.TrackCount();
  EXPECT_EQ(TocFirstTrack(toc), 1);
  EXPECT_EQ(TocLastTrack(toc), n);
  EXPECT_EQ(toc[0] << 8 | toc[1], 2 + 8 * (n + 1));
  for (int t = 1; t <= n; ++t) {
    const CdTocEntry e = TocEntryAt(toc, t - 1);
    EXPECT_EQ(e.track, t);
    EXPECT_EQ(e.startSector, layout.TrackStart(t)) << "track " << t;
    EXPECT_EQ((e.adrControl & kTocDataTrackBit) != 0, !layout.tracks()[static_cast<size_t>(t - 1)].audio);
    EXPECT_EQ(e.adrControl & 0xF0, 0x10);
  }
  const CdTocEntry leadOut = TocEntryAt(toc, n);
  EXPECT_EQ(leadOut.track, kTocLeadOutTrack);
  EXPECT_EQ(leadOut.startSector, layout.LeadOut());
  for (size_t i = 4 + 8 * static_cast<size_t>(n + 1); i < toc.size(); ++i) ASSERT_EQ(toc[i], 0) << i;

  if (!test::HaveTool("cd-info")) GTEST_SKIP() << "cd-info missing";
  const auto rows = test::RunCdInfo(cue);
  ASSERT_EQ(rows.size(), static_cast<size_t>(n + 1));
  for (int t = 1; t <= n; ++t) {
    const auto& row = rows[static_cast<size_t>(t - 1)];
    EXPECT_EQ(row.track, t);
    EXPECT_EQ(row.lsn, TocEntryAt(toc, t - 1).startSector);
    EXPECT_EQ(row.kind == "data", (TocEntryAt(toc, t - 1).adrControl & kTocDataTrackBit) != 0);
  }
  EXPECT_EQ(rows.back().kind, "leadout");
  EXPECT_EQ(rows.back().lsn, leadOut.startSector);
}

// Every audio track read in runs of 26 frames, plainly and with
// verification, holds exactly the frames that were written.
TEST_P(CdLayoutTest, ReadsDeliverTheWrittenFrames) {
  CdAccess& cd = LibcdioCdAccess();
  const CdHandle h = cd.GetCDHandle(cue);
  ASSERT_NE(h, 0u);
  auto block = NewCdReadBlock(26);
  auto overlap = NewCdReadBlock(3);
  ASSERT_TRUE(block && overlap);
  for (bool verified : {false, true}) {
    for (int t = 1; t <= layout.TrackCount(); ++t) {
      if (!layout.tracks()[static_cast<size_t>(t - 1)].audio) continue;
      std::vector<uint8_t> got;
      for (uint32_t at = 0; at < layout.TrackLength(t);) {
        const uint32_t chunk = std::min(26u, layout.TrackLength(t) - at);
        block->startFrame = layout.TrackStart(t) + at;
        block->frameCount = chunk;
        const int rc = verified ? cd.ReadCDAudioLBAEx(h, *block, *overlap) : cd.ReadCDAudioLBA(h, *block);
        ASSERT_EQ(rc, kCdOk) << "track " << t << " frame " << at;
        ASSERT_EQ(block->dataLength, chunk * kCdFrameBytes);
        got.insert(got.end(), block->data + block->dataOffset, block->data + block->dataOffset + block->dataLength);
        at += chunk;
      }
      // A track's length runs to the next start, so it includes the next
      // track's stored pregap (audio or data sectors), as on a pressed disc.
      EXPECT_TRUE(got == layout.TrackBytes(t)) << "track " << t << (verified ? " verified" : " plain");
    }
  }
  cd.CloseCDHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Images, CdLayoutTest, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the layer must refuse without hanging: past the lead-out (a plain
// read of an image would return stale bytes there), inside a data track for
// verified reads, more frames than the block holds, a handle that is not open.
TEST(CdAccessRefusals, BadRunsFailQuickly) {
  test::TempDir dir;
  const CdLayout layout({{true, 40, 0}, {false, 30, 0}});
  const std::string cue = (dir / "d.cue").string();
  ASSERT_TRUE(layout.Write(cue));
  CdAccess& cd = LibcdioCdAccess();
  const CdHandle h = cd.GetCDHandle(cue);
  ASSERT_NE(h, 0u);
  auto block = NewCdReadBlock(26);
  auto overlap = NewCdReadBlock(3);
  struct Case {
    uint32_t start, count;
    bool plainOk, verifiedOk;
  };
  const Case cases[] = {
      {0, 26, true, true},      // audio
      {35, 5, true, true},      // the last audio frames
      {35, 6, true, false},     // one frame into the data track
      {45, 10, true, false},    // data track
      {60, 10, true, false},    // the last frames of the disc
      {65, 6, false, false},    // one frame past the lead-out
      {70, 1, false, false},    // at the lead-out
      {0, 27, false, false},    // more than the block holds
      {10, 0, true, true},      // an empty run: nothing to read
  };
  const auto started = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    block->startFrame = c.start;
    block->frameCount = c.count;
    EXPECT_EQ(cd.ReadCDAudioLBA(h, *block) == kCdOk, c.plainOk) << c.start << "+" << c.count;
    EXPECT_EQ(block->dataLength, c.plainOk ? c.count * 2352u : 0u) << c.start << "+" << c.count;
    EXPECT_EQ(cd.ReadCDAudioLBAEx(h, *block, *overlap) == kCdOk, c.verifiedOk) << c.start << "+" << c.count;
    EXPECT_EQ(block->dataLength, c.verifiedOk ? c.count * 2352u : 0u) << c.start << "+" << c.count;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  cd.CloseCDHandle(h);

  // A closed (or never opened) handle is refused, and closing it again is harmless.
  block->startFrame = 0;
  block->frameCount = 1;
  EXPECT_EQ(cd.ReadCDAudioLBA(h, *block), kCdError);
  CdToc toc{};
  EXPECT_EQ(cd.ReadTOC(h, toc), kCdError);
  EXPECT_EQ(cd.ReadTOC(0, toc), kCdError);
  cd.CloseCDHandle(h);
  cd.CloseCDHandle(0);
}

// A drive that misbehaves under the verified read: the raw reads paranoia
// makes go through a filter that cuts them short or fails them.
class MisbehavingDrive {
 public:
  // `fault` gets the run asked for and answers how many sectors the drive
  // delivers (all of them, fewer, or -1 for an error).
  explicit MisbehavingDrive(std::function<long(int32_t lsn, long sectors)> fault) : fault_(std::move(fault)) {
    previous_ = SetCdRawReadFilter([this](void* buffer, int32_t lsn, long sectors, const CdRawRead& drive) {
      const long want = fault_(lsn, sectors);
      if (want < sectors) ++faults_;
      if (want <= 0) return want;
      return drive(buffer, lsn, want);
    });
  }
  ~MisbehavingDrive() { SetCdRawReadFilter(std::move(previous_)); }
  int faults() const { return faults_; }

 private:
  std::function<long(int32_t, long)> fault_;
  CdRawReadFilter previous_;
  int faults_ = 0;
};

class LogCapture {
 public:
  LogCapture() {
    previous_ = SetLogSink([this](const std::string& line) { lines_.push_back(line); });
  }
  ~LogCapture() { SetLogSink(std::move(previous_)); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  LogSink previous_;
  std::vector<std::string> lines_;
};

// Reads the whole of track 1 with verification in runs of 26 frames; the
// number of runs that failed goes to `failedRuns`.
std::vector<uint8_t> ReadVerified(const CdLayout& layout, const std::string& cue, int& failedRuns) {
  CdAccess& cd = LibcdioCdAccess();
  const CdHandle h = cd.GetCDHandle(cue);
  EXPECT_NE(h, 0u);
  auto block = NewCdReadBlock(26);
  auto overlap = NewCdReadBlock(3);
  std::vector<uint8_t> got;
  failedRuns = 0;
  for (uint32_t at = 0; at < layout.TrackLength(1);) {
    const uint32_t chunk = std::min(26u, layout.TrackLength(1) - at);
    block->startFrame = layout.TrackStart(1) + at;
    block->frameCount = chunk;
    if (cd.ReadCDAudioLBAEx(h, *block, *overlap) == kCdOk) {
      got.insert(got.end(), block->data + block->dataOffset, block->data + block->dataOffset + block->dataLength);
    } else {
      ++failedRuns;
      EXPECT_EQ(block->dataLength, 0u);
    }
    at += chunk;
  }
  cd.CloseCDHandle(h);
  return got;
}

// Short and failed drive reads that the verification reads again are
// recovered: every run succeeds and holds the disc's audio byte for byte.
TEST(CdVerifiedReads, RecoveredShortReadsKeepTheAudio) {
  test::TempDir dir;
  const CdLayout layout = CdLayout::Audio({120});
  const std::string cue = (dir / "d.cue").string();
  ASSERT_TRUE(layout.Write(cue));
  struct Case {
    const char* name;
    std::function<long(int32_t, long)> (*make)();
  };
  const Case cases[] = {
      // The first read that covers frame 30 stops just before it.
      {"short once at 30",
       [] {
         return std::function<long(int32_t, long)>([done = false](int32_t lsn, long n) mutable -> long {
           if (done || lsn > 30 || lsn + n <= 30) return n;
           done = true;
           return 30 - lsn;
         });
       }},
      // The first read that covers frame 70 fails outright.
      {"error once at 70",
       [] {
         return std::function<long(int32_t, long)>([done = false](int32_t lsn, long n) mutable -> long {
           if (done || lsn > 70 || lsn + n <= 70) return n;
           done = true;
           return -1;
         });
       }},
      // Every third read delivers only half of what was asked.
      {"every third read half",
       [] {
         return std::function<long(int32_t, long)>([count = 0](int32_t, long n) mutable -> long {
           return ++count % 3 == 0 && n > 1 ? n / 2 : n;
         });
       }},
  };
  for (const Case& c : cases) {
    MisbehavingDrive drive(c.make());
    LogCapture log;
    int failedRuns = 0;
    const std::vector<uint8_t> got = ReadVerified(layout, cue, failedRuns);
    EXPECT_GT(drive.faults(), 0) << c.name << ": the drive never misbehaved, the case proves nothing";
    EXPECT_EQ(failedRuns, 0) << c.name;
    EXPECT_TRUE(got == layout.TrackBytes(1)) << c.name;
    EXPECT_TRUE(log.lines().empty()) << c.name << ": " << (log.lines().empty() ? "" : log.lines()[0]);
  }
}

// A frame the drive never delivers is given up after the retries: the run
// that holds it fails and says so in the log; the runs around it read.
TEST(CdVerifiedReads, AFrameGivenUpFailsItsRunAndIsLogged) {
  test::TempDir dir;
  const CdLayout layout = CdLayout::Audio({104});
  const std::string cue = (dir / "d.cue").string();
  ASSERT_TRUE(layout.Write(cue));
  constexpr int32_t kBad = 60;  // in the third run of 26 (52..77)
  MisbehavingDrive drive([](int32_t lsn, long n) -> long {
    if (lsn > kBad || lsn + n <= kBad) return n;
    return kBad - lsn;  // delivers up to the bad frame, never the frame itself
  });
  LogCapture log;
  int failedRuns = 0;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<uint8_t> got = ReadVerified(layout, cue, failedRuns);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(failedRuns, 1);
  std::vector<uint8_t> want = layout.SectorBytes(layout.TrackStart(1), 52);
  const std::vector<uint8_t> tail = layout.SectorBytes(layout.TrackStart(1) + 78, 26);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_TRUE(got == want);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines()[0].find("given up"), std::string::npos) << log.lines()[0];
}

TEST(CdAccessHandles, WhatCannotBeOpenedGivesNoHandle) {
  test::TempDir dir;
  CdAccess& cd = LibcdioCdAccess();
  // A CUE sheet whose BIN is missing, a folder, a path that does not exist, a text file.
  ASSERT_TRUE(CdLayout::Audio({10}).Write(dir / "lonely.cue"));
  std::filesystem::remove(dir / "lonely.bin");
  std::ofstream(dir / "notes.txt") << "not a disc\n";
  for (const std::string& path : {(dir / "lonely.cue").string(), dir.str(), (dir / "gone.cue").string(),
                                 (dir / "notes.txt").string(), std::string()}) {
    const CdHandle h = cd.GetCDHandle(path);
    EXPECT_EQ(h, 0u) << path;
    cd.CloseCDHandle(h);
  }
}

TEST(CdReadBlocks, NewBlockHasOnlyCountAndCapacitySet) {
  auto block = NewCdReadBlock(26);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->frameCount, 26u);
  EXPECT_EQ(block->capacity, 61152u);
  EXPECT_EQ(block->startFrame, 0u);
  EXPECT_EQ(block->dataLength, 0u);
  EXPECT_EQ(block->status, 0u);
  EXPECT_EQ(block->dataOffset, 0);
  ASSERT_NE(block->data, nullptr);
  block->data[61151] = 1;  // the whole area is there (ASan checks)
  EXPECT_FALSE(NewCdReadBlock(0xFFFFFFFFu)) << "a size that does not fit 32 bits is refused";
}

// The drive list: optical drives (none here), then the sources in order;
// folders are listed one level deep, sorted, with only disc images and
// DVD-Video folders; missing sources and repeats are left out.
TEST(CdDriveList, SourcesAreListedInOrder) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "images" / "B Movie" / "video_ts");
  fs::create_directories(dir / "images" / "empty folder");
  fs::create_directories(dir / "dvd" / "VIDEO_TS");
  ASSERT_TRUE(CdLayout::Audio({5}).Write(dir / "images" / "c.cue"));
  ASSERT_TRUE(CdLayout::Audio({5}).Write(dir / "images" / "A.CUE"));
  std::ofstream(dir / "images" / "z.iso") << "x";
  std::ofstream(dir / "images" / ".hidden.cue") << "x";
  std::ofstream(dir / "images" / "readme.txt") << "x";
  ASSERT_TRUE(CdLayout::Audio({5}).Write(dir / "single.cue"));

  const auto list = LibcdioCdAccess().GetCDList({
      (dir / "single.cue").string(),
      (dir / "images").string(),
      (dir / "dvd").string(),
      (dir / "missing.cue").string(),
      (dir / "single.cue").string(),
      (dir / "images" / "c.cue").string(),
  });
  const std::vector<std::string> want = {
      (dir / "single.cue").string(),
      (dir / "images" / "A.CUE").string(),
      (dir / "images" / "B Movie").string(),
      (dir / "images" / "c.cue").string(),
      (dir / "images" / "z.iso").string(),
      (dir / "dvd").string(),
  };
  EXPECT_EQ(list, want);
}

// The generator's command line: what it accepts and the sizes it writes
// (2352 bytes a frame; seconds count 75 frames; pregaps are stored).
TEST(CdImageGenerator, CommandLine) {
  test::TempDir dir;
  const std::string cue = (dir / "g.cue").string();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    uint64_t frames;
  };
  const Case cases[] = {
      {{cue, "10", "2s+1s"}, 0, 10 + 150 + 75},
      {{"--content", "music", cue, "1s"}, 0, 75},
      {{"--content", "tone", "--data-last", "5+2", cue, "3"}, 0, 3 + 7},
      {{"--content", "silence", "--data-first", "4", cue}, 0, 4},
      {{cue, "10+5"}, 2, 0},          // the first track takes no pregap
      {{cue}, 2, 0},                  // no tracks
      {{(dir / "g.bin").string(), "10"}, 2, 0},  // not a .cue name
      {{cue, "ten"}, 2, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / "g.bin");
    std::vector<std::string> argv = {test::Python3(), test::MakeCdImageScript()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = test::RunCommand(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.out;
    if (c.exitCode == 0) {
      EXPECT_EQ(std::filesystem::file_size(dir / "g.bin"), c.frames * kCdFrameBytes) << c.args.back();
      const CdHandle h = LibcdioCdAccess().GetCDHandle(cue);
      EXPECT_NE(h, 0u);
      LibcdioCdAccess().CloseCDHandle(h);
    }
  }
}

TEST(CdToc, EntriesRoundTripBigEndian) {
  CdToc toc{};
  PutTocEntry(toc, 3, {0x14, 4, 0x01020304});
  EXPECT_EQ(toc[4 + 24 + 4], 0x01);
  EXPECT_EQ(toc[4 + 24 + 7], 0x04);
  const CdTocEntry e = TocEntryAt(toc, 3);
  EXPECT_EQ(e.adrControl, 0x14);
  EXPECT_EQ(e.track, 4);
  EXPECT_EQ(e.startSector, 0x01020304u);
  EXPECT_EQ(TocEntryAt(toc, 100).startSector, 0u);  // out of range: a zero entry
  PutTocEntry(toc, 100, {1, 1, 1});                 // out of range: ignored
  EXPECT_EQ(TocEntryAt(toc, 99).track, 0);
}

}  // namespace
}  // namespace tavik
