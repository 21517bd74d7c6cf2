// SPDX-License-Identifier: GPL-3.0-or-later
// What a CD rip records to prove itself, end to end on generated images:
// per track the copy CRC, the CRC without zero samples, the AccurateRip v1/v2
// sums with the first/last track rules and the peak, computed while ripping
// and compared with a separate computation over the bytes the image holds;
// the disc identifiers against cd-info's table of contents; the sealed rip
// log and its check; test and copy with a drive that reads a sector
// differently on the second pass; lost frames with their sectors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/checksums.h"
#include "core/log.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "pipeline/cd_job.h"
#include "pipeline/read_offset.h"
#include "pipeline/rip_log.h"
#include "core/ring_buffer.h"
#include "platform/cd_access.h"
#include "support/accuraterip_entry.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::CdLayout;
using test::ReadText;

// The sums a track record should carry, as Compute derives them: the copy CRC, the CRC over
// non-zero samples only, the AccurateRip v1 and v2 sums and the largest sample magnitude.
struct Expected {
  uint32_t crc, crcNonZero, v1, v2;
  uint16_t peak;
};

// The track's sums computed over the whole byte string at once (the
// AccurateRip sums as tests/support/accuraterip_entry.h computes them).
Expected Compute(const std::vector<uint8_t>& bytes, bool first, bool last) {
  // Value-initialised so the peak starts at 0 and the std::max below can only raise it.
  Expected e{};
  // zlib's crc32 seeded with 0 over every byte of the track, the same span the record's copy CRC
  // covers.
  e.crc = static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  std::vector<uint8_t> nonZero;
  // Steps two bytes at a time, one 16-bit value per step for either channel, so it reads bytes[i +
  // 1] and needs an even length; whole 2352-byte sectors always give one.
  for (size_t i = 0; i < bytes.size(); i += 2) {
    // Little-endian: the low byte comes first. For example, bytes 0x34, 0x12 give 0x1234, and
    // 0xFF, 0xFF give -1.
    const int16_t v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
    // Both bytes of a non-zero value are kept and zeros are dropped wherever they fall, so silence
    // anywhere in the track leaves this CRC unchanged.
    if (v != 0) nonZero.insert(nonZero.end(), {bytes[i], bytes[i + 1]});
    // Negated in 32 bits so that -32768 becomes 32768, which still fits a uint16_t; negating it as
    // int16_t could not hold that value.
    const uint16_t mag = static_cast<uint16_t>(v < 0 ? -static_cast<int32_t>(v) : v);
    e.peak = std::max(e.peak, mag);
  }
  // A track of only zero samples leaves nonZero empty, and crc32 over no bytes from seed 0 is 0.
  e.crcNonZero = static_cast<uint32_t>(::crc32(0, nonZero.data(), static_cast<uInt>(nonZero.size())));
  // The flags let the helper apply the rules that AccurateRip has for the disc's first and last
  // audio track.
  const test::ArSums ar = test::ArSumsOf(bytes, first, last);
  e.v1 = ar.v1;
  e.v2 = ar.v2;
  return e;
}


// Every test gets a fresh temporary folder with the output under out/. SetUp installs a sink that
// collects log lines under a mutex.
class CdProofTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outDir = dir.path() / "out";
    test::StartCdJobTest(outDir);
    // If StartCdJobTest failed fatally, no log sink is installed and the test body does not run.
    if (HasFatalFailure()) return;
    SetLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logs.push_back(line);
    });
  }
  // Restores the real disc access, so a test drive declared inside a test is no longer reached. It
  // also clears the sink, whose lambda captures this fixture.
  void TearDown() override {
    SetCdAccess(nullptr);
    SetLogSink({});
  }
  // Every layout goes to the same disc.cue path in this test's folder.
  void UseLayout(const CdLayout& layout) { test::UseCdLayout(layout, dir.path() / "disc.cue"); }
  // Runs a job to its end while progress messages are recorded in `progress`.
  CdJobSummary RunJob() { return test::RunCdJobToEnd(&progress); }

  test::TempDir dir;
  fs::path outDir;
  test::RecordingWindow progress;
  std::mutex logMutex;
  std::vector<std::string> logs;
};

struct ImageCase {
  const char* name;
  CdLayout layout;
};

// Covers track lengths that are not round, a stored pregap, a data track at either end, and a disc
// of a single track.
const ImageCase kImages[] = {
    {"odd lengths", CdLayout::Audio({300, 27, 41, 53})},
    {"stored pregap", CdLayout({{true, 120, 0}, {true, 90, 75}, {true, 60, 0}})},
    {"data track last", CdLayout({{true, 120, 0}, {true, 80, 0}, {false, 200, 0}})},
    {"data track first", CdLayout({{false, 200, 0}, {true, 100, 0}, {true, 70, 0}})},
    {"one track", CdLayout::Audio({700})},
};

TEST_F(CdProofTest, ChecksumsIdsAndLogAgreeWithTheImageForEveryLayout) {
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    // Empties the output folder, so the log and the files checked belong to this layout alone.
    fs::remove_all(outDir);
    UseLayout(c.layout);
    const CdJobSummary s = RunJob();
    ASSERT_FALSE(s.aborted);

    // The disc: table of contents read by cd-info, identifiers from it.
    const auto rows = test::RunCdInfo(g_drivePath);
    // Without cd-info there is no independent table of contents to compare with, so the case
    // cannot be judged.
    if (rows.empty()) {
      TAVIK_SKIP_OR_FAIL("cd-info missing or failed");
    }
    std::vector<TocTrack> toc;
    uint32_t leadOut = 0;
    for (const auto& r : rows) {
      // 170 (0xAA) is the track number that a CD table of contents gives the lead-out. Every other
      // row is a real track.
      if (r.track == 170) leadOut = r.lsn;
      else toc.push_back({r.track, r.lsn, r.kind == "audio"});
    }
    ASSERT_TRUE(s.disc.tocRead);
    ASSERT_EQ(s.disc.tracks.size(), toc.size());
    for (size_t i = 0; i < toc.size(); ++i) {
      EXPECT_EQ(s.disc.tracks[i].startSector, toc[i].startSector);
      EXPECT_EQ(s.disc.tracks[i].audio, toc[i].audio);
    }
    EXPECT_EQ(s.disc.leadOut, leadOut);
    // The ids are recomputed from cd-info's table, not from the job's own reading, so a TOC
    // misread by the job would show up here as a different entry name.
    const DiscIds ids = ComputeDiscIds(toc, leadOut);
    EXPECT_EQ(AccurateRipEntryName(s.disc.ids), AccurateRipEntryName(ids));

    // These are the 1-based numbers of the first and last audio tracks. For example, "data track
    // first" gives 2 and 3, and "data track last" gives 1 and 2. They choose which tracks get the
    // first/last AccurateRip rules.
    int firstAudio = 0, lastAudio = 0;
    for (int t = 1; t <= c.layout.TrackCount(); ++t) {
      if (!c.layout.tracks()[static_cast<size_t>(t - 1)].audio) continue;
      if (firstAudio == 0) firstAudio = t;
      lastAudio = t;
    }
    const std::string log = ReadText(outDir / "Tavik rip.log");
    EXPECT_EQ(s.logPath, (outDir / "Tavik rip.log").string());
    EXPECT_EQ(VerifyRipLog(log), RipLogCheck::kIntact);
    EXPECT_NE(log.find("AccurateRip disc: " + AccurateRipEntryName(ids).substr(5, 30)), std::string::npos) << log;

    // Indexes s.tracks, which must hold one record per audio track in track order. The check after
    // the loop rules out extra records.
    size_t record = 0;
    for (int t = firstAudio; t <= lastAudio; ++t) {
      // Data tracks get no record and do not advance `record`.
      if (!c.layout.tracks()[static_cast<size_t>(t - 1)].audio) continue;
      SCOPED_TRACE(t);
      ASSERT_LT(record, s.tracks.size());
      const CdTrackRecord& r = s.tracks[record++];
      EXPECT_EQ(r.item, t);
      const auto bytes = c.layout.TrackBytes(t);
      const Expected e = Compute(bytes, t == firstAudio, t == lastAudio);
      // Four bytes per stereo sample. For example, 300 sectors are 705600 bytes, which is 176400
      // samples.
      EXPECT_EQ(r.samples, bytes.size() / 4);
      EXPECT_EQ(r.copyCrc, e.crc);
      EXPECT_EQ(r.copyCrcNonZero, e.crcNonZero);
      EXPECT_EQ(r.accurateRipV1, e.v1);
      EXPECT_EQ(r.accurateRipV2, e.v2);
      EXPECT_EQ(r.peak, e.peak);
      EXPECT_TRUE(r.lost.empty());
      EXPECT_FALSE(r.tested);
      // Sixteen bytes hold "Track 99\n" and its terminator.
      char head[16];
      std::snprintf(head, sizeof head, "Track %02d\n", t);
      const size_t at = log.find(head);
      ASSERT_NE(at, std::string::npos) << log;
      // The block runs from this track's heading up to its "Outcome:" line, so the searches below
      // cannot match another track's lines. If "Outcome:" were missing, the subtraction would wrap
      // and substr would take the rest of the log.
      const std::string block = log.substr(at, log.find("Outcome:", at) - at);
      EXPECT_NE(block.find("Copy CRC: " + HexWord(e.crc) + "\n"), std::string::npos) << block;
      EXPECT_NE(block.find("AccurateRip v1: " + HexWord(e.v1) + ", v2: " + HexWord(e.v2)), std::string::npos) << block;
      EXPECT_NE(block.find(".wav"), std::string::npos) << block;
    }
    EXPECT_EQ(record, s.tracks.size());
  }
}

// A sealed log: any change to the text above the seal, to the seal itself,
// or a line added after it is found; the intact text passes.
TEST_F(CdProofTest, EditedLogsAreFound) {
  UseLayout(CdLayout::Audio({100, 40}));
  const CdJobSummary s = RunJob();
  const std::string log = ReadText(s.logPath);
  ASSERT_EQ(VerifyRipLog(log), RipLogCheck::kIntact) << log;
  const size_t crc = log.find("Copy CRC: ");
  ASSERT_NE(crc, std::string::npos);
  struct Edit {
    const char* what;
    std::string text;
    RipLogCheck want;
  };
  std::string oneDigit = log;
  // crc + 10 is the first hex digit after the 10-character "Copy CRC: ". A '0' becomes '1' and
  // anything else becomes '0', so the digit always changes.
  oneDigit[crc + 10] = oneDigit[crc + 10] == '0' ? '1' : '0';
  std::string sealEdited = log;
  // Changes the second-to-last character, which lies in the seal at the end of the text. It swaps
  // 'a' and 'b' and writes 'a' otherwise, so the text always differs.
  sealEdited[sealEdited.size() - 2] = sealEdited[sealEdited.size() - 2] == 'a' ? 'b' : 'a';
  // Keeps the text before the last seal prefix. If no prefix were found, rfind's npos would keep
  // the whole text.
  const std::string noSeal = log.substr(0, log.rfind(kRipLogSealPrefix));
  std::string crlf;
  // Every '\n' becomes "\r\n". The check expects this text to count as not sealed rather than as
  // the same log.
  for (char ch : log) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // Edits that leave a seal in place are expected to show as edited, while those that drop the
  // seal or add text after it show as not sealed. The empty text also shows as not sealed.
  const Edit edits[] = {
      {"one digit of a CRC", oneDigit, RipLogCheck::kEdited},
      {"the seal", sealEdited, RipLogCheck::kEdited},
      {"seal removed", noSeal, RipLogCheck::kNotSealed},
      {"a line after the seal", log + "Track 03\n", RipLogCheck::kNotSealed},
      {"line ends changed", crlf, RipLogCheck::kNotSealed},
      {"a line removed", log.substr(0, crc) + log.substr(log.find('\n', crc) + 1), RipLogCheck::kEdited},
      {"empty", "", RipLogCheck::kNotSealed},
  };
  // SCOPED_TRACE names the edit in any failure.
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(VerifyRipLog(e.text), e.want);
  }
}

// An empty name or ".." falls back to the default name, '/' and the newline become '_', and
// non-ASCII letters are kept.
TEST_F(CdProofTest, LogNameFollowsTheAlbumSafely) {
  EXPECT_EQ(RipLogFileName(""), "Tavik rip.log");
  EXPECT_EQ(RipLogFileName("Songs"), "Songs.log");
  EXPECT_EQ(RipLogFileName("AC/DC\nLive"), "AC_DC_Live.log");
  EXPECT_EQ(RipLogFileName(".."), "Tavik rip.log");
  EXPECT_EQ(RipLogFileName("Œuvres complètes"), "Œuvres complètes.log");
  // The album of the first item names the log of a job.
  UseLayout(CdLayout::Audio({60}));
  // Only the slash is replaced, so "../Best of" gives ".._Best of.log". The Album line in the log
  // keeps the tag as written.
  g_itemTags[0].album = "../Best of";
  const CdJobSummary s = RunJob();
  EXPECT_EQ(s.logPath, (outDir / ".._Best of.log").string());
  EXPECT_TRUE(fs::exists(outDir / ".._Best of.log"));
  EXPECT_NE(ReadText(s.logPath).find("Album: ../Best of\n"), std::string::npos);
}

TEST_F(CdProofTest, NoLogWhenTheSettingIsOff) {
  UseLayout(CdLayout::Audio({60}));
  // With the log off, no log file is written, yet the track files still are.
  g_settings.cdWriteLog = false;
  const CdJobSummary s = RunJob();
  EXPECT_TRUE(s.logPath.empty());
  EXPECT_FALSE(fs::exists(outDir / "Tavik rip.log"));
  EXPECT_TRUE(fs::exists(outDir / "Track 01.wav"));
}

// A drive over the image that reads one sector differently from the
// second time a pass over its track begins: every read of that pass agrees
// with itself, so the verified read accepts it too.
class SecondPassDrive : public CdAccess {
 public:
  // trackStart is the sector whose read begins a pass. sector is the one altered from the second
  // pass on.
  SecondPassDrive(uint32_t trackStart, uint32_t sector) : trackStart_(trackStart), sector_(sector) {}
  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override { return real().ReadTOC(h, t); }
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override { return Alter(b, real().ReadCDAudioLBA(h, b)); }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    return Alter(b, real().ReadCDAudioLBAEx(h, b, o));
  }
  void CloseCDHandle(CdHandle h) override { real().CloseCDHandle(h); }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  // A pass is counted each time a read begins exactly at trackStart. From the second such read on,
  // every successful block that covers `sector` gets one bit of that sector flipped, the same way
  // each time.
  int Alter(CdReadBlock& b, int rc) {
    if (b.startFrame == trackStart_) ++passes_;
    if (rc == kCdOk && passes_ >= 2 && b.startFrame <= sector_ && sector_ < b.startFrame + b.frameCount) {
      // Finds the sector's frame inside the block and flips one bit at a fixed byte within it.
      b.data[b.dataOffset + (sector_ - b.startFrame) * kCdFrameBytes + 101] ^= 0x10;
    }
    return rc;
  }
  uint32_t trackStart_, sector_;
  std::atomic<int> passes_{0};
};

TEST_F(CdProofTest, TestAndCopyFindsASectorThatReadsDifferentlyOnTheSecondPass) {
  // Each of the two jitter modes runs the same check in a clean output folder.
  for (uint8_t mode : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove_all(outDir);
    const CdLayout layout = CdLayout::Audio({120, 200, 90});
    UseLayout(layout);
    g_settings.cdJitterMode = mode;
    g_settings.cdTestAndCopy = true;
    // The altered sector lies 10 sectors into track 2, and a pass is counted at track 2's start.
    SecondPassDrive drive(layout.TrackStart(2), layout.TrackStart(2) + 10);
    SetCdAccess(&drive);
    const CdJobSummary s = RunJob();
    // Cleared before `drive` goes out of scope at the end of the iteration, so the job's access
    // never points at a destroyed object.
    SetCdAccess(nullptr);
    ASSERT_EQ(s.tracks.size(), 3u);
    ASSERT_EQ(s.report.items.size(), 3u);
    const auto clean = layout.TrackBytes(2);
    const uint32_t cleanCrc = static_cast<uint32_t>(::crc32(0, clean.data(), static_cast<uInt>(clean.size())));
    for (const CdTrackRecord& r : s.tracks) EXPECT_TRUE(r.tested) << r.item;
    EXPECT_EQ(s.tracks[0].testCrc, s.tracks[0].copyCrc);
    EXPECT_EQ(s.tracks[2].testCrc, s.tracks[2].copyCrc);
    // The test pass reads track 2 first and gets clean data. The copy pass is the second pass, so
    // it gets the flipped bit and its CRC differs.
    EXPECT_EQ(s.tracks[1].testCrc, cleanCrc);
    EXPECT_NE(s.tracks[1].copyCrc, cleanCrc);
    EXPECT_EQ(s.report.items[0].status, ItemStatus::kComplete);
    EXPECT_EQ(s.report.items[1].status, ItemStatus::kPartial);
    EXPECT_EQ(s.report.items[2].status, ItemStatus::kComplete);
    EXPECT_EQ(s.report.items[1].reason, kTestAndCopyDiffer);
    EXPECT_EQ(ItemStatusText(s.report.items[1]), std::string("partial: ") + kTestAndCopyDiffer);
    // The partial item counts among the failed items.
    EXPECT_EQ(s.itemsFailed, 1u);
    // The file holds the copy pass.
    EXPECT_TRUE(fs::exists(outDir / "Track 02.wav"));
    const std::string log = ReadText(s.logPath);
    EXPECT_EQ(VerifyRipLog(log), RipLogCheck::kIntact);
    EXPECT_NE(log.find("Test CRC: " + HexWord(cleanCrc) + " (differs from the copy)"), std::string::npos) << log;
    EXPECT_NE(log.find("test and copy on"), std::string::npos);
  }
}

TEST_F(CdProofTest, TestAndCopyOfAGoodDiscKeepsEveryTrackComplete) {
  // A clean image under all three jitter modes must give a test CRC equal to the copy CRC on each
  // track.
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove_all(outDir);
    const CdLayout layout = CdLayout::Audio({75, 33});
    UseLayout(layout);
    g_settings.cdJitterMode = mode;
    g_settings.cdTestAndCopy = true;
    const CdJobSummary s = RunJob();
    ASSERT_EQ(s.tracks.size(), 2u);
    for (const CdTrackRecord& r : s.tracks) {
      EXPECT_TRUE(r.tested);
      EXPECT_EQ(r.testCrc, r.copyCrc);
    }
    EXPECT_TRUE(AllComplete(s.report));
    EXPECT_NE(ReadText(s.logPath).find("(matches the copy)"), std::string::npos);
  }
}

// Frames that cannot be read are listed with their sectors in the record
// and the log.
class BadSectorDrive : public SecondPassDrive {
 public:
  // UINT32_MAX as track start means no read begins there in practice, so passes_ stays at 0 and
  // the base class passes data through unaltered.
  explicit BadSectorDrive(uint32_t bad) : SecondPassDrive(UINT32_MAX, 0), bad_(bad) {}
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override {
    // Any plain read whose block covers the bad sector fails as a whole, with no data.
    // ReadCDAudioLBAEx is not overridden and still passes through.
    if (b.startFrame <= bad_ && bad_ < b.startFrame + b.frameCount) {
      b.dataLength = 0;
      return kCdError;
    }
    return SecondPassDrive::ReadCDAudioLBA(h, b);
  }

 private:
  uint32_t bad_;
};

TEST_F(CdProofTest, LostFramesAreListedWithTheirSectors) {
  const CdLayout layout = CdLayout::Audio({120, 60});
  UseLayout(layout);
  g_settings.cdJitterMode = 1;
  // Sector 40 of track 1.
  const uint32_t bad = layout.TrackStart(1) + 40;
  BadSectorDrive drive(bad);
  SetCdAccess(&drive);
  const CdJobSummary s = RunJob();
  SetCdAccess(nullptr);
  ASSERT_EQ(s.tracks.size(), 2u);
  ASSERT_EQ(s.tracks[0].lost.size(), 1u);
  EXPECT_EQ(s.tracks[0].lost[0].first, bad);
  EXPECT_EQ(s.tracks[0].lost[0].count, 1u);
  // The one lost frame is dropped from the samples: 588 samples per 2352-byte sector, so 119 × 588
  // = 69972.
  EXPECT_EQ(s.tracks[0].samples, (120u - 1) * 588);
  EXPECT_TRUE(s.tracks[1].lost.empty());
  EXPECT_EQ(s.report.items[0].status, ItemStatus::kPartial);
  const std::string log = ReadText(s.logPath);
  EXPECT_NE(log.find("Frames lost: 1 (sectors " + std::to_string(bad) + ")"), std::string::npos) << log;
  EXPECT_EQ(VerifyRipLog(log), RipLogCheck::kIntact);
}

// A track the table marks as recorded with pre-emphasis is noted in the
// log's table of contents and in its own entry; the others are not.
TEST_F(CdProofTest, PreEmphasisFromTheTableIsNoted) {
  UseLayout(CdLayout::Audio({60, 40}));
  const fs::path cue = g_drivePath;
  std::string sheet = ReadText(cue);
  const size_t track2 = sheet.find("TRACK 02 AUDIO");
  ASSERT_NE(track2, std::string::npos) << sheet;
  // Adds a FLAGS PRE line right after the TRACK 02 line of the cue sheet. ReadCdToc then reads the
  // table again so the job sees the flag.
  sheet.insert(sheet.find('\n', track2) + 1, "    FLAGS PRE\n");
  std::ofstream(cue, std::ios::trunc) << sheet;
  ASSERT_TRUE(ReadCdToc(0));
  const CdJobSummary s = RunJob();
  ASSERT_EQ(s.disc.tracks.size(), 2u);
  EXPECT_FALSE(s.disc.tracks[0].preEmphasis);
  EXPECT_TRUE(s.disc.tracks[1].preEmphasis);
  const std::string log = ReadText(s.logPath);
  const size_t entry2 = log.find("Track 02\n");
  ASSERT_NE(entry2, std::string::npos) << log;
  // The first "Pre-emphasis: yes" in the whole log must be the one in track 2's entry, so track
  // 1's entry carries none.
  EXPECT_EQ(log.find("Pre-emphasis: yes"), log.find("Pre-emphasis: yes", entry2)) << log;
  EXPECT_NE(log.find("Pre-emphasis: yes", entry2), std::string::npos) << log;
  EXPECT_NE(log.find("audio, pre-emphasis"), std::string::npos) << log;
  EXPECT_EQ(VerifyRipLog(log), RipLogCheck::kIntact);
}

TEST(ReadOffset, PlansTheReadsAndTheZeros) {
  struct Case {
    const char* what;
    uint32_t start, length;
    int32_t offset;
    uint32_t discEnd;
    OffsetRead want;
  };
  // For example, an offset of +6 reads one extra sector and skips 6 × 4 = 24 bytes. An offset of
  // -6 starts a sector earlier and skips (588 − 6) × 4 bytes. An offset of +588 is exactly one
  // sector later, so no extra sector is needed.
  const Case cases[] = {
      {"no offset", 100, 10, 0, 1000, {100, 10, 0, 0, 10 * 2352, 0}},
      {"later by 6 samples", 100, 10, 6, 1000, {100, 11, 0, 24, 10 * 2352, 0}},
      {"earlier by 6 samples", 100, 10, -6, 1000, {99, 11, 0, 582 * 4, 10 * 2352, 0}},
      {"a whole sector later", 100, 10, 588, 1000, {101, 10, 0, 0, 10 * 2352, 0}},
      {"first track, earlier: zeros before the disc", 0, 10, -30, 1000, {0, 10, 120, 0, 10 * 2352 - 120, 0}},
      {"last track, later: zeros from the lead-out", 990, 10, 30, 1000, {990, 10, 0, 120, 10 * 2352 - 120, 120}},
      {"last track, earlier: reads the previous track", 990, 10, -3000, 1000, {984, 11, 0, (6 * 588 - 3000) * 4, 10 * 2352, 0}},
      {"lead-out unknown: nothing cut", 990, 10, 30, 0, {990, 11, 0, 120, 10 * 2352, 0}},
      {"lead-out inside the track: its own sectors are read", 90, 20, 0, 100, {90, 20, 0, 0, 20 * 2352, 0}},
      {"lead-out inside the track, later: only beyond it zeros", 90, 20, 30, 100, {90, 20, 0, 120, 20 * 2352 - 120, 120}},
      {"track wholly before the disc", 0, 2, -3000, 1000, {0, 0, 2 * 2352, 0, 0, 0}},
      {"track wholly past the lead-out", 998, 2, 3000, 1000, {0, 0, 0, 0, 0, 2 * 2352}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OffsetRead got = PlanOffsetRead(c.start, c.length, c.offset, c.discEnd);
    EXPECT_EQ(got.firstSector, c.want.firstSector);
    EXPECT_EQ(got.sectors, c.want.sectors);
    EXPECT_EQ(got.frontZeroBytes, c.want.frontZeroBytes);
    EXPECT_EQ(got.skipBytes, c.want.skipBytes);
    EXPECT_EQ(got.keepBytes, c.want.keepBytes);
    EXPECT_EQ(got.backZeroBytes, c.want.backZeroBytes);
    // Zeros in front, kept bytes and zeros behind always fill the track. For example, "first
    // track, earlier" gives 120 + 23400 + 0 = 10 × 2352.
    EXPECT_EQ(got.frontZeroBytes + got.keepBytes + got.backZeroBytes, uint64_t{c.length} * 2352);
  }
}

// The same audio written shifted by k samples (as a drive with that read
// offset delivers it): ripped with offset k, every track is byte for byte
// the rip of the unshifted image, except where the shift pushed audio past
// the disc's end (zeros there).
TEST_F(CdProofTest, ReadOffsetUndoesAShiftedImage) {
  const CdLayout layout = CdLayout::Audio({40, 27, 33});
  UseLayout(layout);
  const fs::path cue = g_drivePath;
  const auto disc = test::ReadFileBytes(cue.parent_path() / "disc.bin");
  // The image holds every sector from 0 up to the lead-out, 2352 bytes each.
  ASSERT_EQ(disc.size(), uint64_t{layout.LeadOut()} * 2352);
  for (int32_t k : {6, -6, 667, -1200, 588}) {
    SCOPED_TRACE(k);
    // Shifted image: sample j of it is sample j - k of the original.
    std::vector<uint8_t> shifted(disc.size(), 0);
    const int64_t bytes = static_cast<int64_t>(disc.size());
    // Byte j takes byte j − 4k. For k = 6, the first 24 bytes stay zero and the last 24 original
    // bytes fall off the end. For a negative k, the zeros are at the end instead.
    for (int64_t j = 0; j < bytes; ++j) {
      const int64_t from = j - int64_t{k} * 4;
      if (from >= 0 && from < bytes) shifted[static_cast<size_t>(j)] = disc[static_cast<size_t>(from)];
    }
    const fs::path other = dir.path() / ("shift" + std::to_string(k));
    fs::create_directories(other);
    // The cue sheet is copied unchanged, so the table of contents matches; only the audio has
    // moved.
    fs::copy_file(cue, other / "disc.cue");
    test::WriteFileBytes(other / "disc.bin", shifted);
    g_drives[0].path = (other / "disc.cue").string();
    g_drivePath = g_drives[0].path;
    ASSERT_TRUE(ReadCdToc(0));
    // Every item is cleared, and then the three tracks are set to WAV, whose 44-byte header the
    // comparison below skips.
    g_itemFormat.fill(kFormatNone);
    for (int t = 0; t < 3; ++t) g_itemFormat[static_cast<size_t>(t)] = kFormatWav;
    // The read offset is set to the shift itself, so the job's planned reads move back by k
    // samples.
    g_settings.cdReadOffset = static_cast<int16_t>(k);
    fs::remove_all(outDir);
    const CdJobSummary s = RunJob();
    ASSERT_EQ(s.tracks.size(), 3u);
    for (int t = 1; t <= 3; ++t) {
      SCOPED_TRACE(t);
      auto want = layout.TrackBytes(t);
      // Original samples shifted past either end of the disc are gone.
      const int64_t firstByte = int64_t{layout.TrackStart(t)} * 2352;
      for (size_t i = 0; i < want.size(); ++i) {
        // If the sample's place in the shifted image falls outside the disc, that byte is read as
        // zero. For k = 6, this is the last 24 bytes of track 3; for k = -6, the first 24 bytes of
        // track 1.
        const int64_t at = firstByte + static_cast<int64_t>(i) + int64_t{k} * 4;  // in the shifted image
        if (at < 0 || at >= bytes) want[i] = 0;
        else if (at - int64_t{k} * 4 < 0 || at - int64_t{k} * 4 >= bytes) want[i] = 0;
      }
      char name[32];
      std::snprintf(name, sizeof name, "Track %02d.wav", t);
      const auto file = test::ReadFileBytes(outDir / name);
      // The file holds the 44-byte header followed by exactly the track's bytes.
      ASSERT_EQ(file.size(), want.size() + 44);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + 44));
      // All three tracks are audio, so tracks 1 and 3 take the first and last rules.
      const Expected e = Compute(want, t == 1, t == 3);
      EXPECT_EQ(s.tracks[static_cast<size_t>(t - 1)].copyCrc, e.crc);
      EXPECT_EQ(s.tracks[static_cast<size_t>(t - 1)].accurateRipV2, e.v2);
    }
    EXPECT_NE(test::ReadFileBytes(s.logPath).size(), 0u);
    const auto logBytes = test::ReadFileBytes(s.logPath);
    const std::string log(logBytes.begin(), logBytes.end());
    char mode[64];
    // %+d always prints the sign, as in "+6" or "-1200".
    std::snprintf(mode, sizeof mode, "read offset %+d samples", k);
    EXPECT_NE(log.find(mode), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tavik
