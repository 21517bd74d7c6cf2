// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands, timers and command codes against a player of
// the test's own (offscreen): what each button does per mode, with a job
// running and with the clip table full; adding, previewing and seeking; the
// clip bar's pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/tavik_app.h"
#include "core/state.h"
#include "core/ring_buffer.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "dvd/dvd_info_report.h"
#include "dvd/dvd_test_support.h"
#include "ui/dvd_info_dialog.h"
#include "ui/main_window.h"
#include "ui/window_place.h"
#include <QScreen>
#include <QTextEdit>

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Records every operation; the test sets what the player reports.
class FakePlayer : public DvdPreviewPlayer {
 public:
  explicit FakePlayer(std::vector<std::string>* log) : log_(log) {}
  ~FakePlayer() override {
    Note("destroyed");
    if (g_videoWnd.load() == &videoHandle_) g_videoWnd = nullptr;
    delete window_;
  }
  bool Create() override {
    Note("Create");
    window_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    g_videoWnd = &videoHandle_;
    state_ = PlayerState::Stopped;
    return createResult;
  }
  bool Open(const std::string& path) override {
    Note("Open " + path);
    state_ = PlayerState::Stopped;
    return true;
  }
  int Play() override {
    Note("Play");
    if (state_ == PlayerState::None) return kPlayFailed;
    state_ = PlayerState::Playing;
    return kPlayOk;
  }
  bool Stop() override { return Note("Stop"); }
  bool TogglePause() override { return Note("TogglePause"); }
  bool NextChapter() override { return Note("NextChapter"); }
  bool PrevChapter() override { return Note("PrevChapter"); }
  bool Rewind() override { return Note("Rewind"); }
  bool FastForward() override { return Note("FastForward"); }
  bool TitleMenu() override {
    Note("TitleMenu");
    return titleMenuWorks;
  }
  bool RootMenu() override { return Note("RootMenu"); }
  bool PlayAtTime(uint32_t tc) override { return Note("PlayAtTime " + std::to_string(TimeCodeSeconds(tc))); }
  bool PlayChapter(uint16_t title, uint16_t chapter) override {
    Note("PlayChapter " + std::to_string(title) + "/" + std::to_string(chapter));
    return true;
  }
  bool StopAndSetParentalLevel(int level) override { return Note("Parental " + std::to_string(level)); }
  bool SetTitle(const QString& text) override { return Note("SetTitle " + text.toStdString()); }
  void SetWindowMode(bool attach) override { Note(attach ? "Float" : "Dock"); }
  void ResizeVideo(bool large) override { Note(large ? "Large" : "Small"); }
  bool TotalTitleTime(uint32_t* tc) override {
    if (lengthSeconds == 0) return false;
    *tc = TimeCodeFromSeconds(lengthSeconds);
    return true;
  }
  QWidget* videoWindow() const override { return window_; }

  void Report(uint32_t title, uint32_t chapter, uint32_t seconds, bool menu = false) {
    currentTitle_ = title;
    currentChapter_ = chapter;
    currentTime_ = TimeCodeFromSeconds(seconds);
    currentMs_ = seconds * 1000;
    menuShown_ = menu;
  }
  void ReportMs(uint32_t title, uint32_t chapter, uint32_t ms) {
    Report(title, chapter, ms / 1000);
    currentMs_ = ms;
  }
  bool Note(const std::string& what) {
    log_->push_back(what);
    return true;
  }
  bool createResult = true;
  bool titleMenuWorks = true;
  uint32_t lengthSeconds = 0;

 private:
  class Handle : public Window {
    MsgResult HandleMessage(uint32_t, WParam, LParam) override { return 0; }
  } videoHandle_;
  std::vector<std::string>* log_;
  QWidget* window_ = nullptr;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_appFolder = TAVIK_SOURCE_DIR "/data";
    g_drivePath = "/discs/movie";
    g_trackListWnd = &list_;
    Make();
  }
  void TearDown() override {
    window_.reset();
    g_trackListWnd = nullptr;
    g_mainSkin.reset();
  }
  void Make() {
    window_.reset();
    MainWindow::Options o;
    o.startFloatProgram = false;
    o.makePlayer = [this] {
      auto p = std::make_unique<FakePlayer>(&log_);
      p->lengthSeconds = nextLength_;
      made_.push_back(p.get());
      return p;
    };
    window_ = std::make_unique<MainWindow>(o);
    window_->show();
    // Timer 4 sets the video window up once it exists.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->timer(4)->isActive(); }, 2000));
    log_.clear();
  }
  FakePlayer* player() { return static_cast<FakePlayer*>(window_->player()); }
  std::vector<std::string> Run(const char* name) {
    log_.clear();
    window_->RunCommand(QString::fromLatin1(name));
    return log_;
  }
  bool Logged(const std::string& what) const { return std::find(log_.begin(), log_.end(), what) != log_.end(); }

  std::vector<std::string> log_;
  std::vector<FakePlayer*> made_;
  uint32_t nextLength_ = 120;
  test::RecordingWindow list_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, StartUpRegistersTheWindowMakesThePlayerAndAllocatesBothRings) {
  EXPECT_EQ(g_mainWnd.load(), static_cast<Window*>(window_.get()));
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Aurilex"));
  ASSERT_NE(player(), nullptr);
  EXPECT_EQ(g_pcmRing.capacity, MainWindow::kRingBytes);
  EXPECT_EQ(g_sectorRing.capacity, MainWindow::kRingBytes);
  for (int id : {0, 1, 2}) EXPECT_TRUE(window_->timer(id)->isActive()) << "timer " << id;
  EXPECT_FALSE(window_->timer(4)->isActive()) << "stopped once the video window was set up";
  const int periods[] = {512, 128, 256, 1000, 128, 2048, 512};
  for (int id = 0; id < 7; ++id) EXPECT_EQ(window_->timer(id)->interval(), periods[id]) << "timer " << id;
  EXPECT_EQ(window_->timer(9)->interval(), 10);
  ASSERT_NE(window_->positionObject(), nullptr) << "the skin's m_hue";
}

// Which player operations a command reaches, per mode, with a job running
// and with the clip table full.
TEST_F(MainWindowTest, CommandTableByModeJobAndFullClipTable) {
  struct Case {
    const char* command;
    int32_t mode;
    bool job;
    bool full;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"m_play", kDiscDvd, false, false, {"Play"}},
      {"m_play", kDiscDvd, true, false, {}},
      {"m_play", kDiscNone, false, false, {}},
      {"m_stop", kDiscDvd, false, false, {"TogglePause"}},
      {"m_pre", kDiscDvd, false, false, {"Play", "PrevChapter"}},
      {"m_nxt", kDiscDvd, false, false, {"Play", "NextChapter"}},
      {"m_back", kDiscDvd, false, false, {"Play", "Rewind"}},
      {"m_ahead", kDiscDvd, false, false, {"Play", "FastForward"}},
      {"m_ahead", kDiscDvd, true, false, {}},
      {"m_ahead", kDiscAudioCd, false, false, {}},
      {"m_ahead", kDiscDvd, false, true, {"Play", "FastForward"}},
      {"m_dvd_title", kDiscDvd, false, false, {"Play", "TitleMenu"}},
      {"m_dvd_title", kDiscDvd, false, true, {}},
      {"m_dvd_title", kDiscDvd, true, false, {}},
      {"m_dvd_wnd", kDiscDvd, true, false, {"Float", "Large"}},
      {"m_dvd_wnd", kDiscAudioCd, false, false, {}},
      {"m_eye", kDiscDvd, false, true, {}},
      {"m_add", kDiscDvd, false, true, {}},
      {"M_PLAY", kDiscDvd, false, false, {"Play"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " mode " + std::to_string(c.mode) + (c.job ? " job" : "") +
                 (c.full ? " full" : ""));
    g_videoDocked = true;
    g_discKind = c.mode;
    g_jobRunning = c.job ? 1 : 0;
    g_clipCount = c.full ? kMaxItems : 0;
    g_clips[0] = ClipMark{1, 1, 0, 5000, 10000};
    EXPECT_EQ(Run(c.command), c.calls);
  }
  g_jobRunning = 0;
}

TEST_F(MainWindowTest, TitleMenuFallsBackToTheRootMenuAndResetsTheClip) {
  g_discKind = kDiscDvd;
  g_clips[0] = ClipMark{3, 4, 0, 10000, 20000};
  player()->titleMenuWorks = false;
  EXPECT_EQ(Run("m_dvd_title"), (std::vector<std::string>{"Play", "TitleMenu", "RootMenu"}));
  EXPECT_EQ(g_clips[0].title, 1);
  EXPECT_EQ(g_clips[0].chapter, 1);
  EXPECT_EQ(g_clips[0].beginMs, 0u);
  EXPECT_TRUE(window_->timer(5)->isActive());
}

TEST_F(MainWindowTest, MarksCarryThePlayersTitleAndChapterAndAreIgnoredInAMenu) {
  g_discKind = kDiscDvd;
  player()->Report(3, 2, 75);
  Run("m_begin");
  player()->Report(3, 2, 90);
  Run("m_end");
  EXPECT_EQ(g_clips[0].title, 3);
  EXPECT_EQ(g_clips[0].chapter, 2);
  EXPECT_EQ(g_clips[0].beginMs, 75000u);
  EXPECT_EQ(g_clips[0].endMs, 90000u);

  player()->Report(0, 1, 5, true);
  Run("m_begin");
  Run("m_end");
  EXPECT_EQ(g_clips[0].title, 3) << "a menu has no place in a title";
  EXPECT_EQ(g_clips[0].beginMs, 75000u);
  EXPECT_EQ(g_clips[0].endMs, 90000u);
}

// The chapter's start comes from the disc's tables, whatever the player's
// clock says at the moment of "m_add" (before, during or after its jump).
TEST_F(MainWindowTest, AddTakesTheChaptersStartFromTheDiscAndListsTheClipAtOnce) {
  std::string error;
  // Two titles of 8 s with chapters at 0, 2, 4 and 6 s.
  const std::string root = test::DvdFixture({"-d", "8", "-c", "4", "-t", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  g_drivePath = root;
  g_discKind = kDiscDvd;
  struct Case {
    uint16_t title, chapter;
    uint32_t clockSeconds;  // what the player shows when "m_add" is pressed
    uint32_t startMs;
  };
  const Case cases[] = {{1, 1, 5, 0}, {1, 3, 40, 4000}, {1, 3, 3, 4000}, {2, 4, 0, 6000}, {2, 2, 7, 2000}};
  uint8_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("title " + std::to_string(c.title) + " chapter " + std::to_string(c.chapter));
    player()->Report(2, 1, c.clockSeconds);
    g_clips[n] = ClipMark{c.title, c.chapter, 0, c.startMs + 250, c.startMs + 1350};
    EXPECT_EQ(Run("m_add"), (std::vector<std::string>{"Play", "PlayChapter " + std::to_string(c.title) + "/" +
                                                                   std::to_string(c.chapter)}));
    ASSERT_EQ(g_clipCount.load(), n + 1) << "listed without waiting for the player";
    EXPECT_EQ(g_itemFormat[n], kFormatMp3);
    EXPECT_EQ(g_clips[n].playStartMs, c.startMs);
    EXPECT_EQ(g_clips[n].beginMs, c.startMs + 250);
    EXPECT_EQ(g_clips[n].endMs, c.startMs + 1350);
    const auto messages = list_.Messages();
    ASSERT_EQ(messages.size(), n + 1u);
    EXPECT_EQ(messages.back().msg, MSG_LIST_FILL);
    EXPECT_EQ(messages.back().lParam, kListFillAppendClip);
    // The next clip starts fresh.
    EXPECT_EQ(g_clips[n + 1].beginMs, 0u);
    EXPECT_EQ(g_clips[n + 1].endMs, 0u);
    ++n;
  }
  // A begin mark taken a little before the chapter's start (the player's
  // clock right after a chapter step) is the chapter's start; a clip that
  // ends before its chapter starts is not listed.
  g_clips[n] = ClipMark{1, 3, 0, 3960, 5200};
  Run("m_add");
  ASSERT_EQ(g_clipCount.load(), n + 1);
  EXPECT_EQ(g_clips[n].beginMs, 4000u);
  EXPECT_EQ(g_clips[n].endMs, 5200u);
  ++n;
  g_clips[n] = ClipMark{1, 3, 0, 3000, 3990};
  EXPECT_TRUE(Run("m_add").empty());
  EXPECT_EQ(g_clipCount.load(), n);
  EXPECT_EQ(list_.Messages().size(), n);

  // A chapter or title the disc does not have is not listed.
  for (const ClipMark bad : {ClipMark{1, 9, 0, 1000, 2000}, ClipMark{3, 1, 0, 1000, 2000}}) {
    g_clips[n] = bad;
    EXPECT_TRUE(Run("m_add").empty());
    EXPECT_EQ(g_clipCount.load(), n);
    EXPECT_EQ(list_.Messages().size(), n);
  }
}

TEST_F(MainWindowTest, AddRefusesAClipThatDoesNotEndAfterItBeginsAndAFullTable) {
  g_discKind = kDiscDvd;
  for (auto [begin, end] : {std::pair<uint32_t, uint32_t>{30000, 30000}, {40000, 30000}, {30100, 30099}, {0, 0}}) {
    g_clips[0] = ClipMark{1, 1, 0, begin, end};
    EXPECT_TRUE(Run("m_add").empty()) << begin << ".." << end;
    EXPECT_EQ(g_clipCount.load(), 0);
  }
  g_clipCount = kMaxItems;
  EXPECT_TRUE(Run("m_add").empty());
  EXPECT_EQ(g_clipCount.load(), kMaxItems);
  EXPECT_TRUE(list_.Messages().empty());
}

TEST_F(MainWindowTest, PreviewSeeksToTheBeginThenBeforeTheEndAndStops) {
  g_discKind = kDiscDvd;
  g_settings.previewSeconds = 1;
  player()->Report(1, 1, 20);
  Run("m_begin");
  player()->Report(1, 1, 40);
  Run("m_end");
  EXPECT_EQ(Run("m_eye"), (std::vector<std::string>{"Play", "PlayAtTime 20"}));
  EXPECT_TRUE(window_->previewing());
  EXPECT_TRUE(Run("m_eye").empty()) << "one preview at a time";
  log_.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->previewing(); }, 4000));
  EXPECT_EQ(log_, (std::vector<std::string>{"PlayAtTime 39", "Stop"}));
}

TEST_F(MainWindowTest, PreviewOfAClipShorterThanThePreviewSeeksToZero) {
  g_discKind = kDiscDvd;
  g_settings.previewSeconds = 1;
  g_clips[0] = ClipMark{1, 1, 0, 0, 0};
  EXPECT_TRUE(Run("m_eye").empty()) << "no begin mark";
  // End before the preview length: the second part starts at 0, not far past the end.
  player()->Report(1, 1, 0);
  g_clips[0].beginMs = 1000;
  g_clips[0].endMs = 2000;
  Run("m_eye");
  log_.clear();
  g_settings.previewSeconds = 5;  // longer than the clip's end by the time the first part ends
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->timer(7)->isActive(); }, 3000));
  EXPECT_EQ(log_, (std::vector<std::string>{"PlayAtTime 0"}));
}

TEST_F(MainWindowTest, SliderDebounceSeeksOnceToTheLastValue) {
  g_discKind = kDiscDvd;
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  player()->Report(1, 1, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->titleSeconds() == 120; }, 4000));
  log_.clear();
  for (int v : {100, 200, 250, 300}) window_->PositionChanged(v);
  EXPECT_TRUE(window_->seeking());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->seeking(); }, 2000));
  test::Pump(600);
  int seeks = 0;
  for (const std::string& s : log_) seeks += s.rfind("PlayAtTime", 0) == 0;
  EXPECT_EQ(seeks, 1);
  EXPECT_TRUE(Logged("PlayAtTime 72")) << "300 of 500 of 120 s";
}

TEST_F(MainWindowTest, ZeroTitleLengthStopsTheElapsedTimer) {
  g_discKind = kDiscDvd;
  window_->timer(3)->start();
  test::Pump(1100);
  EXPECT_FALSE(window_->timer(3)->isActive()) << "no length: nothing to divide by";
  EXPECT_EQ(window_->elapsedSeconds(), 0u);
  // Timer 5 keeps asking while the player knows no length or shows a menu.
  player()->lengthSeconds = 0;
  window_->timer(5)->start(20);
  test::Pump(100);
  EXPECT_TRUE(window_->timer(5)->isActive());
  player()->lengthSeconds = 90;
  player()->Report(0, 1, 0, true);
  test::Pump(100);
  EXPECT_TRUE(window_->timer(5)->isActive()) << "a menu's length is not the title's";
  player()->Report(1, 1, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->timer(5)->isActive(); }, 1000));
  EXPECT_EQ(window_->titleSeconds(), 90u);
  EXPECT_TRUE(window_->timer(3)->isActive());
  // Another title through a menu: the length is read anew.
  player()->lengthSeconds = 30;
  player()->Report(2, 1, 0);
  window_->timer(5)->setInterval(20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->titleSeconds() == 30; }, 3000));
}

TEST_F(MainWindowTest, Codes16And51And91KeepTheOnePlayerAndTheDockingChoice) {
  g_discKind = kDiscDvd;
  g_drivePath = "/discs/second";
  player()->videoWindow()->hide();  // as the drive dialog leaves it
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  EXPECT_TRUE(player()->videoWindow()->isVisible());
  EXPECT_TRUE(Logged("Open /discs/second")) << "the chosen disc, not any disc";
  EXPECT_TRUE(Logged("Play"));

  g_videoDocked = false;  // the user floats the video
  for (int round = 0; round < 3; ++round) {
    SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
    EXPECT_EQ(window_->player(), nullptr);
    EXPECT_EQ(g_videoWnd.load(), nullptr);
    log_.clear();
    SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdRecreatePlayer);
    ASSERT_NE(window_->player(), nullptr);
    EXPECT_TRUE(Logged("Float")) << "round " << round;
    EXPECT_FALSE(Logged("Dock"));
    EXPECT_FALSE(g_videoDocked) << "the choice survives every job";
    EXPECT_TRUE(Logged("Open /discs/second"));
  }
  // After a CD job the player is gone; a new DVD makes one.
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  ASSERT_NE(window_->player(), nullptr);
  EXPECT_TRUE(Logged("Play"));
  // Code 7 stops, code 18 toggles the docking.
  log_.clear();
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdStopPlayback);
  EXPECT_EQ(log_, (std::vector<std::string>{"Stop"}));
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdToggleDocking);
  EXPECT_TRUE(g_videoDocked);
  EXPECT_TRUE(Logged("Dock"));
}

// The floating video window goes beside the main window, on the screen.
TEST(WindowPlace, BesideTheOtherWindowAndOnTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize video(340, 256);
  struct Case {
    QRect main;
    QPoint expected;
  };
  const Case cases[] = {
      {{100, 100, 400, 300}, {508, 100}},   // room on the right
      {{850, 100, 400, 300}, {502, 100}},   // right edge: on the left
      {{100, 600, 400, 150}, {508, 544}},   // low on the screen: raised onto it
      {{0, 100, 1280, 300}, {0, 408}},      // as wide as the screen: below
      {{0, 500, 1280, 300}, {0, 236}},      // wide and low: above
      {{0, 0, 1280, 800}, {940, 0}},        // no room anywhere: still on the screen
      {{-200, 50, 400, 300}, {208, 50}},    // partly off the screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.main.x()) + "," + std::to_string(c.main.y()));
    const QPoint at = PlaceBeside(c.main, video, screen);
    EXPECT_EQ(at, c.expected);
    const QRect placed(at, video);
    EXPECT_TRUE(screen.contains(placed));
    if (c.main != screen) {
      EXPECT_FALSE(placed.intersects(c.main));
    }
  }
}

TEST_F(MainWindowTest, FloatingVideoWindowOpensBesideTheMainWindow) {
  g_discKind = kDiscDvd;
  g_videoDocked = true;
  QWidget* v = player()->videoWindow();
  ASSERT_NE(v, nullptr);
  v->resize(340, 256);
  window_->move(40, 40);
  test::Pump(50);
  Run("m_dvd_wnd");
  ASSERT_FALSE(g_videoDocked);
  const QRect video = v->frameGeometry();
  EXPECT_FALSE(video.intersects(window_->frameGeometry())) << "over the main window";
  EXPECT_TRUE(window_->screen()->availableGeometry().contains(video));
}

// The information report follows the title that plays and the audio stream
// chosen on the options page.
TEST_F(MainWindowTest, InformationReportDescribesThePlayedTitleAndTheChosenStream) {
  std::string error;
  // Two titles, each with a stereo English and a mono German stream.
  const std::string root =
      test::DvdFixture({"-d", "4", "-c", "2", "-s", "2", "-a", "stereo:lang=en", "-a", "mono:lang=de"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  g_drivePath = root;
  g_discKind = kDiscDvd;
  struct Case {
    uint32_t title;
    uint8_t streamIndex;  // options page: 0 = Auto, k = sub-stream 0x7F + k
    const char* channels;
    const char* language;
  };
  // Each case changes the title or the stream (the scan described title 1
  // with the first stream).
  const Case cases[] = {{2, 2, "Number of Audio Channels = 1", "Language Code LCID = 25701"},  // "de"
                        {2, 1, "Number of Audio Channels = 2", "Language Code LCID = 25966"},  // "en"
                        {1, 2, "Number of Audio Channels = 1", "Language Code LCID = 25701"},
                        {1, 0, "Number of Audio Channels = 2", "Language Code LCID = 25966"}};
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  for (const Case& c : cases) {
    SCOPED_TRACE("title " + std::to_string(c.title) + " stream " + std::to_string(c.streamIndex));
    g_dvdInfo = DvdInfoReport{};
    g_settings.dvdStreamIndex = c.streamIndex;
    player()->Report(c.title, 1, 0);
    // A new title has its length read again, and the report with it.
    window_->timer(5)->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !g_dvdInfo.audio.empty(); }, 4000));
    EXPECT_NE(g_dvdInfo.audio.find(c.channels), std::string::npos) << g_dvdInfo.audio;
    EXPECT_NE(g_dvdInfo.audio.find(c.language), std::string::npos) << g_dvdInfo.audio;
  }
}

// With a clip chosen in the list the report describes the title the clip
// was marked in; with none chosen, the title that plays. The disc's second
// title set is made German so the two titles read apart.
TEST_F(MainWindowTest, InformationReportDescribesTheChosenClipsTitle) {
  std::string error;
  const std::string made = test::DvdFixture({"-d", "4", "-c", "2", "-s", "2", "-a", "stereo:lang=en"}, &error);
  ASSERT_FALSE(made.empty()) << error;
  test::TempDir dir;
  fs::copy(made, dir.path(), fs::copy_options::recursive);
  for (const char* name : {"VTS_02_0.IFO", "VTS_02_0.BUP"}) {
    std::fstream f(dir / "VIDEO_TS" / name, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open()) << name;
    f.seekp(0x204 + 2);  // the first audio stream's language
    f.write("de", 2);
  }
  const std::string english = "Language Code LCID = 25966", german = "Language Code LCID = 25701";
  g_drivePath = dir.str();
  g_discKind = kDiscDvd;
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  player()->Report(1, 1, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->titleSeconds() != 0; }, 4000));
  ASSERT_NE(g_dvdInfo.audio.find(english), std::string::npos) << g_dvdInfo.audio;

  g_clips[0] = ClipMark{1, 1, 0, 1000, 2000};
  g_clips[1] = ClipMark{2, 2, 2000, 2500, 3500};
  g_clipCount = 2;
  struct Step {
    MsgResult chosen;  // the list's answer: item number of the chosen row
    const std::string* language;
  };
  const Step steps[] = {{2, &german}, {1, &english}, {2, &german}, {7, &english}, {2, &german}, {0, &english}};
  for (const Step& step : steps) {
    SCOPED_TRACE("chosen item " + std::to_string(step.chosen));
    list_.reply = step.chosen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_dvdInfo.audio.find(*step.language) != std::string::npos; }, 2000))
        << g_dvdInfo.audio;
  }
  list_.reply = 0;
}

TEST_F(MainWindowTest, ClipBarPixelsFollowTheMarks) {
  g_discKind = kDiscDvd;
  player()->lengthSeconds = 100;
  SendMsg(window_.get(), MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  player()->Report(1, 1, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->titleSeconds() == 100; }, 4000));
  g_clips[0] = ClipMark{1, 1, 0, 10000, 20000};
  test::Pump(400);
  const QImage image = window_->grab().toImage();
  const int left = 95 + 255 * 10 / 100, right = 95 + 255 * 20 / 100;  // 120, 146
  auto rgb = [&](int x, int y) { return QColor(image.pixel(x, y)); };
  EXPECT_EQ(rgb(left - 1, 217), QColor(10, 10, 10));
  EXPECT_EQ(rgb(right, 217), QColor(10, 10, 10));
  EXPECT_EQ(rgb(left + 5, 214), QColor(10, 10, 10));
  EXPECT_EQ(rgb(left, 217), QColor(100, 100, 100));
  EXPECT_EQ(rgb(left + 5, 215), QColor(100, 100, 100));
  EXPECT_EQ(rgb(left + 5, 217), QColor(255, 255, 255));
  EXPECT_NE(rgb(left - 3, 217), QColor(10, 10, 10)) << "nothing left of the begin mark";
  EXPECT_NE(rgb(right + 2, 217), QColor(10, 10, 10));

  // Equal marks: a thin mark at the begin only.
  g_clips[0] = ClipMark{1, 1, 0, 50000, 50000};
  test::Pump(400);
  const QImage mark = window_->grab().toImage();
  const int at = 95 + 255 * 50 / 100;
  EXPECT_EQ(QColor(mark.pixel(at - 1, 217)), QColor(10, 10, 10));
  EXPECT_NE(QColor(mark.pixel(left + 5, 217)), QColor(255, 255, 255)) << "the old bar is gone";
}

// The readout under the clip buttons follows the player (title, chapter,
// time to the tenth, a menu) and the clip's marks on its own timer, sits
// where the skin puts "m_clock" and "m_marks", over no control, and is
// drawn in the colour the skin gives it.
TEST_F(MainWindowTest, ReadoutFollowsThePlayerAndTheMarksWhereAndHowTheSkinSays) {
  MainReadout* r = window_->readout();
  ASSERT_NE(r, nullptr);
  const auto shows = [&](SkinText* t, const char* text) {
    return QTest::qWaitFor([&] { return t->text() == QString::fromUtf8(text); }, 2000);
  };
  g_discKind = kDiscAudioCd;
  test::Pump(3 * MainReadout::kPeriodMs);
  EXPECT_FALSE(r->clock()->isVisible()) << "a CD has no title time";
  EXPECT_FALSE(r->marks()->isVisible());

  g_discKind = kDiscDvd;
  player()->ReportMs(1, 2, 6250);
  EXPECT_TRUE(shows(r->clock(), "T1  C2  0:00:06.2")) << r->clock()->text().toStdString();
  EXPECT_TRUE(r->clock()->isVisible());
  EXPECT_TRUE(shows(r->marks(), "BEGIN -:--:--.-  END -:--:--.-")) << r->marks()->text().toStdString();
  Run("m_begin");
  player()->ReportMs(1, 2, 12050);
  EXPECT_TRUE(shows(r->clock(), "T1  C2  0:00:12.0")) << r->clock()->text().toStdString();
  Run("m_end");
  EXPECT_TRUE(shows(r->marks(), "BEGIN 0:00:06.2  END 0:00:12.0")) << r->marks()->text().toStdString();
  player()->ReportMs(2, 5, 3723400);
  EXPECT_TRUE(shows(r->clock(), "T2  C5  1:02:03.4")) << r->clock()->text().toStdString();
  EXPECT_TRUE(shows(r->marks(), "BEGIN 0:00:06.2  END 0:00:12.0")) << "the marks stay with their clip";
  player()->Report(0, 1, 3, true);
  EXPECT_TRUE(shows(r->clock(), "MENU")) << r->clock()->text().toStdString();
  Run("m_clean");
  EXPECT_TRUE(shows(r->marks(), "BEGIN -:--:--.-  END -:--:--.-")) << r->marks()->text().toStdString();
  g_clipCount = kMaxItems;
  EXPECT_TRUE(shows(r->marks(), "CLIP LIST FULL")) << r->marks()->text().toStdString();
  g_clipCount = 0;

  // Placed and styled by the skin, clear of every control.
  Skin* skin = window_->skin();
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(r->clock()->geometry(), skin->ElementRect(QStringLiteral("m_clock")));
  EXPECT_EQ(r->marks()->geometry(), skin->ElementRect(QStringLiteral("m_marks")));
  EXPECT_EQ(r->clock()->style().color, QColor(QStringLiteral("#5ce8dc")));
  EXPECT_EQ(r->marks()->style().align, Qt::AlignRight);
  EXPECT_FALSE(r->clock()->style().backing);
  for (int i = 0; i < window_->skinObjects()->Count(); ++i) {
    const QString name = window_->skinObjects()->At(i)->GetName();
    const QRect object = skin->ElementRect(name);
    EXPECT_FALSE(object.intersects(r->clock()->geometry())) << name.toStdString();
    EXPECT_FALSE(object.intersects(r->marks()->geometry())) << name.toStdString();
  }
  EXPECT_TRUE(window_->rect().contains(r->marks()->geometry()));

  // The text is drawn: the clock's colour appears in its box and changes
  // with the time.
  player()->ReportMs(1, 1, 1000);
  ASSERT_TRUE(shows(r->clock(), "T1  C1  0:00:01.0"));
  const auto inked = [&] {
    const QImage image = window_->grab(r->clock()->geometry()).toImage();
    std::vector<bool> ink;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c(image.pixel(x, y));
        const bool teal = c.green() > 150 && c.blue() > 140 && c.red() < 140;
        ink.push_back(teal);
        count += teal ? 1 : 0;
      }
    }
    return std::make_pair(count, ink);
  };
  const auto one = inked();
  EXPECT_GT(one.first, 20) << "the clock is written in the skin's colour";
  player()->ReportMs(1, 1, 8000);
  ASSERT_TRUE(shows(r->clock(), "T1  C1  0:00:08.0"));
  const auto eight = inked();
  EXPECT_GT(eight.first, 20);
  EXPECT_NE(one.second, eight.second) << "the picture follows the time";
}

// A skin that places no readout gets one along the window's bottom edge, on
// a plate of its own.
TEST_F(MainWindowTest, ReadoutOfASkinWithoutItsElementsSitsAlongTheBottomEdge) {
  test::TempDir dir;
  fs::create_directories(dir / "skui");
  std::ifstream in(TAVIK_SOURCE_DIR "/data/skui/main.ui");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* id : {"m_clock", "m_marks"}) {
    const std::string key = std::string("id=\"") + id + "\"";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << id;
    text.replace(at, key.size(), std::string("id=\"x") + (id + 1) + "\"");
  }
  std::ofstream(dir / "skui" / "main.ui") << text;
  g_appFolder = dir.str();
  Make();
  MainReadout* r = window_->readout();
  ASSERT_TRUE(window_->skin()->IsLoaded());
  ASSERT_TRUE(window_->skin()->ElementRect(QStringLiteral("m_clock")).isEmpty());
  g_discKind = kDiscDvd;
  player()->ReportMs(3, 4, 65400);
  EXPECT_TRUE(QTest::qWaitFor([&] { return r->clock()->text() == QStringLiteral("T3  C4  0:01:05.4"); }, 2000));
  const QRect clock = r->clock()->geometry(), marks = r->marks()->geometry();
  EXPECT_TRUE(r->clock()->style().backing);
  EXPECT_TRUE(r->marks()->style().backing);
  EXPECT_EQ(clock.bottom(), window_->height() - 11);
  EXPECT_EQ(marks.top(), clock.top());
  EXPECT_FALSE(clock.intersects(marks));
  EXPECT_LT(clock.left(), marks.left());
  EXPECT_TRUE(window_->rect().contains(clock.united(marks)));
  g_appFolder = TAVIK_SOURCE_DIR "/data";
}

// CD mode plays tracks of a disc image through the CD layer; the elapsed
// time runs whether or not the machine has a sound device.
TEST_F(MainWindowTest, CdTracksPlayStepAndTimeWithoutASoundDevice) {
  test::TempDir dir;
  const std::string cue = (dir / "disc.cue").string();
  const auto made = test::RunCommand({"python3", TAVIK_SOURCE_DIR "/tools/make-cd-image.py", "--content", "tone", cue,
                                      "3s", "5s"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  g_discKind = kDiscAudioCd;
  g_drivePath = cue;
  g_trackCount = 2;
  g_currentItem = 1;
  EXPECT_TRUE(Run("m_pre").empty()) << "no track before the first";
  EXPECT_TRUE(list_.Messages().empty());
  Run("m_play");
  EXPECT_EQ(window_->titleSeconds(), 3u);
  EXPECT_TRUE(window_->timer(3)->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window_->elapsedSeconds() >= 1; }, 2500));
  EXPECT_GT(window_->positionObject()->position(), 0);

  Run("m_nxt");
  EXPECT_EQ(g_currentItem.load(), 2);
  EXPECT_EQ(window_->titleSeconds(), 5u);
  const auto messages = list_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].msg, MSG_LIST_OP);
  EXPECT_EQ(messages[0].wParam, kListOpSelectCurrent);
  Run("m_nxt");
  EXPECT_EQ(g_currentItem.load(), 2) << "no track after the last";
  Run("m_stop");
  EXPECT_FALSE(window_->timer(3)->isActive());
  EXPECT_EQ(window_->positionObject()->position(), 0);
}

TEST(DvdInfoDialogTest, OpensWithTheReportAndStatusAndClosesOnTheSecondToggle) {
  ResetSharedState();
  g_dvdInfo = DvdInfoReport{ReportDvdText(nullptr), "A\n", "V\n", "S\n"};
  g_dvdErrorCode = 0;
  QWidget owner;
  ToggleDvdInfoDialog(&owner);
  ASSERT_TRUE(g_infoOpen);
  auto* dialog = dynamic_cast<DvdInfoDialog*>(g_infoWnd.load());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("DVD Info"));
  EXPECT_TRUE(dialog->box()->isReadOnly());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->box()->toPlainText().isEmpty(); }, 1000));
  const QString text = dialog->box()->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("---- DVD TEXT ----\n\n( There is no text on this disc )\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("Error Code Value = 0\n"))) << text.toStdString();
  EXPECT_EQ(text.toStdString(), DvdInfoDialogText(g_dvdInfo, 0));
  QPointer<DvdInfoDialog> guard(dialog);
  ToggleDvdInfoDialog(&owner);
  EXPECT_FALSE(g_infoOpen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }, 1000)) << "closed and gone";
  EXPECT_EQ(g_infoWnd.load(), nullptr);
}

// The floating player's own buttons: information, and back into the main window.
TEST_F(MainWindowTest, FloatingPlayerButtonsOpenTheInfoAndDockTheVideo) {
  g_discKind = kDiscDvd;
  g_videoDocked = false;
  SkinContainer container(nullptr);
  SkinHandle skin = std::make_shared<Skin>();
  skin->LoadSkin(QString::fromStdString(g_appFolder) + QStringLiteral("/skui/dvdplay.ui"));
  skin->AttachWindow(&container);
  SkinObjects* objects = skin->GetObjects(&container);
  ASSERT_NE(objects, nullptr);
  SkinObject* info = objects->FindObject(QStringLiteral("m_dvdplay_info"));
  SkinObject* back = objects->FindObject(QStringLiteral("m_dvdplay_return"));
  ASSERT_TRUE(info && back);
  container.OnSkinEvent(kSkinEventClicked, *info, 0);
  EXPECT_TRUE(g_infoOpen);
  container.OnSkinEvent(kSkinEventClicked, *info, 0);
  EXPECT_FALSE(g_infoOpen);
  container.OnSkinEvent(kSkinEventClicked, *back, 0);
  EXPECT_TRUE(g_videoDocked) << "code 18 reached the main window";
  EXPECT_TRUE(Logged("Dock"));
  skin->DetachWindow(&container);
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

// "Add every chapter of this title" and "Add the whole title": the title
// the player shows, one clip per chapter with the disc's bounds, tiling;
// reachable by their keys; all or nothing when the list lacks room.
TEST_F(MainWindowTest, EveryChapterAndTheWholeTitleOfThePlayedTitle) {
  std::string error;
  // Two titles of 8 s with chapters at 0, 2, 4 and 6 s.
  const std::string root = test::DvdFixture({"-d", "8", "-c", "4", "-t", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  g_drivePath = root;
  g_discKind = kDiscDvd;
  player()->Report(2, 3, 5);
  ASSERT_EQ(window_->AddEveryChapterOfTitle(), 4) << window_->lastTitleNote().toStdString();
  ASSERT_EQ(g_clipCount.load(), 4);
  for (uint16_t c = 1; c <= 4; ++c) {
    const ClipMark& m = g_clips[c - 1u];
    EXPECT_EQ(m.title, 2);
    EXPECT_EQ(m.chapter, c);
    EXPECT_EQ(m.whole, kClipWholeChapter);
    EXPECT_EQ(m.playStartMs, 0u);
    EXPECT_NEAR(m.beginMs, (c - 1) * 2000.0, 40);
    if (c > 1) {
      EXPECT_EQ(m.beginMs, g_clips[c - 2u].endMs);
    }
    EXPECT_EQ(g_itemFormat[c - 1u], kFormatMp3);
  }
  EXPECT_EQ(list_.Messages().size(), 4u);
  // By its key (the action carries it) the whole title follows.
  auto* whole = window_->findChild<QAction*>(QStringLiteral("add_whole_title"));
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
  EXPECT_EQ(whole->text(), QStringLiteral("Add the whole title"));
  whole->trigger();
  ASSERT_EQ(g_clipCount.load(), 5);
  EXPECT_EQ(g_clips[4].whole, kClipWholeTitle);
  EXPECT_EQ(g_clips[4].beginMs, 0u);
  EXPECT_EQ(g_clips[4].endMs, g_clips[3].endMs);
  auto* every = window_->findChild<QAction*>(QStringLiteral("add_every_chapter"));
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->text(), QStringLiteral("Add every chapter of this title"));
  EXPECT_TRUE(window_->actions().contains(every)) << "offered in the window's context menu";

  // Two places left: four chapters do not fit, none is added.
  g_clipCount = kMaxItems - 2;
  EXPECT_EQ(window_->AddEveryChapterOfTitle(), 0);
  EXPECT_EQ(g_clipCount.load(), kMaxItems - 2);
  EXPECT_TRUE(window_->lastTitleNote().contains(QStringLiteral("room for 2"))) << window_->lastTitleNote().toStdString();
  EXPECT_EQ(window_->AddWholeTitle(), 1);
  EXPECT_EQ(g_clipCount.load(), kMaxItems - 1);

  // No title plays (a menu), or the player's title is not on the disc.
  g_clipCount = 0;
  player()->Report(1, 1, 0, true);
  EXPECT_EQ(window_->AddEveryChapterOfTitle(), 0);
  EXPECT_TRUE(window_->lastTitleNote().contains(QStringLiteral("No title plays")));
  player()->Report(9, 1, 0);
  EXPECT_EQ(window_->AddWholeTitle(), 0);
  EXPECT_TRUE(window_->lastTitleNote().contains(QStringLiteral("no title 9")));
  EXPECT_EQ(g_clipCount.load(), 0);
}

}  // namespace
}  // namespace tavik
