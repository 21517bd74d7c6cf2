// SPDX-License-Identifier: GPL-3.0-or-later
// The ripping windows driven as a user drives them: drive dialog, item list,
// tag dialog, "l_b_ok", the progress dialog closing by itself, and the files
// in the output folder, checked with ffprobe. CD images and a DVD folder
// are made at test time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "core/log.h"
#include "core/messages.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/drives.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "pipeline/item_names.h"
#include "platform/cd_access.h"
#include "platform/system.h"
#include "qt_test_env.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "ui/controls/image_combo_box.h"
#include "ui/drive_dialog.h"
#include "ui/drive_dialog_impl.h"
#include "ui/list_ops.h"
#include "ui/job_events.h"
#include "ui/list_window.h"
#include "ui/output_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/resources.h"
#include "ui/target_format_dialog.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The tag dialog's format row "(DO NOT encode this track)", after MP3, OGG,
// WAV, FLAC and OPUS.
constexpr int kDoNotEncodeRow = 5;

// The libcdio layer with a count of table-of-contents reads and an optional
// pause before every audio read (a slow drive).
class SlowLayer : public CdAccess {
 public:
  std::atomic<int> tocReads{0};
  std::atomic<int> readDelayMs{0};
  // While set, reads wait (at most 15 s): a drive that hangs on a block.
  std::atomic<bool> hold{false};
  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override {
    ++tocReads;
    return real().ReadTOC(h, t);
  }
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override {
    Pause();
    return real().ReadCDAudioLBA(h, b);
  }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    Pause();
    return real().ReadCDAudioLBAEx(h, b, o);
  }
  bool ReadCdText(CdHandle h, CdText& t) override { return real().ReadCdText(h, t); }
  void CloseCDHandle(CdHandle h) override {
    Hold();  // a drive that is slow to let go: the job thread stays alive
    real().CloseCDHandle(h);
  }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  void Hold() {
    for (int waited = 0; hold.load() && waited < 15000; waited += 5) std::this_thread::sleep_for(5ms);
  }
  void Pause() {
    for (int waited = 0; hold.load() && waited < 15000; waited += 5) std::this_thread::sleep_for(5ms);
    if (const int ms = readDelayMs.load(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};

// Runs `fn` on the modal dialog of type T once it is open (from inside its
// exec loop). `seen` tells whether it ever opened.
template <typename T>
void OnModal(std::function<void(T*)> fn, bool* seen = nullptr, int timeoutMs = 5000) {
  auto deadline = std::make_shared<QElapsedTimer>();
  deadline->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [fn, seen, timeoutMs, deadline, poll] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
      if (seen != nullptr) *seen = true;
      fn(d);
      return;
    }
    if (deadline->elapsed() < timeoutMs) QTimer::singleShot(20, qApp, *poll);
  };
  QTimer::singleShot(20, qApp, *poll);
}

QPoint RowCentre(QListWidget* box, int row) { return box->visualItemRect(box->item(row)).center(); }

void ClickRow(QListWidget* box, int row) { QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, RowCentre(box, row)); }

void DoubleClickRow(QListWidget* box, int row) {
  ClickRow(box, row);
  QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, RowCentre(box, row));
}

std::map<std::string, std::string> Probe(const fs::path& file) {
  return test::FfprobeValues({"-show_entries", "stream=codec_name:stream_tags:format_tags"}, file);
}

class RipWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(JobThreadAlive()) << "a job thread from an earlier test still runs";
    ResetSharedState();
    g_discSources.clear();
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
    g_outputFolder = (dir.path() / "out").string() + "/";
    SetOpenFolderEnabled(false);
    if (g_pcmRing.storage == nullptr) {
      ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
    }
    previous_ = SetCdAccess(&layer);
    g_mainWnd = &mainWnd;
    list = std::make_unique<ListWindow>();
    list->askReplace = [this](QWidget*, const QStringList& names) {
      askedNames.push_back(names);
      return replaceAnswer;
    };
    list->show();
    ASSERT_EQ(g_trackListWnd.load(), list->trackList());
  }
  void TearDown() override {
    layer.hold = false;
    g_jobRunning = 0;
    EXPECT_TRUE(QTest::qWaitFor([] { return !JobThreadAlive(); }, 30000));
    list.reset();
    g_mainWnd = nullptr;
    SetCdAccess(previous_);
    g_discSources.clear();
    FreeTitleSetRuns();
    ResetSharedState();
  }

  QListWidget* box() const { return list->trackList()->box(); }
  std::vector<QString> RowTexts() const {
    std::vector<QString> texts;
    for (int r = 0; r < box()->count(); ++r) texts.push_back(box()->item(r)->text());
    return texts;
  }
  int ItemOfRow(int row) const { return list->trackList()->box()->ItemOfRow(row); }

  // Opens the drive dialog, lets `check` look at it, and presses OK.
  bool ConfirmDrive(std::function<void(DriveDialog*)> check = {}) {
    OnModal<DriveDialog>([check](DriveDialog* d) {
      if (check) check(d);
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
    return RunDriveDialog(nullptr);
  }

  // Edits the current item in the tag dialog: format row and title.
  void EditTags(int formatRow, const QString& title) {
    bool seen = false;
    OnModal<TargetFormatDialog>(
        [formatRow, title](TargetFormatDialog* d) {
          QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, formatRow, title] {
            d->findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(formatRow);
            if (!title.isNull()) d->findChild<QLineEdit*>(QStringLiteral("title"))->setText(title);
            d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
          });
        },
        &seen);
    list->RunCommand(QStringLiteral("l_b_inf"));
    EXPECT_TRUE(seen);
  }

  // "l_b_ok", then waits until the progress dialog has come and gone and
  // the job thread has ended. Returns every announcement seen.
  std::vector<QString> RipAndWait(std::function<void(ProgressDialog*)> whileOpen = {}) {
    // The progress dialog runs its own modal loop: what happens while it is
    // open is watched from a timer, which fires inside that loop.
    std::vector<QString> seen;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
      if (ProgressDialog* p = list->progressDialog()) {
        const QString a = p->announcement();
        if (seen.empty() || seen.back() != a) seen.push_back(a);
        if (whileOpen) whileOpen(p);
      }
    });
    sampler.start();
    list->RunCommand(QStringLiteral("l_b_ok"));
    EXPECT_TRUE(list->starting());
    const bool done =
        QTest::qWaitFor([&] { return !list->starting() && !JobThreadAlive() && !list->jobReportPending(); }, 60000);
    EXPECT_TRUE(done) << "the job did not end";
    return seen;
  }

  fs::path Out(const std::string& name) const { return fs::path(g_outputFolder) / name; }

  test::TempDir dir;
  SlowLayer layer;
  CdAccess* previous_ = nullptr;
  test::RecordingWindow mainWnd;
  std::unique_ptr<ListWindow> list;
  // The existing-files question: what it was asked each time, and the answer.
  std::vector<QStringList> askedNames;
  bool replaceAnswer = false;
};

struct CdCase {
  const char* name;
  test::CdLayout layout;
  std::vector<int> rowItems;  // item number of each row
};

TEST_F(RipWindowsTest, CdFlowFromDriveDialogToFilesOverDataTrackPlacements) {
  if (!test::HaveTool("ffprobe")) {
    if (std::getenv("CI") != nullptr) FAIL() << "ffprobe missing";
    GTEST_SKIP() << "ffprobe missing";
  }
  const std::vector<CdCase> cases = {
      {"audio only", test::CdLayout({{true, 100, 0}, {true, 90, 0}, {true, 80, 0}}), {1, 2, 3}},
      {"data track first", test::CdLayout({{false, 300, 0}, {true, 100, 0}, {true, 90, 0}, {true, 80, 0}}), {2, 3, 4}},
      {"data track last", test::CdLayout({{true, 100, 0}, {true, 90, 0}, {true, 80, 0}, {false, 300, 150}}), {1, 2, 3}},
  };
  for (const CdCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string n = std::to_string(&c - cases.data());
    const fs::path cue = dir.path() / ("disc-" + n + ".cue");
    ASSERT_TRUE(c.layout.Write(cue));
    g_outputFolder = (dir.path() / ("out-" + n)).string() + "/";
    const int tocReadsBefore = layer.tocReads.load();
    g_discSources = {cue.string()};

    // Drive dialog: the image is listed with the drive picture and
    // preselected; the scan reads its table of contents once.
    QString label;
    int rows = 0;
    ASSERT_TRUE(ConfirmDrive([&](DriveDialog* d) {
      rows = d->combo()->count();
      label = d->combo()->currentText();
      EXPECT_EQ(d->combo()->maxImageHeight(), ResourceSize(kResDrivePicture).height());
    }));
    ASSERT_GE(rows, 1);
    EXPECT_TRUE(label.contains(QString::fromStdString(cue.filename().string()))) << label.toStdString();
    EXPECT_TRUE(label.endsWith(QStringLiteral("Audio CD"))) << label.toStdString();
    EXPECT_EQ(layer.tocReads.load() - tocReadsBefore, 2) << "one read by the detection, one by the scan; none again on OK";
    EXPECT_EQ(g_discKind, kDiscAudioCd);
    EXPECT_EQ(g_drivePath, cue.string());
    EXPECT_EQ(g_itemTags[0].artist, "(My Name)");

    // Rows carry their item numbers; row 0 is selected and its item current.
    ASSERT_EQ(box()->count(), static_cast<int>(c.rowItems.size()));
    for (int r = 0; r < box()->count(); ++r) {
      EXPECT_EQ(ItemOfRow(r), c.rowItems[static_cast<size_t>(r)]);
      EXPECT_EQ(box()->item(r)->text(), QString::asprintf("CD Track %02d", c.rowItems[static_cast<size_t>(r)]));
    }
    EXPECT_EQ(g_currentItem.load(), c.rowItems[0]);
    const int first = c.rowItems[0], second = c.rowItems[1], third = c.rowItems[2];

    // Double-clicking the third row unchecks exactly its item; the data
    // track stays unchecked.
    const auto before = g_itemFormat;
    DoubleClickRow(box(), 2);
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(third - 1)], kFormatNone);
    for (int i = 0; i < kMaxItems; ++i) {
      if (i != third - 1) {
        EXPECT_EQ(g_itemFormat[static_cast<size_t>(i)], before[static_cast<size_t>(i)]) << i;
      }
    }
    EXPECT_EQ(g_currentItem.load(), third);

    // Tags: the first row's item to Ogg with a title, the second to WAV.
    ClickRow(box(), 0);
    EXPECT_EQ(g_currentItem.load(), first);
    EditTags(1, QStringLiteral("Night Drive"));
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(first - 1)], kFormatOgg);
    EXPECT_EQ(g_itemTags[static_cast<size_t>(first - 1)].title, "Night Drive");
    ClickRow(box(), 1);
    EditTags(2, QString());
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(second - 1)], kFormatWav);
    EXPECT_EQ(ItemOfRow(1), second);

    // Rip: code 16 to the main window, the dialog announces the Ogg file
    // and closes by itself; the current item follows the highlighted row.
    layer.readDelayMs = 20;  // long enough to watch the announcements
    const std::vector<QString> announced = RipAndWait();
    layer.readDelayMs = 0;
    EXPECT_EQ(list->progressDialog(), nullptr);
    bool sawOgg = false;
    for (const QString& a : announced) sawOgg |= a.startsWith(QStringLiteral("Now working on ")) && a.endsWith(QStringLiteral("Track %1.ogg").arg(first, 2, 10, QLatin1Char('0')));
    EXPECT_TRUE(sawOgg);
    bool code16 = false;
    for (const auto& m : mainWnd.Messages()) code16 |= m.msg == MSG_MAIN_COMMAND && m.lParam == kCmdDeletePlayer;
    EXPECT_TRUE(code16);
    EXPECT_EQ(g_currentItem.load(), second);

    const fs::path wav = Out(QString::asprintf("Track %02d.wav", second).toStdString());
    ASSERT_TRUE(fs::exists(wav));
    EXPECT_EQ(fs::file_size(wav), 44u + uint64_t{c.layout.TrackLength(second)} * kCdFrameBytes);
    const fs::path ogg = Out(QString::asprintf("Track %02d.ogg", first).toStdString());
    ASSERT_TRUE(fs::exists(ogg));
    const auto tags = Probe(ogg);
    EXPECT_EQ(tags.count("codec_name") ? tags.at("codec_name") : "", "vorbis");
    EXPECT_EQ(tags.count("tag:title") ? tags.at("tag:title") : "", "Night Drive");
    EXPECT_FALSE(fs::exists(Out(QString::asprintf("Track %02d.mp3", third).toStdString())));
    for (int t = 1; t <= c.layout.TrackCount(); ++t) {
      if (t == first || t == second) continue;
      for (const char* ext : {".wav", ".ogg", ".mp3"}) {
        EXPECT_FALSE(fs::exists(Out(QString::asprintf("Track %02d", t).toStdString() + ext))) << t << ext;
      }
    }
  }
}

TEST_F(RipWindowsTest, StopClosesAtOnceEditsWaitForTheThreadAndARestartWaitsForIt) {
  const test::CdLayout layout({{true, 600, 0}});
  const fs::path cue = dir.path() / "slow.cue";
  ASSERT_TRUE(layout.Write(cue));
  g_discSources = {cue.string()};
  ASSERT_TRUE(ConfirmDrive());
  ASSERT_EQ(box()->count(), 1);
  EditTags(1, QStringLiteral("Slow"));  // Ogg: tags are written after the stream closes
  layer.readDelayMs = 60;

  QElapsedTimer sinceStop;
  bool stopped = false;
  QTimer stopper;
  stopper.setInterval(5);
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    ProgressDialog* p = list->progressDialog();
    if (stopped || p == nullptr || !p->jobStarted() || p->percentUpdates() == 0) return;
    stopped = true;
    layer.hold = true;  // the job thread stays alive after Stop until released
    sinceStop.start();
    QTest::mouseClick(p->findChild<QPushButton*>(QStringLiteral("stop")), Qt::LeftButton);
  });
  stopper.start();
  list->RunCommand(QStringLiteral("l_b_ok"));
  // Between the click and the start nothing may change the items.
  list->RunCommand(QStringLiteral("l_b_del"));
  DoubleClickRow(box(), 0);
  EXPECT_EQ(g_itemFormat[0], kFormatOgg);
  EXPECT_FALSE(RunDriveDialog(nullptr));

  ASSERT_TRUE(QTest::qWaitFor([&] { return stopped && list->progressDialog() == nullptr && !list->starting(); }, 10000));
  // The job thread is held alive, so a dialog that waited for it would not
  // close at all; the bound only keeps a slow machine from failing the test.
  EXPECT_LT(sinceStop.elapsed(), 3000) << "Stop closes the dialog at once";
  stopper.stop();
  ASSERT_TRUE(JobThreadAlive()) << "the slow job should still be finishing its file";
  EXPECT_EQ(g_jobRunning.load(), 0);

  // While the thread lives: no toggling, no tag dialog, no drive change.
  DoubleClickRow(box(), 0);
  EXPECT_EQ(g_itemFormat[0], kFormatOgg);
  bool tagDialog = false;
  OnModal<TargetFormatDialog>([](TargetFormatDialog* d) { d->reject(); }, &tagDialog, 300);
  list->RunCommand(QStringLiteral("l_b_inf"));
  test::Pump(400);
  EXPECT_FALSE(tagDialog);
  OnModal<DriveDialog>([](DriveDialog* d) { d->reject(); }, nullptr, 300);
  EXPECT_FALSE(RunDriveDialog(nullptr));
  const uint8_t current = g_currentItem.load();
  SendMsg(list->trackList(), MSG_LIST_OP, kListOpHasRows, 0);
  EXPECT_EQ(g_currentItem.load(), current);

  // A new start waits in the progress dialog until the old thread has gone.
  // The old thread is held in its reads until the new dialog is waiting.
  layer.readDelayMs = 0;
  const std::vector<QString> announced = RipAndWait([&](ProgressDialog* p) {
    if (p->announcement().startsWith(QStringLiteral("Waiting"))) layer.hold = false;
  });
  bool waited = false;
  for (const QString& a : announced) waited |= a.startsWith(QStringLiteral("Waiting for the previous job"));
  EXPECT_TRUE(waited);
  EXPECT_FALSE(JobThreadAlive());
  const CdJobSummary summary = LastCdJobSummary();
  EXPECT_FALSE(summary.stopped);
  EXPECT_EQ(summary.itemsAttempted, 1u);
  EXPECT_TRUE(fs::exists(Out("Track 01.ogg")));
}

// Several files in work: one line each, the bar at the one furthest
// behind; a file leaves the list at its 100% and does not come back.
TEST_F(RipWindowsTest, ProgressListsEveryFileInWork) {
  g_itemFormat[0] = kFormatMp3;
  g_itemFormat[1] = kFormatMp3;
  ProgressDialog dialog(list->guiJob(), list.get());
  dialog.autoStart = false;
  const char* one = "/music/Track 01";
  const char* two = "/music/Track 02";
  dialog.HandleMessage(MSG_PROGRESS, 1000, reinterpret_cast<LParam>(one));
  EXPECT_EQ(dialog.announcement(), QStringLiteral("Now working on /music/Track 01.mp3"));
  dialog.HandleMessage(MSG_PROGRESS, 1000 + 1 + 0, 0);
  dialog.HandleMessage(MSG_PROGRESS, 2000, reinterpret_cast<LParam>(two));
  dialog.HandleMessage(MSG_PROGRESS, 1000 + 1 + 60, 0);
  dialog.HandleMessage(MSG_PROGRESS, 2000 + 1 + 20, 0);
  ASSERT_EQ(dialog.filesInWork().size(), 2u);
  EXPECT_EQ(dialog.announcement(),
            QStringLiteral("Now working on Track 01.mp3  60%\nNow working on Track 02.mp3  20%"));
  EXPECT_EQ(dialog.percentText(), QStringLiteral("20%"));
  EXPECT_EQ(dialog.barValue(), 20);
  dialog.HandleMessage(MSG_PROGRESS, 2000 + 1 + 100, 0);
  dialog.HandleMessage(MSG_PROGRESS, 2000 + 1 + 50, 0);  // after its end: ignored
  ASSERT_EQ(dialog.filesInWork().size(), 1u);
  EXPECT_EQ(dialog.announcement(), QStringLiteral("Now working on Track 01.mp3  60%"));
  EXPECT_EQ(dialog.barValue(), 60);
}

// The job's events sent from a worker thread reach the dialog as queued
// calls: the sender never waits for the GUI thread.
TEST_F(RipWindowsTest, ProgressEventsFromAWorkerThread) {
  g_itemFormat[2] = kFormatOgg;
  g_itemFormat[0] = kFormatWav;
  ProgressDialog dialog(list->guiJob(), list.get());
  dialog.autoStart = false;
  dialog.show();
  JobEvents events;
  dialog.Listen(events);
  struct Step {
    int item;
    const char* path;       // ItemStarted with it; null: ItemProgress
    unsigned percent;
    const char* shownLine;  // announcement afterwards
    const char* shownPercent;
  };
  const std::vector<Step> steps = {
      {3, "/music/Track 03", 0, "Now working on /music/Track 03.ogg", ""},
      {1, "/music/Track 01", 0, "Now working on /music/Track 01.wav", ""},
      {0, "/music/odd", 0, "Now working on /music/odd", ""},
      {40, "/music/far", 0, "Now working on /music/far", ""},
      {2, "", 0, "Now working on /music/far", ""},
      {40, nullptr, 37, "Now working on /music/far", "37%"},
      {40, nullptr, 37, "Now working on /music/far", "37%"},
      {40, nullptr, 100, "Now working on /music/far", "100%"},
  };
  for (const Step& s : steps) {
    const int before = events.forwarded();
    const int updates = dialog.percentUpdates();
    std::thread worker([&] {
      if (s.path != nullptr) {
        events.ItemStarted(s.item, s.path);
      } else {
        events.ItemProgress(s.item, s.percent);
      }
    });
    worker.join();  // the sender does not wait for the GUI thread
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog.announcement().toStdString(), s.shownLine) << s.item << " " << s.percent;
    EXPECT_EQ(dialog.percentText().toStdString(), s.shownPercent) << s.item << " " << s.percent;
    if (s.percent == 37 && updates == 1) {
      EXPECT_EQ(dialog.percentUpdates(), 1) << "a repeated value updates once";
      EXPECT_EQ(events.forwarded(), before) << "and is dropped on the sender's thread";
    }
  }
  EXPECT_EQ(dialog.barValue(), 100);
  EXPECT_EQ(dialog.percentUpdates(), 2);

  // After the dialog is closed what threads still send is not shown.
  dialog.reject();
  std::thread late([&] { events.ItemStarted(3, "/x"); });
  late.join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(dialog.announcement().toStdString(), "Now working on /music/far");
}

// A job that cannot start says why in the progress dialog, which stays open
// until the user closes it. (While another job's thread still runs, the
// dialog says it waits for it: StopClosesAtOnceEditsWaitForTheThread...)
TEST_F(RipWindowsTest, AJobThatCannotStartSaysWhyAndStaysUntilClosed) {
  struct Case {
    const char* name;
    int32_t kind;
    bool otherJob;  // another job holds the job slot
    QString words;
  };
  const Case cases[] = {
      {"no disc", kDiscNone, false, QStringLiteral("No disc is chosen: pick one with Drive")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_discKind = c.kind;
    g_itemFormat[0] = kFormatMp3;
    SendMsg(list->trackList(), MSG_LIST_FILL, 1, 0);
    ASSERT_EQ(box()->count(), 1);
    if (c.otherJob) {
      ASSERT_EQ(ClaimJobSlot(JobKind::kCd), JobStartResult::kStarted);
    }
    std::vector<std::string> logs;
    SetLogSink([&](const std::string& l) { logs.push_back(l); });
    // Once the reason shows, the dialog is watched for a hundred more turns
    // of the sampler (it used to close on its own), then closed by the user.
    int turnsShown = 0, turns = 0;
    QString button;
    bool closed = false;
    const auto seen = RipAndWait([&](ProgressDialog* p) {
      if (closed) return;
      auto* close = p->findChild<QPushButton*>(QStringLiteral("stop"));
      if (p->announcement() != c.words) {
        if (++turns == 4000) close->click();  // never shown: the test must not hang
        return;
      }
      if (c.otherJob) g_jobRunning = 1;  // the other job's flag
      if (++turnsShown < 100) return;
      button = close->text();
      closed = true;
      close->click();
    });
    SetLogSink({});
    EXPECT_TRUE(closed) << "the reason was not shown: " << (seen.empty() ? QString() : seen.back()).toStdString();
    EXPECT_EQ(turnsShown, 100) << "the dialog closed by itself";
    EXPECT_EQ(button, QStringLiteral("Close"));
    EXPECT_EQ(g_jobRunning.load(), c.otherJob ? 1 : 0);
    bool logged = false;
    for (const auto& l : logs) logged |= l.find("nothing extracted") != std::string::npos;
    EXPECT_TRUE(logged);
    if (c.otherJob) {
      ReleaseJobSlot(JobKind::kCd);
      g_jobRunning = 0;
    }
  }
}

TEST_F(RipWindowsTest, DvdFlowScansAddsAClipRipsItAndClearsStaleClipsOnTheNextDrive) {
  std::string error;
  const std::string root = test::DvdFixture({"-d", "8", "-c", "4", "-a", "stereo"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  g_discSources = {root};

  ASSERT_TRUE(ConfirmDrive([](DriveDialog* d) { EXPECT_TRUE(d->combo()->currentText().endsWith(QStringLiteral("DVD"))); }));
  EXPECT_EQ(g_discKind, kDiscDvd);
  EXPECT_GT(g_chapterEntryCount, 0);
  auto code91 = [&] {
    int n = 0;
    for (const auto& m : mainWnd.Messages()) n += m.msg == MSG_MAIN_COMMAND && m.lParam == kCmdDvdScanned;
    return n;
  };
  EXPECT_EQ(code91(), 0) << "code 91 comes after the dialog has returned";
  EXPECT_TRUE(QTest::qWaitFor([&] { return code91() == 1; }, 1000));

  // A WAV clip added the way the main window adds one.
  g_clips[0] = ClipMark{1, 1, 0, 0, 2000};
  g_itemFormat[0] = kFormatWav;
  SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillAppendClip);
  g_clipCount = 1;
  ASSERT_EQ(RowTexts(), std::vector<QString>{QString::fromUtf8("T1 C1 0:00.0 \u2013 0:02.0 (2.0 s)  (DVD Audio Clip 01)")});
  // The list is narrow: the row's tooltip carries all of it.
  EXPECT_EQ(box()->item(0)->toolTip(), RowTexts()[0]);
  // The main window asks which clip is chosen (its report describes that
  // clip's title).
  const auto chosen = [] { return SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpChosenItem, 0); };
  list->trackList()->box()->SelectRow(0);
  EXPECT_EQ(chosen(), 1);
  EXPECT_EQ(ItemOfRow(0), 1);

  RipAndWait();
  EXPECT_TRUE(fs::exists(Out("DVD Clip 01.wav")));
  EXPECT_GT(fs::file_size(Out("DVD Clip 01.wav")), 46u + 48000u * 4u);
  EXPECT_EQ(box()->count(), 0) << "the job empties the list";
  EXPECT_EQ(chosen(), 0) << "no rows, no clip chosen";
  bool code51 = false;
  for (const auto& m : mainWnd.Messages()) code51 |= m.msg == MSG_MAIN_COMMAND && m.lParam == kCmdRecreatePlayer;
  EXPECT_TRUE(code51);
  // The job's outcome is shown over the rows once its thread has ended.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !list->noteText().isEmpty(); }, 2000));
  EXPECT_EQ(list->noteText(), QStringLiteral("1 file complete"));

  // A clip that cannot be made: the summary names it with the reason.
  g_clips[0] = ClipMark{1, 1, 0, 0, 2000};
  g_clips[1] = ClipMark{1, 9, 0, 0, 2000};
  g_itemFormat[0] = kFormatWav;
  g_itemFormat[1] = kFormatOgg;
  for (uint8_t i = 0; i < 2; ++i) {
    g_clipCount = i;
    SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillAppendClip);
  }
  g_clipCount = 2;
  ASSERT_EQ(box()->count(), 2);
  list->trackList()->box()->SelectRow(1);
  EXPECT_EQ(chosen(), 2);
  list->trackList()->box()->SelectRow(0);
  EXPECT_EQ(chosen(), 1);
  RipAndWait();
  EXPECT_TRUE(QTest::qWaitFor([&] { return list->noteText().contains(QStringLiteral("failed")); }, 2000));
  EXPECT_EQ(list->noteText(),
            QStringLiteral("1 file complete, 1 failed\nDVD Clip 02.ogg: failed: title 1 has no chapter 9"));
  EXPECT_FALSE(fs::exists(Out("DVD Clip 02.ogg")));

  // Clips marked and then a new OK: the clip table goes with the old disc.
  g_clips[0] = ClipMark{1, 2, 0, 2000, 4000};
  g_itemFormat[0] = kFormatMp3;
  SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillAppendClip);
  g_clipCount = 1;
  ASSERT_EQ(box()->count(), 1);
  ASSERT_TRUE(ConfirmDrive());
  EXPECT_EQ(g_clipCount.load(), 0);
  EXPECT_EQ(g_clips[0].endMs, 0u);
  EXPECT_EQ(g_itemFormat[0], kFormatNone);
  EXPECT_EQ(box()->count(), 0);
}

// A disc with more tracks than one job takes lists the first 32 and says
// why the rest are missing, where the rows are.
TEST_F(RipWindowsTest, DiscWithMoreTracksThanAJobTakesIsNamedInTheList) {
  const fs::path cue = dir.path() / "forty.cue";
  ASSERT_TRUE(test::CdLayout::Audio(std::vector<uint32_t>(40, 75)).Write(cue));
  g_discSources = {cue.string()};
  ASSERT_TRUE(ConfirmDrive());
  EXPECT_EQ(box()->count(), kMaxItems);
  EXPECT_EQ(ItemOfRow(kMaxItems - 1), kMaxItems);
  EXPECT_EQ(list->noteText(), QStringLiteral("The disc has 40 tracks; Tavik rips at most 32 at a time."));
}

// With an empty drive listed beside the disc in use, looking at the list and
// pressing Cancel (or closing the dialog) leaves the chosen disc as it was.
TEST_F(RipWindowsTest, DriveCancelKeepsTheChosenDiscItsKindAndPath) {
  std::string error;
  const std::string dvd = test::DvdFixture({"-d", "8", "-c", "4", "-a", "stereo"}, &error);
  ASSERT_FALSE(dvd.empty()) << error;
  const fs::path cue = dir.path() / "chosen.cue";
  ASSERT_TRUE(test::CdLayout::Audio({150, 150}).Write(cue));
  // An empty CUE sheet is listed as a drive without a disc.
  const fs::path emptyCue = dir.path() / "no-disc-in-this-drive.cue";
  test::WriteFileBytes(emptyCue, {});
  const std::string empty = emptyCue.string();
  struct Case {
    std::string source;
    int32_t kind;
  };
  for (const Case& c : {Case{dvd, kDiscDvd}, Case{cue.string(), kDiscAudioCd}}) {
    SCOPED_TRACE(c.source);
    // The empty drive is listed after the disc: its scan comes last.
    g_discSources = {c.source, empty};
    ASSERT_TRUE(ConfirmDrive([&](DriveDialog* d) { d->combo()->setCurrentIndex(0); }));
    ASSERT_EQ(g_discKind, c.kind);
    ASSERT_EQ(g_drivePath, c.source);
    for (const char* how : {"cancel", "escape", "empty row selected, then cancel"}) {
      SCOPED_TRACE(how);
      bool seen = false;
      OnModal<DriveDialog>(
          [how](DriveDialog* d) {
            EXPECT_EQ(d->combo()->count(), 2);
            if (std::string(how) == "escape") {
              QTest::keyClick(d, Qt::Key_Escape);
              return;
            }
            if (std::string(how) != "cancel") d->combo()->setCurrentIndex(1);
            d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
          },
          &seen);
      EXPECT_FALSE(RunDriveDialog(nullptr));
      EXPECT_TRUE(seen);
      EXPECT_EQ(g_discKind, c.kind);
      EXPECT_EQ(g_drivePath, c.source);
      EXPECT_EQ(g_chosenDriveIndex, 0);
      EXPECT_TRUE(g_discFound);
    }
  }
  // OK on the empty row does change the disc: nothing is in use then.
  ASSERT_TRUE(ConfirmDrive([](DriveDialog* d) { d->combo()->setCurrentIndex(1); }));
  EXPECT_EQ(g_discKind, kDiscNone);
}

TEST_F(RipWindowsTest, DriveOkWithoutARowReadsNoDriveAndAddedImagesAreSelected) {
  // No sources and (here) no optical drives: OK with nothing selected.
  g_discKind = kDiscAudioCd;  // left from an earlier disc
  std::vector<LParam> fills;
  ASSERT_TRUE(ConfirmDrive([](DriveDialog* d) { d->combo()->setCurrentIndex(-1); }));
  EXPECT_EQ(g_discKind, kDiscNone);
  EXPECT_EQ(layer.tocReads.load(), 0);
  EXPECT_EQ(box()->count(), 0);

  // "Add image ..." lists an image and selects it; OK then lists its tracks.
  const test::CdLayout layout({{true, 80, 0}, {true, 80, 0}});
  const fs::path cue = dir.path() / "added.cue";
  ASSERT_TRUE(layout.Write(cue));
  ASSERT_TRUE(ConfirmDrive([&](DriveDialog* d) {
    d->chooseImage = [&](QWidget*) { return QString::fromStdString(cue.string()); };
    d->findChild<QPushButton*>(QStringLiteral("add_image"))->click();
    EXPECT_TRUE(d->combo()->currentText().contains(QStringLiteral("added.cue")));
  }));
  EXPECT_EQ(g_drivePath, cue.string());
  EXPECT_EQ(RowTexts(), (std::vector<QString>{QStringLiteral("CD Track 01"), QStringLiteral("CD Track 02")}));
}

TEST_F(RipWindowsTest, TagDialogKeepsItsRules) {
  ResetItemTags();
  g_itemFormat = {};
  g_itemFormat[0] = kFormatOgg;
  g_itemFormat[1] = kFormatMp3;
  SendMsg(list->trackList(), MSG_LIST_FILL, 2, 0);
  ClickRow(box(), 1);
  ASSERT_EQ(g_currentItem.load(), 2);
  g_itemTags[1].title = "Kept";

  // Cancel stores nothing, even after a box was emptied by a click.
  bool seen = false;
  OnModal<TargetFormatDialog>(
      [](TargetFormatDialog* d) {
        QTimer::singleShot(150, d, [d] {
          auto* title = d->findChild<QLineEdit*>(QStringLiteral("title"));
          EXPECT_EQ(title->text(), QStringLiteral("Kept"));
          EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("format"))->currentText(), QStringLiteral("MP3"));
          auto* genre = d->findChild<QComboBox*>(QStringLiteral("genre"));
          EXPECT_EQ(genre->count(), 149);
          EXPECT_EQ(genre->itemText(0), QString());
          EXPECT_EQ(genre->itemText(148), QStringLiteral("SynthPop"));
          // Focus by mouse empties; focus coming back from elsewhere does not.
          QFocusEvent back(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
          QApplication::sendEvent(title, &back);
          EXPECT_EQ(title->text(), QStringLiteral("Kept"));
          QFocusEvent popup(QEvent::FocusIn, Qt::PopupFocusReason);
          QApplication::sendEvent(title, &popup);
          EXPECT_EQ(title->text(), QStringLiteral("Kept"));
          QTest::mouseClick(title, Qt::LeftButton);
          EXPECT_EQ(title->text(), QString());
          auto* comment = d->findChild<QWidget*>(QStringLiteral("comment"));
          QTest::mouseClick(comment, Qt::LeftButton);
          d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
      },
      &seen);
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_TRUE(seen);
  EXPECT_EQ(g_itemTags[1].title, "Kept");

  // Track numbers: unsigned decimal, 0 for anything else or beyond 16 bits.
  const std::vector<std::pair<const char*, uint16_t>> tracks = {
      {"7", 7}, {" 12 ", 12}, {"65535", 65535}, {"65536", 0}, {"4294967297", 0}, {"-3", 0}, {"x1", 0}, {"", 0}};
  for (const auto& [text, value] : tracks) EXPECT_EQ(TargetFormatDialog::ParseTrackNumber(QString::fromLatin1(text)), value) << text;

  // OK turns the item into the chosen format and redraws its row only.
  OnModal<TargetFormatDialog>([](TargetFormatDialog* d) {
    QTimer::singleShot(150, d, [d] {
      d->findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(kDoNotEncodeRow);
      d->findChild<QLineEdit*>(QStringLiteral("track"))->setText(QStringLiteral("70000"));
      d->findChild<QComboBox*>(QStringLiteral("genre"))->setCurrentIndex(0);
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
  });
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_EQ(g_itemFormat[1], kFormatNone);
  EXPECT_EQ(g_itemTags[1].trackNumber, 0);
  EXPECT_EQ(g_itemTags[1].genreIndex, 0);
  EXPECT_EQ(box()->count(), 2) << "the row stays, with the not-encoded icon";
  EXPECT_EQ(ItemOfRow(1), 2);
  EXPECT_EQ(box()->currentRow(), 1);

  // "l_b_del" asks first; "No" keeps, "Yes" unchecks; a row already
  // unchecked is not asked about.
  int asked = 0;
  bool answer = false;
  list->askUncheck = [&](QWidget*) {
    ++asked;
    return answer;
  };
  ClickRow(box(), 0);
  list->RunCommand(QStringLiteral("l_b_del"));
  EXPECT_EQ(g_itemFormat[0], kFormatOgg);
  answer = true;
  list->RunCommand(QStringLiteral("l_b_del"));
  EXPECT_EQ(g_itemFormat[0], kFormatNone);
  list->RunCommand(QStringLiteral("l_b_del"));
  EXPECT_EQ(asked, 2);
}

// Switching an item off and on again brings back the format it had, and the
// tag dialog opens on the item's own format, so OK keeps it.
// A DVD item may be the disc's own AC-3 or DTS stream, copied: two more
// rows in the tag dialog (not for a CD); a copy the chosen stream cannot
// give is refused with the reason on the file line and the dialog stays;
// the item's row shows the copy's icon.
TEST_F(RipWindowsTest, ADvdItemCanBeACopyOfTheDiscsOwnStream) {
  ResetItemTags();
  g_itemFormat = {};
  g_itemFormat[0] = kFormatMp3;
  SendMsg(list->trackList(), MSG_LIST_FILL, 1, 0);
  ClickRow(box(), 0);
  int cdRows = 0;
  OnModal<TargetFormatDialog>([&cdRows](TargetFormatDialog* d) {
    QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, &cdRows] {
      cdRows = d->findChild<QComboBox*>(QStringLiteral("format"))->count();
      d->reject();
    });
  });
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_EQ(cdRows, 6) << "a CD item has no stream to copy";

  g_discKind = kDiscDvd;
  SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpEmpty, 0);
  g_clips[0] = ClipMark{1, 1, 0, 0, 2000};
  g_itemFormat[0] = kFormatWav;
  SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillAppendClip);
  g_clipCount = 1;
  ASSERT_EQ(box()->count(), 1);
  ClickRow(box(), 0);
  g_settings.dvdStreamIndex = 0;  // Auto: the first AC-3 stream, 0x80
  struct Seen {
    QStringList rows;
    QString dtsPreview, ac3Preview;
    bool stayedAfterRefusedOk = false;
  } seen;
  OnModal<TargetFormatDialog>([&seen](TargetFormatDialog* d) {
    QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, &seen] {
      auto* format = d->findChild<QComboBox*>(QStringLiteral("format"));
      for (int r = 0; r < format->count(); ++r) seen.rows << format->itemText(r);
      format->setCurrentIndex(6);  // DTS from an AC-3 stream
      seen.dtsPreview = d->namePreview();
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
      seen.stayedAfterRefusedOk = d->isVisible() && d->result() != QDialog::Accepted;
      format->setCurrentIndex(5);
      seen.ac3Preview = d->namePreview();
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
  });
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_EQ(seen.rows, (QStringList{"MP3", "OGG", "WAV", "FLAC", "OPUS", "AC3 (the disc's own stream)",
                                    "DTS (the disc's own stream)", "(DO NOT encode this track)"}));
  EXPECT_EQ(seen.dtsPreview, QStringLiteral("stream 0x80 is not a DTS stream: choose one of 0x88-0x8F"));
  EXPECT_TRUE(seen.stayedAfterRefusedOk);
  EXPECT_EQ(seen.ac3Preview, QStringLiteral("DVD Clip 01.ac3"));
  EXPECT_EQ(g_itemFormat[0], kFormatAc3);
  ASSERT_EQ(box()->count(), 1);
  EXPECT_EQ(box()->item(0)->icon().pixmap(16).toImage(), FormatIcon(kFormatAc3).pixmap(16).toImage());
  EXPECT_NE(FormatIcon(kFormatAc3).pixmap(16).toImage(), FormatIcon(kFormatNone).pixmap(16).toImage());

  // The DTS stream chosen: the DTS copy is taken.
  g_settings.dvdStreamIndex = 9;  // 0x88
  OnModal<TargetFormatDialog>([](TargetFormatDialog* d) {
    QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d] {
      EXPECT_EQ(d->findChild<QComboBox*>(QStringLiteral("format"))->currentIndex(), 5) << "opens on the item's copy";
      d->findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(6);
      EXPECT_EQ(d->refusal(), QString());
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
  });
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_EQ(g_itemFormat[0], kFormatDts);
  EXPECT_EQ(box()->item(0)->icon().pixmap(16).toImage(), FormatIcon(kFormatDts).pixmap(16).toImage());
}

TEST_F(RipWindowsTest, RecheckingAnItemBringsBackItsFormat) {
  ResetItemTags();
  g_itemFormat = {};
  g_itemFormat[0] = kFormatOgg;
  g_itemFormat[1] = kFormatWav;
  g_itemFormat[2] = kFormatMp3;
  SendMsg(list->trackList(), MSG_LIST_FILL, 3, 0);
  ASSERT_EQ(box()->count(), 3);
  for (int row = 0; row < 3; ++row) {
    const uint8_t before = g_itemFormat[static_cast<size_t>(row)];
    DoubleClickRow(box(), row);
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(row)], kFormatNone) << row;
    DoubleClickRow(box(), row);
    EXPECT_EQ(g_itemFormat[static_cast<size_t>(row)], before) << row;
  }
  // Ogg chosen in the tag dialog, then off there too, on by a double click:
  // the last format chosen.
  ClickRow(box(), 1);
  EditTags(1, QString());
  EXPECT_EQ(g_itemFormat[1], kFormatOgg);
  EditTags(kDoNotEncodeRow, QString());
  EXPECT_EQ(g_itemFormat[1], kFormatNone);
  DoubleClickRow(box(), 1);
  EXPECT_EQ(g_itemFormat[1], kFormatOgg);
  // The dialog shows the item's format; OK without touching it keeps it.
  ClickRow(box(), 0);
  QString shown;
  OnModal<TargetFormatDialog>([&shown](TargetFormatDialog* d) {
    QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, &shown] {
      shown = d->findChild<QComboBox*>(QStringLiteral("format"))->currentText();
      d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    });
  });
  list->RunCommand(QStringLiteral("l_b_inf"));
  EXPECT_EQ(shown, QStringLiteral("OGG"));
  EXPECT_EQ(g_itemFormat[0], kFormatOgg);
  // A new disc's list forgets the formats of the old one.
  DoubleClickRow(box(), 0);
  g_itemFormat[0] = kFormatNone;
  SendMsg(list->trackList(), MSG_LIST_FILL, 3, 0);
  ASSERT_EQ(ItemOfRow(0), 2);
  g_itemFormat[0] = kFormatWav;
  SendMsg(list->trackList(), MSG_LIST_FILL, 3, 0);
  ASSERT_EQ(ItemOfRow(0), 1);
  DoubleClickRow(box(), 0);
  DoubleClickRow(box(), 0);
  EXPECT_EQ(g_itemFormat[0], kFormatWav);
}

// Files of an earlier rip in the output folder: with the setting "ask" the
// user is asked once per job (naming the files), and the answer decides;
// with "keep both" or "replace" nobody is asked.
TEST_F(RipWindowsTest, ExistingFilesAreAskedAboutOncePerJob) {
  const test::CdLayout layout({{true, 60, 0}, {true, 45, 0}});
  const fs::path cue = dir.path() / "two.cue";
  ASSERT_TRUE(layout.Write(cue));
  g_discSources = {cue.string()};
  ASSERT_TRUE(ConfirmDrive());
  ASSERT_EQ(box()->count(), 2);
  g_itemFormat[0] = kFormatWav;
  g_itemFormat[1] = kFormatWav;
  ASSERT_EQ(g_settings.existingFiles, kExistingAsk);
  auto wholeSize = [](int track, const test::CdLayout& l) { return 44u + l.TrackBytes(track).size(); };

  RipAndWait();
  EXPECT_TRUE(askedNames.empty()) << "nothing to ask about in an empty folder";
  ASSERT_EQ(fs::file_size(Out("Track 01.wav")), wholeSize(1, layout));

  replaceAnswer = false;
  RipAndWait();
  ASSERT_EQ(askedNames.size(), 1u);
  EXPECT_EQ(askedNames[0], (QStringList{QStringLiteral("Track 01.wav"), QStringLiteral("Track 02.wav")}));
  EXPECT_EQ(fs::file_size(Out("Track 01 (2).wav")), wholeSize(1, layout));
  EXPECT_EQ(fs::file_size(Out("Track 02 (2).wav")), wholeSize(2, layout));

  test::WriteFileBytes(Out("Track 01.wav"), {'o', 'l', 'd'});
  replaceAnswer = true;
  RipAndWait();
  ASSERT_EQ(askedNames.size(), 2u);
  EXPECT_EQ(fs::file_size(Out("Track 01.wav")), wholeSize(1, layout)) << "replaced";
  EXPECT_FALSE(fs::exists(Out("Track 01 (3).wav")));
  EXPECT_FALSE(fs::exists(Out("Track 02 (3).wav")));

  g_settings.existingFiles = kExistingKeepBoth;
  RipAndWait();
  EXPECT_EQ(askedNames.size(), 2u);
  EXPECT_TRUE(fs::exists(Out("Track 01 (3).wav")));
  g_settings.existingFiles = kExistingReplace;
  test::WriteFileBytes(Out("Track 02.wav"), {'o', 'l', 'd'});
  RipAndWait();
  EXPECT_EQ(askedNames.size(), 2u);
  EXPECT_EQ(fs::file_size(Out("Track 02.wav")), wholeSize(2, layout));
  EXPECT_FALSE(fs::exists(Out("Track 01 (4).wav")));
  EXPECT_EQ(JobSummaryLine(LastCdJobSummary().report), "2 files complete");
}

TEST_F(RipWindowsTest, OutputDialogStoresBrowsesAndOpens) {
  g_outputFolder = "/tmp/before/";
  struct Case {
    const char* button;
    const char* typed;
    std::string stored;
    bool opened;
  };
  const std::vector<Case> cases = {
      {"ok", "/tmp/typed/", "/tmp/typed/", false},
      {"go", "/tmp/went/", "/tmp/went/", true},
      {"cancel", "/tmp/never/", "/tmp/went/", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> opened;
    OnModal<OutputDialog>([&](OutputDialog* d) {
      d->openFolder = [&](const std::string& f) { opened.push_back(f); };
      QTimer::singleShot(OutputDialog::kFillTimerMs + 50, d, [&, d] {
        EXPECT_EQ(d->pathEdit()->text().toStdString(), g_outputFolder);
        d->pathEdit()->setText(QString::fromLatin1(c.typed));
        d->findChild<QPushButton*>(QString::fromLatin1(c.button))->click();
      });
    });
    list->RunCommand(QStringLiteral("l_b_goto"));
    EXPECT_EQ(g_outputFolder, c.stored) << c.button;
    EXPECT_EQ(opened.size(), c.opened ? 1u : 0u) << c.button;
  }
  // "..." puts the chosen folder in with one separator; a cancelled browse
  // changes nothing.
  EXPECT_EQ(OutputDialog::WithSeparator(QStringLiteral("/music")), QStringLiteral("/music/"));
  EXPECT_EQ(OutputDialog::WithSeparator(QStringLiteral("/")), QStringLiteral("/"));
  OnModal<OutputDialog>([](OutputDialog* d) {
    QTimer::singleShot(OutputDialog::kFillTimerMs + 50, d, [d] {
      d->browse = [](QWidget*, QString*) { return false; };
      d->findChild<QPushButton*>(QStringLiteral("browse"))->click();
      EXPECT_EQ(d->pathEdit()->text(), QStringLiteral("/tmp/went/"));
      d->browse = [](QWidget*, QString* f) {
        *f = QStringLiteral("/srv/audio");
        return true;
      };
      d->findChild<QPushButton*>(QStringLiteral("browse"))->click();
      EXPECT_EQ(d->pathEdit()->text(), QStringLiteral("/srv/audio/"));
      d->reject();
    });
  });
  list->RunCommand(QStringLiteral("l_b_goto"));
}

// The disc's CD-TEXT fills the tags when the drive dialog confirms it; the
// tag dialog shows the name the pattern gives and follows what is typed;
// the rip then files the tracks by artist and album with those tags,
// without the tag dialog ever being confirmed.
TEST_F(RipWindowsTest, CdTextTagsAndPatternNamesWithoutTyping) {
  if (!test::HaveTool("ffprobe") || !test::HaveTool("python3")) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  const fs::path cue = dir.path() / "text.cue";
  const test::CommandResult made = test::RunCommand(
      {"python3", std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py", "--content", "tone", "--title", "Dawn Songs",
       "--performer", "The Band", "--track-title", "Morning", "--track-title", "Caf\xC3\xA9 Noon",
       "--track-performer", "Guest", cue.string(), "1s", "1s"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  struct PatternReset {
    ~PatternReset() { SetItemNamePattern(""); }
  } reset;
  SetItemNamePattern("%albumartist%/%album%/%track% - %title%");
  g_discSources = {cue.string()};
  ASSERT_TRUE(ConfirmDrive());
  ASSERT_EQ(box()->count(), 2);
  const ItemTags& one = g_itemTags[0];
  EXPECT_EQ(one.title, "Morning");
  EXPECT_EQ(one.artist, "Guest");
  EXPECT_EQ(one.album, "Dawn Songs");
  EXPECT_EQ(one.albumArtist, "The Band");
  EXPECT_EQ(g_itemTags[1].title, "Caf\xC3\xA9 Noon");
  EXPECT_EQ(g_itemTags[1].artist, "The Band");
  EXPECT_EQ(g_itemTags[2].title, "(My Music No.3)");  // no such track: the default stays

  // The tag dialog's preview: the pattern's name, following the fields and
  // the format; Cancel keeps the tags.
  std::vector<QString> previews;
  bool seen = false;
  OnModal<TargetFormatDialog>(
      [&previews](TargetFormatDialog* d) {
        QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, &previews] {
          auto* preview = d->findChild<QLineEdit*>(QStringLiteral("name_preview"));
          EXPECT_TRUE(preview != nullptr && preview->isReadOnly());
          previews.push_back(d->namePreview());
          d->findChild<QLineEdit*>(QStringLiteral("title"))->setText(QStringLiteral("../Dusk"));
          previews.push_back(d->namePreview());
          d->findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(1);
          previews.push_back(d->namePreview());
          d->findChild<QComboBox*>(QStringLiteral("format"))->setCurrentIndex(kDoNotEncodeRow);
          previews.push_back(d->namePreview());
          d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        });
      },
      &seen);
  ClickRow(box(), 0);
  list->RunCommand(QStringLiteral("l_b_inf"));
  ASSERT_TRUE(seen);
  const std::vector<QString> wantPreviews = {
      QStringLiteral("The Band/Dawn Songs/01 - Morning.mp3"), QStringLiteral("The Band/Dawn Songs/01 - .._Dusk.mp3"),
      QStringLiteral("The Band/Dawn Songs/01 - .._Dusk.ogg"), QStringLiteral("(no file)")};
  EXPECT_EQ(previews, wantPreviews);
  EXPECT_EQ(g_itemTags[0].title, "Morning");

  // The rip: MP3 as every item starts, tags and names from the disc.
  RipAndWait();
  const fs::path first = Out("The Band/Dawn Songs/01 - Morning.mp3");
  const fs::path second = Out("The Band/Dawn Songs/02 - Caf\xC3\xA9 Noon.mp3");
  ASSERT_TRUE(fs::is_regular_file(first));
  ASSERT_TRUE(fs::is_regular_file(second));
  auto tags = Probe(first);
  EXPECT_EQ(tags["tag:title"], "Morning");
  EXPECT_EQ(tags["tag:artist"], "Guest");
  EXPECT_EQ(tags["tag:album"], "Dawn Songs");
  EXPECT_EQ(tags["tag:album_artist"], "The Band");
  EXPECT_EQ(Probe(second)["tag:title"], "Caf\xC3\xA9 Noon");
  EXPECT_FALSE(fs::exists(Out("Track 01.mp3")));
}

}  // namespace
}  // namespace tavik
