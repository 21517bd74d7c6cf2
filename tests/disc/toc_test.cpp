// SPDX-License-Identifier: GPL-3.0-or-later
// The table-of-contents read into the item table, on generated images and
// on tables handed over by a layer that plays a drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "platform/cd_access.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::CdLayout;
using test::CdTrackSpec;

class TocRead : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_trackListWnd = &trackList;
  }
  void TearDown() override {
    g_trackListWnd = nullptr;
    SetCdAccess(nullptr);
  }
  // Puts the image in drive-table entry 0 and reads it.
  bool ReadImage(const CdLayout& layout) {
    const std::string cue = (dir / "disc.cue").string();
    EXPECT_TRUE(layout.Write(cue));
    g_drives[0].path = cue;
    g_driveCount = 1;
    return ReadCdToc(0);
  }
  // The read leaves the rows to list to its caller and sends nothing:
  // the track list window stays untouched.
  int ListedRows() {
    EXPECT_TRUE(trackList.Messages().empty());
    return ListedTrackRows();
  }

  test::TempDir dir;
  test::RecordingWindow trackList;
};

// An enhanced CD: ten audio tracks, then a data track behind its pregap.
TEST_F(TocRead, EnhancedCdListsTenAudioItemsOfEleven) {
  std::vector<CdTrackSpec> tracks(10, CdTrackSpec{true, 7, 0});
  tracks[4].pregap = 3;
  tracks.push_back({false, 20, 150});
  const CdLayout layout(tracks);
  ASSERT_TRUE(ReadImage(layout));

  EXPECT_EQ(g_trackCount, 11);
  for (int t = 1; t <= 11; ++t) {
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(t - 1)], t <= 10 ? kFormatMp3 : kFormatNone) << t;
    EXPECT_EQ(g_trackSpans[static_cast<size_t>(t)].startLba, layout.TrackStart(t)) << t;
    EXPECT_EQ(g_trackSpans[static_cast<size_t>(t)].lengthSectors, layout.TrackLength(t)) << t;
  }
  EXPECT_EQ(g_trackSpans[10].lengthSectors, 7u + 150u) << "the data track's pregap counts to track 10";
  EXPECT_EQ(TocLastTrack(g_drives[0].toc), 11);

  EXPECT_EQ(ListedRows(), 11);

  // The spans agree with what cd-info reads from the same image.
  if (!test::HaveTool("cd-info")) GTEST_SKIP() << "cd-info missing";
  const auto rows = test::RunCdInfo(g_drives[0].path);
  ASSERT_EQ(rows.size(), 12u);
  for (int t = 1; t <= 11; ++t) {
    EXPECT_EQ(rows[static_cast<size_t>(t - 1)].lsn, g_trackSpans[static_cast<size_t>(t)].startLba);
    EXPECT_EQ(rows[static_cast<size_t>(t)].lsn - rows[static_cast<size_t>(t - 1)].lsn,
              g_trackSpans[static_cast<size_t>(t)].lengthSectors);
  }
}

TEST_F(TocRead, DataTrackFirstIsNotEncoded) {
  ASSERT_TRUE(ReadImage(CdLayout({{false, 40, 0}, {true, 10, 0}, {true, 12, 0}})));
  EXPECT_EQ(g_trackCount, 3);
  EXPECT_EQ(g_itemFormat[0], kFormatNone);
  EXPECT_EQ(g_itemFormat[1], kFormatMp3);
  EXPECT_EQ(g_itemFormat[2], kFormatMp3);
  EXPECT_EQ(g_trackSpans[2].startLba, 40u);
  EXPECT_EQ(g_trackSpans[3].lengthSectors, 12u);
}

// Only tracks 1..32 are stored; the count keeps the last track number.
TEST_F(TocRead, MoreThan32TracksKeepTheFirst32) {
  ASSERT_TRUE(ReadImage(CdLayout::Audio(std::vector<uint32_t>(40, 2))));
  EXPECT_EQ(g_trackCount, 40);
  EXPECT_EQ(g_trackSpans[32].startLba, 62u);
  EXPECT_EQ(g_trackSpans[32].lengthSectors, 2u);
  EXPECT_EQ(ListedRows(), 32);
}

// A drive that cannot be read leaves no items, also none of the disc before.
TEST_F(TocRead, FailedReadLeavesAnEmptyTable) {
  ASSERT_TRUE(ReadImage(CdLayout::Audio({5, 5, 5})));
  ASSERT_EQ(g_trackCount, 3);
  g_drives[0].path = (dir / "gone.cue").string();
  EXPECT_FALSE(ReadCdToc(0));
  EXPECT_EQ(g_trackCount, 0);
  for (uint8_t f : g_itemFormat) EXPECT_EQ(f, kFormatNone);
  EXPECT_EQ(g_trackSpans[1].lengthSectors, 0u);
  for (uint8_t b : g_drives[0].toc) ASSERT_EQ(b, 0);
  EXPECT_EQ(ListedRows(), 0);
}

TEST_F(TocRead, NoDriveIndexIsIgnored) {
  g_trackCount = 7;
  EXPECT_FALSE(ReadCdToc(kNoDriveIndex));
  EXPECT_FALSE(ReadCdToc(kMaxDrives));
  EXPECT_EQ(g_trackCount, 7);
  EXPECT_TRUE(trackList.Messages().empty());
}

// A layer that plays a drive with a given table, and records the calls.
class TableLayer : public CdAccess {
 public:
  std::vector<std::string> GetCDList(const std::vector<std::string>&) override { return {"fake"}; }
  CdHandle GetCDHandle(const std::string& drive) override {
    calls.push_back("open " + drive);
    return 7;
  }
  int ModifyCDParms(CdHandle h, int p, int v) override {
    calls.push_back("parms " + std::to_string(h) + " " + std::to_string(p) + " " + std::to_string(v));
    return kCdOk;
  }
  int ReadTOC(CdHandle h, CdToc& t) override {
    calls.push_back("toc " + std::to_string(h));
    t = toc;
    return kCdOk;
  }
  int ReadCDAudioLBA(CdHandle, CdReadBlock&) override { return kCdError; }
  int ReadCDAudioLBAEx(CdHandle, CdReadBlock&, CdReadBlock&) override { return kCdError; }
  void CloseCDHandle(CdHandle h) override { calls.push_back("close " + std::to_string(h)); }
  uint32_t LastSessionStart(CdHandle) override { return lastSession; }

  CdToc toc{};
  uint32_t lastSession = 0;
  std::vector<std::string> calls;
};

// A disc whose numbering starts at 3, with a table whose last start lies
// before its predecessor: the items before the first track are not left
// from the disc before, and the broken span is empty rather than huge.
TEST_F(TocRead, TableOfAnotherShapeIsReadSafely) {
  TableLayer layer;
  layer.toc[2] = 3;
  layer.toc[3] = 5;
  PutTocEntry(layer.toc, 0, {0x10, 3, 100});
  PutTocEntry(layer.toc, 1, {0x10, 4, 200});
  PutTocEntry(layer.toc, 2, {0x10, 5, 500});
  PutTocEntry(layer.toc, 3, {0x10, kTocLeadOutTrack, 400});
  SetCdAccess(&layer);
  g_drives[2].path = "fake";
  g_itemFormat.fill(kFormatWav);

  EXPECT_TRUE(ReadCdToc(2));
  const std::vector<std::string> want = {"open fake", "parms 7 36 0", "toc 7", "close 7"};
  EXPECT_EQ(layer.calls, want);
  EXPECT_EQ(g_trackCount, 5);
  const uint8_t formats[] = {kFormatNone, kFormatNone, kFormatMp3, kFormatMp3, kFormatMp3, kFormatNone};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g_itemFormat[i], formats[i]) << i;
  EXPECT_EQ(g_trackSpans[3].lengthSectors, 100u);
  EXPECT_EQ(g_trackSpans[4].lengthSectors, 300u);
  EXPECT_EQ(g_trackSpans[5].lengthSectors, 0u);
}

// On a real enhanced CD the data track opens the second session, and the
// 11,400 sectors of lead-out, lead-in and pregap before it belong to no
// audio track. Only a drive tells sessions apart (images read as one
// session), so a layer plays one.
TEST_F(TocRead, LastAudioTrackOfTheFirstSessionEndsAtItsLeadOut) {
  constexpr uint8_t kAudio = 0x10;
  constexpr uint8_t kData = 0x14;
  struct Case {
    const char* name;
    std::vector<std::pair<uint8_t, uint32_t>> tracks;  // control, start
    uint32_t leadOut;
    uint32_t lastSession;
    std::vector<uint32_t> lengths;
  };
  const Case cases[] = {
      {"enhanced CD, two sessions", {{kAudio, 0}, {kAudio, 20000}, {kData, 50000}}, 60000, 50000,
       {20000, 30000 - 11400, 10000}},
      {"audio then data in one session", {{kAudio, 0}, {kAudio, 20000}, {kData, 50000}}, 60000, 0,
       {20000, 30000, 10000}},
      {"data first (mixed mode)", {{kData, 0}, {kAudio, 20000}, {kAudio, 50000}}, 60000, 0,
       {20000, 30000, 10000}},
      {"audio in the second session", {{kAudio, 0}, {kAudio, 20000}, {kAudio, 50000}}, 60000, 50000,
       {20000, 30000, 10000}},
      {"data track in the first session as well", {{kAudio, 0}, {kData, 20000}, {kData, 50000}}, 60000, 50000,
       {20000, 30000, 10000}},
      {"a span shorter than the gap is kept", {{kAudio, 0}, {kAudio, 20000}, {kData, 30000}}, 40000, 30000,
       {20000, 10000, 10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSharedState();
    TableLayer layer;
    layer.toc[2] = 1;
    layer.toc[3] = static_cast<uint8_t>(c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      PutTocEntry(layer.toc, static_cast<int>(i),
                  {c.tracks[i].first, static_cast<uint8_t>(i + 1), c.tracks[i].second});
    }
    PutTocEntry(layer.toc, static_cast<int>(c.tracks.size()), {kData, kTocLeadOutTrack, c.leadOut});
    layer.lastSession = c.lastSession;
    SetCdAccess(&layer);
    g_drives[0].path = "fake";
    ASSERT_TRUE(ReadCdToc(0));
    for (size_t t = 1; t <= c.tracks.size(); ++t) {
      EXPECT_EQ(g_trackSpans[t].startLba, c.tracks[t - 1].second) << "track " << t;
      EXPECT_EQ(g_trackSpans[t].lengthSectors, c.lengths[t - 1]) << "track " << t;
    }
    SetCdAccess(nullptr);
  }
}

}  // namespace
}  // namespace tavik
