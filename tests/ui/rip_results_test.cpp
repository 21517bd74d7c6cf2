// SPDX-License-Identifier: GPL-3.0-or-later
// What the list window shows after a CD job with the AccurateRip check:
// the real windows ("l_b_ok", the progress dialog, the job) against a
// server on 127.0.0.1 serving an entry built from the image's own sums.
// Each row says how far its track can be trusted, the job's balloon counts
// the accurate tracks and offers the log next to the folder; a second job
// replaces the rows' words; the balloon's links are drawn as lines of their
// own and each click runs its own.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_job.h"
#include "platform/system.h"
#include "qt_test_env.h"
#include "support/accuraterip_entry.h"
#include "support/local_http_server.h"
#include "support/test_support.h"
#include "ui/controls/balloon_tip.h"
#include "ui/list_window.h"
#include "ui/rip_results.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class RipResultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(JobThreadAlive());
    ResetSharedState();
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
    SetOpenFolderEnabled(false);
    if (g_pcmRing.storage == nullptr) {
      ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
    }
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("TAVIK_ACCURATERIP_URL", (server.base() + "/ar").c_str(), 1);
    g_mainWnd = &mainWnd;
    list = std::make_unique<ListWindow>();
    list->openFolder = [this](const std::string& f) { opened.push_back("folder " + f); };
    list->openLog = [this](const std::string& f) { opened.push_back("log " + f); };
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));

    const fs::path cue = dir / "disc.cue";
    ASSERT_TRUE(layout.Write(cue));
    g_drives[0].path = cue.string();
    g_driveCount = 1;
    g_drivePath = cue.string();
    g_discKind = kDiscAudioCd;
    ASSERT_TRUE(ReadCdToc(0));
    // The rows, filled as the list window fills them after reading the table.
    SendMsg(list->trackList(), MSG_LIST_FILL, static_cast<WParam>(ListedTrackRows()), 0);
    for (int t = 1; t <= 3; ++t) g_itemFormat[static_cast<size_t>(t - 1)] = kFormatWav;
    std::vector<TocTrack> toc;
    for (int t = 1; t <= 3; ++t) toc.push_back({t, layout.TrackStart(t), true});
    ids = ComputeDiscIds(toc, layout.LeadOut());
    for (int t = 1; t <= 3; ++t) sums.push_back(test::ArSumsOf(layout.TrackBytes(t), t == 1, t == 3));
  }
  void TearDown() override {
    g_jobRunning = 0;
    EXPECT_TRUE(QTest::qWaitFor([] { return !JobThreadAlive(); }, 30000));
    list.reset();
    g_mainWnd = nullptr;
    setenv("TAVIK_ACCURATERIP_URL", "http://127.0.0.1:9", 1);
    ResetSharedState();
  }
  void RipInto(const std::string& folder) {
    g_outputFolder = (dir / folder).string() + "/";
    list->RunCommand(QStringLiteral("l_b_ok"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !list->starting() && !JobThreadAlive() && !list->jobReportPending(); }, 60000));
  }
  QListWidget* box() const { return list->trackList()->box(); }
  QString Row(int r) const { return box()->item(r)->text(); }

  test::TempDir dir;
  test::LocalHttpServer server;
  test::CdLayout layout = test::CdLayout::Audio({120, 80, 100});
  DiscIds ids;
  std::vector<test::ArSums> sums;
  test::RecordingWindow mainWnd;
  std::unique_ptr<ListWindow> list;
  std::vector<std::string> opened;
};

TEST_F(RipResultsTest, RowsSayWhatTheDatabaseSaidAndTheBalloonOffersTheLog) {
  g_settings.cdAccurateRip = true;
  server.Route("/ar" + AccurateRipEntryPath(ids),
               {200, test::Block(ids, {{12, sums[0].v2}, {3, sums[1].v1 ^ 7}, {0, 0}}), "application/octet-stream"});
  ASSERT_EQ(box()->count(), 3);
  EXPECT_EQ(Row(0), QStringLiteral("CD Track 01"));
  RipInto("out");
  ASSERT_EQ(server.requests().size(), 1u);

  EXPECT_EQ(Row(0), QStringLiteral("CD Track 01  \u2714 (12)"));
  EXPECT_EQ(Row(1), QStringLiteral("CD Track 02  suspicious"));
  EXPECT_EQ(Row(2), QStringLiteral("CD Track 03  unknown"));
  EXPECT_EQ(box()->item(0)->toolTip(),
            QStringLiteral("AccurateRip: accurately ripped (confidence 12, v2)\nOutcome: complete"));
  EXPECT_EQ(box()->item(1)->toolTip(),
            QStringLiteral("AccurateRip: not accurate (3 submissions disagree)\nOutcome: complete"));

  BalloonTip* tip = list->noteBalloon();
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(tip->isVisible());
  EXPECT_TRUE(list->noteText().startsWith(QStringLiteral("3 files complete, 1 accurately ripped, 1 not accurate")))
      << list->noteText().toStdString();
  ASSERT_EQ(tip->actionCount(), 2);
  EXPECT_EQ(tip->actionLabel(0), QStringLiteral("Open folder (Ctrl+Shift+O)"));
  EXPECT_EQ(tip->actionLabel(1), QStringLiteral("Show the log"));
  // Two lines of their own, inside the outline, the log's under the folder's.
  const QRect folderLink = tip->ActionRect(0);
  const QRect logLink = tip->ActionRect(1);
  ASSERT_FALSE(logLink.isEmpty());
  EXPECT_GE(logLink.top(), folderLink.bottom());
  EXPECT_TRUE(tip->rect().contains(logLink));
  EXPECT_TRUE(tip->Shape().contains(QPointF(logLink.center())));
  QTest::mouseClick(tip, Qt::LeftButton, {}, logLink.center());
  EXPECT_FALSE(tip->isVisible());
  const std::string log = LastCdJobSummary().logPath;
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(opened, std::vector<std::string>{"log " + log});
  EXPECT_TRUE(fs::exists(log));

  // A second job with the database out of reach: every row's words are
  // replaced, none is left from the first job.
  server.Stop();
  fs::remove_all(dir / "cache");  // the entry the first job kept
  RipInto("again");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(r), QString::asprintf("CD Track %02d  unchecked", r + 1));
  EXPECT_TRUE(box()->item(0)->toolTip().startsWith(QStringLiteral("AccurateRip: not checked (cannot reach 127.0.0.1")))
      << box()->item(0)->toolTip().toStdString();
  ASSERT_TRUE(tip->isVisible());
  QTest::mouseClick(tip, Qt::LeftButton, {}, tip->ActionRect(0).center());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened.back(), "folder " + (dir / "again").string() + "/");
}

// With the check off and no log, the rows keep their plain texts, nothing
// is asked, and the balloon has only the folder's link.
TEST_F(RipResultsTest, CheckOffLeavesTheRowsAndOffersNoLogWithoutOne) {
  g_settings.cdWriteLog = false;
  RipInto("out");
  EXPECT_TRUE(server.requests().empty());
  for (int r = 0; r < 3; ++r) EXPECT_EQ(Row(r), QString::asprintf("CD Track %02d", r + 1));
  BalloonTip* tip = list->noteBalloon();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->actionCount(), 1);
  EXPECT_EQ(list->noteText(), QStringLiteral("3 files complete"));
}

// The words of each result, and test and copy that differ before all.
TEST(RipResultWords, EachResultHasItsWords) {
  CdTrackRecord r;
  EXPECT_EQ(TrackResultWords(r), QString());
  r.accurateRip.reason = "cannot reach x";
  EXPECT_EQ(TrackResultWords(r), QStringLiteral("unchecked"));
  r.accurateRip.verdict = AccurateRipVerdict::kNotInDatabase;
  EXPECT_EQ(TrackResultWords(r), QStringLiteral("unknown"));
  r.accurateRip.verdict = AccurateRipVerdict::kAccurate;
  r.accurateRip.confidence = 200;
  EXPECT_EQ(TrackResultWords(r), QStringLiteral("\u2714 (200)"));
  r.tested = true;
  r.testCrc = 1;
  r.copyCrc = 2;
  EXPECT_EQ(TrackResultWords(r), QStringLiteral("suspicious"));
  EXPECT_EQ(TrackResultToolTip(r, nullptr),
            QStringLiteral("AccurateRip: accurately ripped (confidence 200, v1)\n"
                           "Test and copy differ (test CRC 00000001, copy CRC 00000002)"));
}

}  // namespace
}  // namespace tavik
