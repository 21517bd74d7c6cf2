// SPDX-License-Identifier: GPL-3.0-or-later
// The windows and a job's threads: the job's events reach the GUI thread as
// queued calls, so a busy GUI thread never holds a job up; a progress
// dialog that goes stops its job and gets nothing afterwards; the end of a
// DVD job resets the player, the rows and the clip marks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/item_outcome.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "platform/cd_access.h"
#include "platform/system.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/job_events.h"
#include "ui/list_window.h"
#include "ui/progress_dialog.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The libcdio layer with a pause before every audio read: a slow drive.
class SlowReads : public CdAccess {
 public:
  std::atomic<int> delayMs{0};
  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override { return real().ReadTOC(h, t); }
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override {
    Pause();
    return real().ReadCDAudioLBA(h, b);
  }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    Pause();
    return real().ReadCDAudioLBAEx(h, b, o);
  }
  bool ReadCdText(CdHandle h, CdText& t) override { return real().ReadCdText(h, t); }
  void CloseCDHandle(CdHandle h) override { real().CloseCDHandle(h); }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  void Pause() const {
    if (const int ms = delayMs.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

// Records the events it is given on the GUI thread, one line each:
// "start 2", "progress 2 40", "end 2", "job 3 stopped".
class Recorder : public QObject {
 public:
  void Listen(JobEvents& events) {
    connect(&events, &JobEvents::itemStarted, this,
            [this](int item, const QString&) { lines.push_back("start " + std::to_string(item)); }, Qt::QueuedConnection);
    connect(&events, &JobEvents::itemProgress, this,
            [this](int item, int percent) {
              lines.push_back("progress " + std::to_string(item) + " " + std::to_string(percent));
            },
            Qt::QueuedConnection);
    connect(&events, &JobEvents::itemEnded, this,
            [this](const ItemOutcome& o) { lines.push_back("end " + std::to_string(o.item)); }, Qt::QueuedConnection);
    connect(&events, &JobEvents::jobEnded, this,
            [this](const JobReport& r) {
              lines.push_back("job " + std::to_string(r.items.size()) + (r.stopped ? " stopped" : ""));
            },
            Qt::QueuedConnection);
  }
  std::vector<std::string> lines;
};

class JobEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(JobThreadAlive()) << "a job thread from an earlier test still runs";
    ResetSharedState();
    if (g_pcmRing.storage == nullptr) {
      ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
    }
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
    g_outputFolder = (dir.path() / "out").string() + "/";
    fs::create_directories(dir.path() / "out");
    SetOpenFolderEnabled(false);
    previous_ = SetCdAccess(&layer);
  }
  void TearDown() override {
    layer.delayMs = 0;
    SetCdAccess(previous_);
    ResetSharedState();
  }

  // A CD image with tracks of `sectors` each, chosen as the disc, every
  // track to `format`, one encoder.
  void UseCd(const std::vector<uint32_t>& sectors, uint8_t format) {
    const fs::path cue = dir.path() / "disc.cue";
    ASSERT_TRUE(test::CdLayout::Audio(sectors).Write(cue));
    g_drives[0].path = cue.string();
    g_driveCount = 1;
    g_drivePath = cue.string();
    g_discKind = kDiscAudioCd;
    ASSERT_TRUE(ReadCdToc(0));
    g_settings.cdEncoders = 1;
    g_settings.existingFiles = kExistingKeepBoth;
    for (size_t i = 0; i < sectors.size(); ++i) g_itemFormat[i] = format;
  }

  test::TempDir dir;
  SlowReads layer;
  CdAccess* previous_ = nullptr;
};

// The GUI thread sleeps through the whole job: the job still ends, and its
// events then arrive in the order they were sent.
TEST_F(JobEventsTest, AJobEndsWhileTheGuiThreadIsBlockedAndItsEventsFollowInOrder) {
  UseCd({150, 120, 90}, kFormatWav);
  Recorder seen;
  GuiJob job;
  ASSERT_TRUE(job.Start(JobKind::kCd, [&](JobEvents& e, const JobRequest&) { seen.Listen(e); }));
  // Blocked: no event is processed here.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (job.Running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(job.Running()) << "the job waited for the GUI thread";
  EXPECT_TRUE(seen.lines.empty()) << "events were handled on the job's thread";

  QCoreApplication::sendPostedEvents();
  const std::vector<std::string>& lines = seen.lines;
  ASSERT_FALSE(lines.empty());
  std::vector<std::string> milestones;
  int item = 0;
  int last = -1;
  for (const std::string& l : lines) {
    if (l.rfind("progress ", 0) == 0) {
      // Each percentage belongs to the item begun last and never goes back.
      int i = 0, p = 0;
      ASSERT_EQ(std::sscanf(l.c_str(), "progress %d %d", &i, &p), 2) << l;
      EXPECT_EQ(i, item) << l;
      EXPECT_GE(p, last) << l;
      last = p;
      continue;
    }
    milestones.push_back(l);
    if (l.rfind("start ", 0) == 0) {
      item = std::stoi(l.substr(6));
      last = -1;
    }
  }
  // Items begin in order, each ends once after it began, the job's end
  // comes last.
  std::vector<std::string> starts, ends;
  for (const std::string& m : milestones) {
    if (m.rfind("start ", 0) == 0) starts.push_back(m.substr(6));
    if (m.rfind("end ", 0) == 0) {
      const std::string i = m.substr(4);
      EXPECT_NE(std::find(starts.begin(), starts.end(), i), starts.end()) << "end before start: " << m;
      ends.push_back(i);
    }
  }
  EXPECT_EQ(starts, (std::vector<std::string>{"1", "2", "3"}));
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(milestones.back(), "job 3");
  EXPECT_TRUE(AllComplete(job.job()->Report()));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "Track 03.wav"));
}

// The progress dialog's Stop and the dialog destroyed while its job runs:
// the job stops and reports so; a dialog that has gone gets no event (the
// address sanitizer build checks that nothing reaches it).
TEST_F(JobEventsTest, TheDialogsStopOrItsEndStopsTheJob) {
  struct Case {
    const char* name;
    bool destroy;  // else: the Stop button
  };
  for (const Case c : {Case{"stop button", false}, Case{"dialog destroyed", true}}) {
    SCOPED_TRACE(c.name);
    UseCd({900}, kFormatOgg);
    layer.delayMs = 40;
    GuiJob job;
    auto* dialog = new ProgressDialog(&job);
    QPointer<ProgressDialog> alive(dialog);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->jobStarted() && dialog->percentUpdates() > 0; }, 30000));
    ASSERT_TRUE(job.Running());
    if (c.destroy) {
      delete dialog;
    } else {
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
      EXPECT_FALSE(dialog->isVisible()) << "Stop closes the dialog at once";
    }
    // Events keep coming while the job finishes its file; they are handled
    // (or dropped) here.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !job.Running(); }, 60000));
    test::Pump(50);
    const JobReport report = job.job()->Report();
    EXPECT_TRUE(report.stopped);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_NE(report.items[0].status, ItemStatus::kComplete);
    if (!c.destroy) {
      EXPECT_NE(dialog->announcement(), QString::fromStdString(JobSummaryLine(report)))
          << "a stopped dialog shows nothing more";
      delete dialog;
    }
    EXPECT_TRUE(alive.isNull());
    layer.delayMs = 0;
  }
}

// After a DVD job the list window has the main window make its player anew,
// empties the rows and clears the marks; after a CD job it does none of it.
TEST_F(JobEventsTest, TheEndOfADvdJobResetsThePlayerTheRowsAndTheMarks) {
  test::RecordingWindow mainWnd;
  g_mainWnd = &mainWnd;
  struct Case {
    JobKind kind;
    bool reset;
  };
  for (const Case c : {Case{JobKind::kCd, false}, Case{JobKind::kDvd, true}}) {
    SCOPED_TRACE(c.kind == JobKind::kDvd ? "DVD" : "CD");
    auto list = std::make_unique<ListWindow>();
    g_discKind = kDiscDvd;
    g_clipCount = 2;
    for (int i = 0; i < 2; ++i) {
      g_clips[static_cast<size_t>(i)] = ClipMark{};
      g_clips[static_cast<size_t>(i)].title = 2;
      g_clips[static_cast<size_t>(i)].chapter = static_cast<uint16_t>(3 + i);
      g_clips[static_cast<size_t>(i)].beginMs = 1000;
      g_clips[static_cast<size_t>(i)].endMs = 5000;
      g_itemFormat[static_cast<size_t>(i)] = kFormatWav;
    }
    SendMsg(list->trackList(), MSG_LIST_FILL, 2, 0);
    ASSERT_EQ(list->trackList()->box()->count(), 2);

    JobEvents events;
    list->ListenForEnd(events, c.kind);
    std::thread worker([&] { events.JobEnded(JobReport{}); });
    worker.join();
    EXPECT_EQ(list->trackList()->box()->count(), 2) << "nothing happens on the job's thread";
    QCoreApplication::sendPostedEvents();

    bool recreated = false;
    for (const auto& m : mainWnd.Messages()) recreated |= m.msg == MSG_MAIN_COMMAND && m.lParam == kCmdRecreatePlayer;
    EXPECT_EQ(recreated, c.reset);
    EXPECT_EQ(list->trackList()->box()->count(), c.reset ? 0 : 2);
    EXPECT_EQ(g_clipCount.load(), c.reset ? 0 : 2);
    EXPECT_EQ(g_clips[1].title, c.reset ? 1 : 2);
    EXPECT_EQ(g_clips[1].chapter, c.reset ? 1 : 4);
    EXPECT_EQ(g_clips[1].endMs, c.reset ? 0u : 5000u);
    EXPECT_EQ(g_clips[1].whole, kClipMarked);
  }
  g_mainWnd = nullptr;
}

}  // namespace
}  // namespace tavik
