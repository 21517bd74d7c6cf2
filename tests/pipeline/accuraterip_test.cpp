// SPDX-License-Identifier: GPL-3.0-or-later
// The AccurateRip database check: the entry reader on whole, cut and
// hostile entries; the matching of a track's sums against the blocks; and
// end to end through the CD job on generated images, with entries the test
// builds from sums it computes itself over the image's bytes (the fetcher is
// the test's: the HTTP side has its own tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/checksums.h"
#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_job.h"
#include "pipeline/rip_log.h"
#include "platform/cd_access.h"
#include "support/accuraterip_entry.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CdLayout;
using test::ReadText;

using test::ArSums;
using test::Block;
using test::TrackRow;
using Sums = ArSums;

// Runs ParseAccurateRipEntry over a string's bytes and returns its blocks. Callers that care can
// also get the success flag and the error text through the optional pointers.
std::vector<AccurateRipBlock> Parse(const std::string& bytes, bool* ok = nullptr, std::string* error = nullptr) {
  std::vector<AccurateRipBlock> blocks;
  std::string e;
  const bool parsed = ParseAccurateRipEntry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), blocks, e);
  if (ok != nullptr) *ok = parsed;
  if (error != nullptr) *error = e;
  return blocks;
}

TEST(AccurateRipEntry, ReadsWholeEntriesAndRefusesCutOrEmptyOnes) {
  // The first block carries one example's three ids and three rows, including confidence 0 and an
  // all-ones sum. The second block, two, puts a short block in front of it.
  const std::string one = Block(0x00164419, 0x00b9f6e2, 0x9e11600b, {{12, 0x11223344}, {0, 0}, {200, 0xFFFFFFFF}});
  const std::string two = Block(1, 2, 3, {{1, 5}}) + one;
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    size_t blocks;
    const char* error;
  };
  // The cases show that a header is a count byte plus twelve bytes of ids, and each track row is
  // nine bytes. 0xFF promises 255 rows but only 254 follow. A count of 0 is refused. Blocks are
  // numbered from 1 in messages.
  const Case cases[] = {
      {"one block", one, true, 1, ""},
      {"two blocks", two, true, 2, ""},
      {"empty", "", false, 0, "empty"},
      {"header cut", one.substr(0, 12), false, 0, "cut short in its header"},
      {"last track cut", one.substr(0, one.size() - 1), false, 0, "cut short in its tracks"},
      {"second block's header cut", two + std::string(5, '\x01'), false, 0, "block 3 is cut short in its header"},
      {"no tracks", std::string(1, '\0') + std::string(12, 'x'), false, 0, "has no tracks"},
      {"more tracks than bytes", std::string(1, '\xFF') + std::string(12 + 9 * 254, 'x'), false, 0, "cut short"},
      {"too long", std::string(kAccurateRipMaxEntryBytes + 1, '\x01'), false, 0, "longer than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    std::string error;
    const auto blocks = Parse(c.bytes, &ok, &error);
    EXPECT_EQ(ok, c.ok);
    // On any failure no blocks are returned at all, even when earlier blocks were whole.
    EXPECT_EQ(blocks.size(), c.blocks);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // The fields, little-endian, in their places.
  const auto blocks = Parse(two);
  ASSERT_EQ(blocks.size(), 2u);
  // Index 1 is the block `one`, because two puts Block(1, 2, 3, …) before it.
  EXPECT_EQ(blocks[1].id1, 0x00164419u);
  EXPECT_EQ(blocks[1].id2, 0x00b9f6e2u);
  EXPECT_EQ(blocks[1].freedbId, 0x9e11600bu);
  ASSERT_EQ(blocks[1].tracks.size(), 3u);
  EXPECT_EQ(blocks[1].tracks[0].confidence, 12);
  EXPECT_EQ(blocks[1].tracks[0].crc, 0x11223344u);
  // Each row's third field reads as the offset sum, separate from the crc.
  EXPECT_EQ(blocks[1].tracks[0].offsetCrc, 0x0BADF00Du);
  EXPECT_EQ(blocks[1].tracks[2].confidence, 200);
  EXPECT_EQ(blocks[1].tracks[2].crc, 0xFFFFFFFFu);
  // A block of 255 tracks, the most a count byte holds.
  std::vector<TrackRow> many(255, TrackRow{1, 7});
  // 255 is the largest count byte, and all 255 rows are read.
  EXPECT_EQ(Parse(Block(1, 2, 3, many)).at(0).tracks.size(), 255u);
}

TEST(AccurateRipEntry, PathOfThePublishedExample) {
  DiscIds ids;
  ids.audioTracks = 10;
  ids.accurateRipId1 = 0x00164419;
  ids.accurateRipId2 = 0x00b9f6e2;
  ids.freedbId = 0x9e11600b;
  // "010" is the audio-track count in three digits. The directories are the last three hex digits
  // of id1 in reverse: 0x00164419 gives 9, 1, 4, and 0xabc gives c, b, a.
  EXPECT_EQ(AccurateRipEntryPath(ids), "/9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin");
  ids.accurateRipId1 = 0xabc;
  EXPECT_EQ(AccurateRipEntryPath(ids), "/c/b/a/dBAR-010-00000abc-00b9f6e2-9e11600b.bin");
}

TEST(AccurateRipEntry, MatchingCountsAgreeingAndDisagreeingSubmissions) {
  DiscIds ids;
  ids.audioTracks = 2;
  ids.accurateRipId1 = 100;
  ids.accurateRipId2 = 200;
  ids.freedbId = 300;
  // Two different sums for the track, so each case can show which of v1 and v2 it matched.
  const uint32_t v1 = 0xAAAA0001, v2 = 0xBBBB0002;
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
    int position;
    const char* text;
  };
  // Only blocks with all three ids and the same track count as ids are read. Confidences of rows
  // agreeing with v1 or v2 add up across blocks, so 3 + 8 gives 11. Disagreeing rows count only
  // when none agree. Rows of confidence 0 count for nothing. A position outside the block, or -1,
  // finds nothing.
  const Case cases[] = {
      {"v1", {Block(ids, {{9, v1}, {9, 1}})}, 0, "accurately ripped (confidence 9, v1)"},
      {"v2", {Block(ids, {{9, 1}, {4, v2}})}, 1, "accurately ripped (confidence 4, v2)"},
      {"v1 and v2 blocks add up", {Block(ids, {{3, v1}, {1, 1}}), Block(ids, {{8, v2}, {1, 1}})}, 0,
       "accurately ripped (confidence 11, v1 and v2)"},
      {"agreeing wins over disagreeing", {Block(ids, {{3, 77}, {1, 1}}), Block(ids, {{2, v1}, {1, 1}})}, 0,
       "accurately ripped (confidence 2, v1)"},
      {"one disagrees", {Block(ids, {{1, 77}, {1, 1}})}, 0, "not accurate (1 submission disagrees)"},
      {"two blocks disagree", {Block(ids, {{5, 77}, {1, 1}}), Block(ids, {{6, 78}, {1, 1}})}, 0,
       "not accurate (11 submissions disagree)"},
      {"another pressing's block", {Block(101, 200, 300, {{50, v1}, {50, v2}})}, 0, "not in the database"},
      {"other freedb id", {Block(100, 200, 301, {{50, v1}, {50, v2}})}, 0, "not in the database"},
      {"other track count", {Block(ids, {{50, v1}, {50, v2}, {50, v2}})}, 0, "not in the database"},
      {"confidence 0 holds nothing", {Block(ids, {{0, v1}, {0, 5}})}, 0, "not in the database"},
      {"position past the block", {Block(ids, {{9, v1}, {9, v2}})}, 2, "not in the database"},
      {"no position", {Block(ids, {{9, v1}, {9, v2}})}, -1, "not in the database"},
      {"no blocks", {}, 0, "not in the database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    for (const std::string& b : c.blocks) bytes += b;
    const auto blocks = Parse(bytes);
    EXPECT_EQ(AccurateRipText(MatchAccurateRipTrack(blocks, ids, c.position, v1, v2)), c.text);
  }
}

TEST(AccurateRipEntry, TextsOfTheResults) {
  AccurateRipResult r;
  // A result never filled in reads "not checked". A reason is added in parentheses.
  EXPECT_EQ(AccurateRipText(r), "not checked");
  r.reason = "cannot reach the server";
  EXPECT_EQ(AccurateRipText(r), "not checked (cannot reach the server)");
  r.verdict = AccurateRipVerdict::kNotAccurate;
  r.disagreeing = 3;
  EXPECT_EQ(AccurateRipText(r), "not accurate (3 submissions disagree)");
  r.verdict = AccurateRipVerdict::kAccurate;
  r.confidence = 1;
  r.v2 = true;
  EXPECT_EQ(AccurateRipText(r), "accurately ripped (confidence 1, v2)");
}


// The job fixture runs the CD job on a generated image. A logging sink collects the program's log
// lines, and the test's own fetcher records each path it is asked for and returns `reply`, which
// each case sets before running.
class AccurateRipJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outDir = dir.path() / "out";
    test::StartCdJobTest(outDir);
    // If starting the job test failed fatally, the hooks below are not installed.
    if (HasFatalFailure()) return;
    g_settings.cdAccurateRip = true;
    SetLogSink([this](const std::string& line) {
      // The lock guards logs and asked, because Logged reads logs under the same lock.
      std::lock_guard lock(mutex);
      logs.push_back(line);
    });
    SetAccurateRipFetcher([this](const std::string& path) {
      std::lock_guard lock(mutex);
      asked.push_back(path);
      return reply;
    });
  }
  void TearDown() override {
    // These hooks are global, so they are cleared to keep later tests from seeing this fixture's
    // captures.
    SetAccurateRipFetcher({});
    SetCdAccess(nullptr);
    SetLogSink({});
  }
  // Computes the expected ids and sums straight from the layout and the image bytes, apart from
  // the job, so the job's own results are checked against an independent answer.
  void UseLayout(const CdLayout& layout) {
    test::UseCdLayout(layout, dir.path() / "disc.cue");
    if (HasFatalFailure()) return;
    // The disc's identifiers from the layout, and the sums of its audio
    // tracks from the image's bytes, neither through the job.
    std::vector<TocTrack> toc;
    int first = 0, last = 0;
    for (int t = 1; t <= layout.TrackCount(); ++t) {
      const bool audio = layout.tracks()[static_cast<size_t>(t - 1)].audio;
      toc.push_back({t, layout.TrackStart(t), audio});
      // first and last are the first and last audio tracks. ArSumsOf is told which track is first
      // and which is last, and data tracks between them get no sums.
      if (audio && first == 0) first = t;
      if (audio) last = t;
    }
    ids = ComputeDiscIds(toc, layout.LeadOut());
    sums.clear();
    for (int t = first; t <= last; ++t) {
      if (layout.tracks()[static_cast<size_t>(t - 1)].audio) sums.push_back(test::ArSumsOf(layout.TrackBytes(t), t == first, t == last));
    }
  }
  // Clears the captures and the output directory so that each case starts afresh.
  CdJobSummary RunJob() {
    asked.clear();
    logs.clear();
    fs::remove_all(outDir);
    return test::RunCdJobToEnd(&progress);
  }
  std::string Logged() {
    std::lock_guard lock(mutex);
    std::string all;
    for (const auto& l : logs) all += l + "\n";
    return all;
  }

  test::TempDir dir;
  fs::path outDir;
  test::RecordingWindow progress;
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<std::string> asked;
  AccurateRipFetch reply;
  DiscIds ids;
  std::vector<Sums> sums;
};

AccurateRipFetch Found(const std::string& bytes) {
  AccurateRipFetch f;
  f.status = AccurateRipFetch::Status::kFound;
  f.bytes = bytes;
  return f;
}

// Each reply the database may give, through the job: the tracks' results,
// the log's lines and summary (still sealed), and the files complete
// whatever the database said.
TEST_F(AccurateRipJobTest, EveryReplyEndsInTheTracksResultsAndTheLog) {
  // Three audio tracks. ASSERT_NE below makes sure v1 and v2 differ for the first track, so the v1
  // and v2 cases can be told apart.
  UseLayout(CdLayout::Audio({300, 121, 200}));
  ASSERT_EQ(sums.size(), 3u);
  const Sums& a = sums[0];
  const Sums& b = sums[1];
  const Sums& c = sums[2];
  ASSERT_NE(a.v1, a.v2);
  AccurateRipFetch notFound;
  notFound.status = AccurateRipFetch::Status::kNotFound;
  AccurateRipFetch failed;
  failed.error = "cannot reach www.example.org: Connection refused";
  const std::string whole = Block(ids, {{7, a.v1}, {7, b.v1}, {7, c.v1}});
  struct Case {
    const char* name;
    AccurateRipFetch reply;
    std::vector<std::string> texts;
    const char* summary;
    const char* logLine;  // expected in the program's log; empty: none about the database
  };
  // In "several blocks", the first block has another id1 and is ignored. Track 1 gets 2 from v1
  // and 10 from v2, totalling 12. Track 2 has 3 disagreeing but 20 agreeing, so it reads 20. Track
  // 3's v2 row has confidence 0, leaving 1 from v1.
  const Case cases[] = {
      {"v1 sums", Found(whole),
       {"accurately ripped (confidence 7, v1)", "accurately ripped (confidence 7, v1)",
        "accurately ripped (confidence 7, v1)"},
       "3 files complete, 3 accurately ripped", ""},
      {"v2 sums", Found(Block(ids, {{4, a.v2}, {5, b.v2}, {6, c.v2}})),
       {"accurately ripped (confidence 4, v2)", "accurately ripped (confidence 5, v2)",
        "accurately ripped (confidence 6, v2)"},
       "3 files complete, 3 accurately ripped", ""},
      {"one track differs", Found(Block(ids, {{7, a.v1}, {5, b.v1 ^ 0x100}, {7, c.v2}})),
       {"accurately ripped (confidence 7, v1)", "not accurate (5 submissions disagree)",
        "accurately ripped (confidence 7, v2)"},
       "3 files complete, 2 accurately ripped, 1 not accurate", ""},
      {"several blocks", Found(Block(ids.accurateRipId1 + 1, ids.accurateRipId2, ids.freedbId, {{90, a.v1}, {90, b.v1}, {90, c.v1}}) +
                               Block(ids, {{2, a.v1}, {3, 1}, {1, c.v1}}) + Block(ids, {{10, a.v2}, {20, b.v2}, {0, c.v2}})),
       {"accurately ripped (confidence 12, v1 and v2)", "accurately ripped (confidence 20, v2)",
        "accurately ripped (confidence 1, v1)"},
       "3 files complete, 3 accurately ripped", ""},
      {"only another pressing", Found(Block(ids.accurateRipId1, ids.accurateRipId2 ^ 1, ids.freedbId, {{9, a.v1}, {9, b.v1}, {9, c.v1}})),
       {"not in the database", "not in the database", "not in the database"},
       "3 files complete, not in the AccurateRip database", ""},
      {"wrong track count", Found(Block(ids, {{9, a.v1}, {9, b.v1}})),
       {"not in the database", "not in the database", "not in the database"},
       "3 files complete, not in the AccurateRip database", ""},
      {"not found", notFound,
       {"not in the database", "not in the database", "not in the database"},
       "3 files complete, not in the AccurateRip database", ""},
      {"entry cut short", Found(whole.substr(0, whole.size() - 3)),
       {"not checked (the database's reply cannot be read)", "not checked (the database's reply cannot be read)",
        "not checked (the database's reply cannot be read)"},
       "3 files complete, AccurateRip not checked",
       "AccurateRip database not checked: the database's reply cannot be read (block 1 is cut short in its tracks)"},
      {"garbage", Found("<html>Service unavailable</html>"),
       {"not checked (the database's reply cannot be read)", "not checked (the database's reply cannot be read)",
        "not checked (the database's reply cannot be read)"},
       "3 files complete, AccurateRip not checked", "AccurateRip database not checked: the database's reply"},
      {"network failure", failed,
       {"not checked (cannot reach www.example.org: Connection refused)",
        "not checked (cannot reach www.example.org: Connection refused)",
        "not checked (cannot reach www.example.org: Connection refused)"},
       "3 files complete, AccurateRip not checked",
       "AccurateRip database not checked: cannot reach www.example.org: Connection refused"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    reply = cs.reply;
    const CdJobSummary s = RunJob();
    // Whatever the reply, the job asks exactly once, for the entry path of the disc's ids.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], AccurateRipEntryPath(ids));
    EXPECT_EQ(s.accurateRip.entry, AccurateRipEntryName(ids));
    EXPECT_TRUE(AllComplete(s.report)) << JobSummaryLine(s.report);
    ASSERT_EQ(s.tracks.size(), 3u);
    const std::string log = ReadText(s.logPath);
    // Whatever the database said, the rip log must still pass VerifyRipLog.
    EXPECT_EQ(VerifyRipLog(log), RipLogCheck::kIntact);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(AccurateRipText(s.tracks[i].accurateRip), cs.texts[i]);
      char head[16];
      // Finds each track's header, then looks for its database line after it. Sixteen bytes hold
      // "Track 03" plus the newline.
      std::snprintf(head, sizeof head, "Track %02zu\n", i + 1);
      const size_t at = log.find(head);
      ASSERT_NE(at, std::string::npos) << log;
      EXPECT_NE(log.find("  AccurateRip database: " + cs.texts[i] + "\n", at), std::string::npos) << log;
    }
    EXPECT_NE(log.find("\nSummary: " + std::string(cs.summary) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nAccurateRip database: " + s.accurateRip.note + "\n"), std::string::npos) << log;
    const std::string logged = Logged();
    // Only replies that could not be used write to the program's log. In every other case, nothing
    // mentioning AccurateRip may appear there.
    if (*cs.logLine != '\0') {
      EXPECT_NE(logged.find(cs.logLine), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged.find("AccurateRip"), std::string::npos) << logged;
    }
  }
}

// On a disc whose first track is data, the database's first track is the
// disc's track 2.
TEST_F(AccurateRipJobTest, AudioAfterADataTrackMatchesByItsPlaceAmongTheAudio) {
  // The first track is data, so the two audio tracks are the database's positions 0 and 1.
  UseLayout(CdLayout({{false, 200, 0}, {true, 100, 0}, {true, 70, 0}}));
  ASSERT_EQ(sums.size(), 2u);
  ASSERT_EQ(ids.audioTracks, 2);
  reply = Found(Block(ids, {{3, sums[0].v1}, {4, sums[1].v2}}));
  const CdJobSummary s = RunJob();
  ASSERT_EQ(s.tracks.size(), 2u);
  // The first result belongs to item 2, yet it matches the block's first row.
  EXPECT_EQ(s.tracks[0].item, 2);
  EXPECT_EQ(AccurateRipText(s.tracks[0].accurateRip), "accurately ripped (confidence 3, v1)");
  EXPECT_EQ(AccurateRipText(s.tracks[1].accurateRip), "accurately ripped (confidence 4, v2)");
  EXPECT_EQ(CountAccuratelyRipped(s), 2);
}

TEST_F(AccurateRipJobTest, NothingIsAskedWhenTheCheckIsOff) {
  UseLayout(CdLayout::Audio({100, 40}));
  reply = Found(Block(ids, {{3, sums[0].v1}, {3, sums[1].v1}}));
  // With the check off, the reply set above must never be fetched.
  g_settings.cdAccurateRip = false;
  const CdJobSummary s = RunJob();
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(s.accurateRip.asked);
  EXPECT_EQ(AccurateRipSummaryText(s), "");
  const std::string log = ReadText(s.logPath);
  // Each track still gets a "not checked" line, but there is no disc-level database line, and the
  // summary makes no mention of the database.
  EXPECT_NE(log.find("  AccurateRip database: not checked\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nAccurateRip database: "), std::string::npos) << log;
  EXPECT_NE(log.find("\nSummary: 2 files complete\n"), std::string::npos) << log;
}

// Without a fetcher (a front end without network) the check says so.
TEST_F(AccurateRipJobTest, NoFetcherIsNotChecked) {
  UseLayout(CdLayout::Audio({100, 40}));
  // Clearing the fetcher after setup makes the job run with no fetcher at all.
  SetAccurateRipFetcher({});
  const CdJobSummary s = RunJob();
  ASSERT_EQ(s.tracks.size(), 2u);
  // Without a fetcher, each track reads not checked, with the reason that the program has no
  // network access. The files are still complete.
  EXPECT_EQ(AccurateRipText(s.tracks[0].accurateRip), "not checked (this program has no network access)");
  EXPECT_EQ(AccurateRipSummaryText(s), "AccurateRip not checked");
  EXPECT_TRUE(AllComplete(s.report));
}

}  // namespace
}  // namespace tavik
