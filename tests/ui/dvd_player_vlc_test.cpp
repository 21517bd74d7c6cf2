// SPDX-License-Identifier: GPL-3.0-or-later
// The libvlc player on a real X display (Xvfb, started here when DISPLAY is
// unset) with dummy audio, on generated DVD-Video folders and images: the
// transport's states, menus, the error code of a missing disc, and the video
// window docked in and floating over the main window with a picture.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/tavik_app.h"
#include "core/state.h"
#include "dvd/dvd_info_report.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "dvd_test_support.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/dvd_player.h"
#include "ui/list_window.h"
#include "ui/main_window.h"

namespace tavik {
namespace {

// ---- the display: set up before the QApplication of the test environment

bool ListingOnly() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.find("--gtest_list_tests") != std::string::npos;
}

struct VirtualDisplay {
  pid_t pid = 0;
  std::string error;

  VirtualDisplay() {
    ::setenv("TAVIK_DVD_SILENT", "1", 1);
    if (ListingOnly()) return;
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
      error = "no pipe";
      return;
    }
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      error = "cannot fork";
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (int waited = 0; waited < 15000 && number.find('\n') == std::string::npos; waited += 100) {
      if (::poll(&p, 1, 100) > 0) {
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
      }
    }
    ::close(fds[0]);
    if (number.empty() || number.find('\n') == std::string::npos) {
      error = "Xvfb could not be started";
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = 0;
      return;
    }
    number.erase(number.find('\n'));
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ~VirtualDisplay() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};
VirtualDisplay g_display;

bool InCi() { return !qEnvironmentVariableIsEmpty("CI"); }

#define REQUIRE_DISPLAY()                                                          \
  do {                                                                             \
    if (!g_display.error.empty()) {                                                \
      if (InCi()) FAIL() << g_display.error;                                       \
      GTEST_SKIP() << g_display.error;                                             \
    }                                                                              \
  } while (0)

std::string Fixture(const std::vector<std::string>& args) {
  std::string error;
  std::string root = test::DvdFixture(args, &error);
  if (root.empty()) ADD_FAILURE() << "fixture: " << error;
  return root;
}

// A 12-second disc with a colour picture and three chapters.
const std::vector<std::string> kDisc = {"-d", "12", "-c", "3", "-p", "smptebars", "-a", "stereo:lang=en"};

// 36 seconds in three 12-second chapters, for chapter steps: a step from the
// first seconds lands where playing on cannot reach within 8 s, and the
// second chapter lasts long enough to be seen on a loaded machine. (The
// engine reports the chapter it reads, which under load can run ahead of
// the time it shows: the tests wait for the chapter first, then the time.)
const std::vector<std::string> kLongChapters = {"-d", "36", "-c", "3", "-a", "stereo"};

uint32_t Seconds(VlcDvdPlayer& p) {
  p.Refresh();
  return TimeCodeSeconds(p.currentTime());
}

bool WaitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

// After a chapter step from chapter 1 of kLongChapters: true once the
// player is in chapter 2 and shows a time inside it. What the player showed
// meanwhile is printed when the step is not seen.
bool SteppedToChapterTwo(VlcDvdPlayer& p) {
  QElapsedTimer clock;
  clock.start();
  std::string seen;
  uint32_t lastChapter = 0, lastSeconds = 0;
  auto sample = [&] {
    const uint32_t s = Seconds(p);
    if (p.currentChapter() != lastChapter || s != lastSeconds) {
      lastChapter = p.currentChapter();
      lastSeconds = s;
      seen += " " + std::to_string(clock.elapsed()) + "ms:c" + std::to_string(lastChapter) + "@" + std::to_string(s);
    }
  };
  if (!QTest::qWaitFor([&] { return sample(), p.currentChapter() >= 2; }, 8000)) {
    ADD_FAILURE() << "no chapter step:" << seen;
    return false;
  }
  const bool inside = QTest::qWaitFor([&] { return sample(), lastSeconds >= 12 && lastChapter == 2; }, 10000);
  if (!inside) ADD_FAILURE() << "not seen in chapter 2 after the step:" << seen;
  return inside;
}

class VlcPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_appFolder = TAVIK_SOURCE_DIR "/data";
  }
  void TearDown() override { g_mainSkin.reset(); }

  // Opens and plays `path`; true once the picture's time has moved.
  bool StartPlaying(VlcDvdPlayer& p, const std::string& path) {
    if (!p.Open(path)) return false;
    if (p.Play() != kPlayOk) return false;
    const bool ok = WaitFor([&] { return Seconds(p) >= 1 && p.currentTitle() >= 1; }, 20000);
    if (!ok) ADD_FAILURE() << "still at title " << p.currentTitle() << " time " << Seconds(p) << " menu " << p.menuShown();
    return ok;
  }
  // Makes the player and asks it to play `path` from the start.
  static bool CreateAndPlay(VlcDvdPlayer& p, const std::string& path) {
    if (!p.Create()) return Failed("the player was not made");
    if (!p.Open(path)) return Failed("the disc was not opened");
    return p.Play() == kPlayOk || Failed("Play failed");
  }
  // Makes the player and plays `path` (StartPlaying).
  bool CreateAndStart(VlcDvdPlayer& p, const std::string& path) {
    return (p.Create() || Failed("the player was not made")) && StartPlaying(p, path);
  }
  static bool Failed(const char* what) {
    ADD_FAILURE() << what;
    return false;
  }
};

TEST_F(VlcPlayerTest, PlaysAFolderAnImageAndAPathWithABlankAndAHash) {
  REQUIRE_DISPLAY();
  const std::string root = Fixture(kDisc);
  ASSERT_FALSE(root.empty());
  test::TempDir dir;
  const std::filesystem::path iso = dir / "disc.iso";
  const auto made = test::RunCommand({"genisoimage", "-quiet", "-dvd-video", "-o", iso.string(), root});
  if (made.exitCode != 0) {
    if (InCi()) FAIL() << made.out;
    GTEST_SKIP() << "genisoimage: " << made.out;
  }
  const std::filesystem::path odd = dir / "my disc #2";
  std::filesystem::copy(root, odd, std::filesystem::copy_options::recursive);

  for (const std::string& path : {root, iso.string(), odd.string()}) {
    SCOPED_TRACE(path);
    VlcDvdPlayer p;
    ASSERT_TRUE(p.Create());
    EXPECT_TRUE(StartPlaying(p, path));
    EXPECT_EQ(p.state(), PlayerState::Playing);
    EXPECT_EQ(p.currentTitle(), 1u);
    EXPECT_EQ(g_dvdErrorCode, 0);
    uint32_t length = 0;
    EXPECT_TRUE(WaitFor([&] { return p.TotalTitleTime(&length); }, 5000));
    EXPECT_NEAR(TimeCodeSeconds(length), 12, 1);
  }
}

TEST_F(VlcPlayerTest, MissingDiscGivesTheErrorCodeAndPlayFailsWithoutADisc) {
  REQUIRE_DISPLAY();
  VlcDvdPlayer p;
  ASSERT_TRUE(p.Create());
  EXPECT_EQ(p.Play(), kPlayFailed) << "nothing loaded";
  EXPECT_EQ(p.state(), PlayerState::None);
  EXPECT_FALSE(p.Open("/no/such/disc"));
  EXPECT_EQ(g_dvdErrorCode, kDvdStatusRenderFailed);
  EXPECT_EQ(p.Play(), kPlayFailed);
  EXPECT_FALSE(p.Stop());
  EXPECT_FALSE(p.NextChapter());
}

TEST_F(VlcPlayerTest, StopPausesFirstThenStopsAndStaysStopped) {
  REQUIRE_DISPLAY();
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndStart(p, Fixture(kDisc)));
  EXPECT_TRUE(p.Stop());
  EXPECT_EQ(p.state(), PlayerState::GraphPaused);
  EXPECT_TRUE(p.Stop());
  EXPECT_EQ(p.state(), PlayerState::Stopped);
  EXPECT_TRUE(p.Stop());
  EXPECT_EQ(p.state(), PlayerState::Stopped);
  // Plays again from the start.
  EXPECT_EQ(p.Play(), kPlayOk);
  EXPECT_TRUE(WaitFor([&] { return Seconds(p) >= 1; }, 20000));
}

TEST_F(VlcPlayerTest, PauseHoldsTheTimeAndChapterStepsOnlyWhilePlaying) {
  REQUIRE_DISPLAY();
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndStart(p, Fixture(kLongChapters)));
  ASSERT_TRUE(p.TogglePause());
  EXPECT_EQ(p.state(), PlayerState::Paused);
  test::Pump(300);
  const uint32_t held = Seconds(p);
  test::Pump(1500);
  EXPECT_EQ(Seconds(p), held) << "paused";
  EXPECT_FALSE(p.NextChapter()) << "no chapter step while paused";
  EXPECT_EQ(p.currentChapter(), 1u);
  ASSERT_TRUE(p.TogglePause());
  EXPECT_EQ(p.state(), PlayerState::Playing);
  EXPECT_TRUE(p.NextChapter());
  ASSERT_TRUE(SteppedToChapterTwo(p));
  // Back to the previous chapter, not to the start of this one.
  EXPECT_TRUE(p.PrevChapter());
  EXPECT_TRUE(WaitFor([&] { return Seconds(p) < 12 && p.currentChapter() == 1; }, 10000))
      << "chapter " << p.currentChapter() << " at " << Seconds(p);
  ASSERT_TRUE(p.FastForward());
  EXPECT_FALSE(p.NextChapter()) << "no chapter step while scanning";
}

TEST_F(VlcPlayerTest, FastForwardAdvancesAndRewindGoesBackToTheStartThenPlays) {
  REQUIRE_DISPLAY();
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndStart(p, Fixture(kDisc)));
  const uint32_t before = Seconds(p);
  ASSERT_TRUE(p.FastForward());
  EXPECT_EQ(p.state(), PlayerState::Scanning);
  test::Pump(1000);
  const uint32_t after = Seconds(p);
  EXPECT_GE(after, before + 3) << "8x for a second";
  ASSERT_EQ(p.Play(), kPlayOk);
  EXPECT_EQ(p.state(), PlayerState::Playing);

  ASSERT_TRUE(WaitFor([&] { return Seconds(p) >= 5; }, 10000));
  const uint32_t from = Seconds(p);
  ASSERT_TRUE(p.Rewind());
  EXPECT_EQ(p.state(), PlayerState::Scanning);
  test::Pump(600);
  EXPECT_LT(Seconds(p), from) << "stepping back";
  ASSERT_TRUE(WaitFor([&] { return p.state() == PlayerState::Playing; }, 10000)) << "plays again at 0";
  EXPECT_LE(Seconds(p), 2u);
}

TEST_F(VlcPlayerTest, TitleMenuShowsTheMenuAndItsButtonsPlayAnotherTitle) {
  REQUIRE_DISPLAY();
  // Two titles and a title menu with a button for each; a disc with a menu
  // starts in it.
  const std::string root = Fixture({"-m", "-t", "2", "-d", "6", "-c", "2", "-p", "smptebars", "-a", "stereo"});
  ASSERT_FALSE(root.empty());
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndPlay(p, root));
  ASSERT_TRUE(WaitFor([&] { return Seconds(p), p.menuShown() && p.currentTitle() == 0; }, 15000));
  // The buttons are there once the menu's picture has played and holds as
  // a still (one second).
  test::Pump(2000);
  p.Navigate(2);  // down: the second button
  test::Pump(500);
  p.Navigate(0);  // activate
  ASSERT_TRUE(WaitFor([&] { return Seconds(p), p.currentTitle() == 2; }, 10000)) << "title " << p.currentTitle();
  EXPECT_FALSE(p.menuShown());
  ASSERT_TRUE(WaitFor([&] { return Seconds(p) >= 1; }, 10000));

  // From the title, the title menu; asked again while it shows, back to the title.
  ASSERT_TRUE(p.TitleMenu());
  EXPECT_TRUE(p.menuShown());
  ASSERT_TRUE(WaitFor([&] { return Seconds(p), p.currentTitle() == 0; }, 10000));
  EXPECT_TRUE(p.menuShown());
  ASSERT_TRUE(p.TitleMenu());
  EXPECT_FALSE(p.menuShown());
  EXPECT_TRUE(WaitFor([&] { return Seconds(p), p.currentTitle() == 2; }, 10000)) << "title " << p.currentTitle();
}

// The end of a title is a state the player knows (Stopped there); Play, a
// previous-chapter step, a seek and the menu all work after it, and the
// title that ended is the one that plays again.
TEST_F(VlcPlayerTest, AfterTheEndOfATitlePlayChapterStepsSeeksAndTheMenuWork) {
  REQUIRE_DISPLAY();
  // Two 8-second titles of two chapters and a title menu.
  const std::string root = Fixture({"-m", "-t", "2", "-d", "8", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(root.empty());
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndPlay(p, root));
  auto inTitleTwo = [&](uint32_t chapter, uint32_t fromMs) {
    return WaitFor([&] {
      p.Refresh();
      return !p.restarting() && !p.atEnd() && !p.menuShown() && p.currentTitle() == 2 &&
             p.currentChapter() == chapter && p.currentTimeMs() >= fromMs;
    }, 20000);
  };
  // Title 2 to its last second, then to its end.
  auto playToTheEnd = [&] {
    if (!p.PlayAtTime(TimeCodeFromSeconds(7))) return false;
    return WaitFor([&] { return p.Refresh(), p.atEnd(); }, 20000);
  };
  // The disc starts in its menu.
  ASSERT_TRUE(WaitFor([&] { return p.Refresh(), p.menuShown() && p.currentTitle() == 0; }, 20000));
  ASSERT_TRUE(p.PlayChapter(2, 1));
  ASSERT_TRUE(inTitleTwo(1, 0)) << "title " << p.currentTitle();

  ASSERT_TRUE(playToTheEnd());
  EXPECT_EQ(p.state(), PlayerState::Stopped);
  EXPECT_EQ(p.Play(), kPlayOk);
  EXPECT_EQ(p.state(), PlayerState::Playing);
  EXPECT_TRUE(inTitleTwo(1, 500)) << "Play: title " << p.currentTitle() << " chapter " << p.currentChapter();

  ASSERT_TRUE(playToTheEnd());
  p.Play();
  EXPECT_TRUE(p.PrevChapter());
  EXPECT_TRUE(inTitleTwo(1, 0)) << "previous chapter: title " << p.currentTitle();

  ASSERT_TRUE(playToTheEnd());
  EXPECT_TRUE(p.PlayAtTime(TimeCodeFromSeconds(5)));
  EXPECT_TRUE(inTitleTwo(2, 5000)) << "seek: title " << p.currentTitle() << " at " << p.currentTimeMs() << " ms";

  ASSERT_TRUE(playToTheEnd());
  p.Play();
  EXPECT_TRUE(p.TitleMenu());
  EXPECT_TRUE(WaitFor([&] { return p.Refresh(), !p.restarting() && p.menuShown() && p.currentTitle() == 0; }, 20000))
      << "menu: title " << p.currentTitle();
}

TEST_F(VlcPlayerTest, TitleMenuOnADiscWithoutMenusFails) {
  REQUIRE_DISPLAY();
  VlcDvdPlayer p;
  ASSERT_TRUE(CreateAndStart(p, Fixture(kDisc)));
  EXPECT_FALSE(p.TitleMenu());
  EXPECT_FALSE(p.menuShown());
}

QImage GrabScreen(const QRect& r);

// What a grabbed picture shows: the generated discs' title menu is navy,
// their root menus dark green, their titles colour bars.
enum class Shown { Title, TitleMenu, RootMenu, Unknown };
const char* Name(Shown s) {
  switch (s) {
    case Shown::Title: return "title";
    case Shown::TitleMenu: return "title menu";
    case Shown::RootMenu: return "root menu";
    default: return "unknown";
  }
}
Shown Classify(const QImage& image) {
  if (image.isNull() || image.width() * image.height() == 0) return Shown::Unknown;
  double r = 0, g = 0, b = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      r += qRed(c);
      g += qGreen(c);
      b += qBlue(c);
    }
  }
  const double n = double(image.width()) * image.height();
  r /= n, g /= n, b /= n;
  if (b > 90 && r < 50 && g < 40) return Shown::TitleMenu;
  if (g > 60 && r < 50 && b < 40) return Shown::RootMenu;
  if (r > 60 && g > 60 && b > 60) return Shown::Title;
  return Shown::Unknown;
}
QImage PlayerPicture(VlcDvdPlayer& p) {
  QWidget* picture = p.videoWindow()->findChild<QWidget*>(QStringLiteral("tavik_dvd_picture"));
  if (picture == nullptr) return {};
  return GrabScreen(QRect(picture->mapToGlobal(QPoint(0, 0)), picture->size()));
}
bool Shows(const std::function<QImage()>& grab, Shown want, std::string* seen) {
  Shown last = Shown::Unknown;
  const bool ok = WaitFor([&] { return (last = Classify(grab())) == want; }, 15000);
  *seen = Name(last);
  return ok;
}

// The title menu and a title set's root menu show their own pictures;
// asked again while one shows, the title plays on; a menu the disc lacks
// fails and the title keeps playing.
TEST_F(VlcPlayerTest, TitleAndRootMenusShowTheirPicturesAndAMissingOneFails) {
  REQUIRE_DISPLAY();
  struct Case {
    std::vector<std::string> menus;
    bool title, root;
  };
  const Case cases[] = {{{"-m", "-r"}, true, true}, {{"-r"}, false, true}, {{"-m"}, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menus.size() == 2 ? "both menus" : c.menus[0]);
    std::vector<std::string> args = c.menus;
    for (const char* a : {"-d", "6", "-c", "2", "-p", "smptebars", "-a", "stereo"}) args.push_back(a);
    const std::string root = Fixture(args);
    ASSERT_FALSE(root.empty());
    VlcDvdPlayer p;
    ASSERT_TRUE(CreateAndPlay(p, root));
    const auto grab = [&] { return PlayerPicture(p); };
    std::string seen;
    // A disc with menus starts in one; the title is chosen from there.
    ASSERT_TRUE(WaitFor([&] { return p.Refresh(), p.currentTitle() == 0 && p.menuShown(); }, 20000));
    EXPECT_TRUE(Shows(grab, c.title ? Shown::TitleMenu : Shown::RootMenu, &seen)) << "at the start: " << seen;
    const auto toTheTitle = [&] {
      ASSERT_TRUE(p.PlayChapter(1, 1));
      ASSERT_TRUE(WaitFor([&] { return p.Refresh(), p.currentTitle() == 1 && !p.menuShown(); }, 20000));
      ASSERT_TRUE(Shows(grab, Shown::Title, &seen)) << seen;
    };
    toTheTitle();

    EXPECT_EQ(p.TitleMenu(), c.title);
    if (c.title) {
      EXPECT_TRUE(p.menuShown());
      EXPECT_TRUE(Shows(grab, Shown::TitleMenu, &seen)) << "title menu: " << seen;
      EXPECT_TRUE(p.TitleMenu()) << "asked again: back to the title";
      EXPECT_FALSE(p.menuShown());
      EXPECT_TRUE(Shows(grab, Shown::Title, &seen)) << "resumed: " << seen;
    } else {
      EXPECT_FALSE(p.menuShown());
      EXPECT_TRUE(Shows(grab, Shown::Title, &seen)) << "no title menu, the title plays on: " << seen;
    }

    EXPECT_EQ(p.RootMenu(), c.root);
    if (c.root) {
      EXPECT_TRUE(p.menuShown());
      EXPECT_TRUE(Shows(grab, Shown::RootMenu, &seen)) << "root menu: " << seen;
      // From the root menu the title menu is one call away.
      if (c.title) {
        EXPECT_TRUE(p.RootMenu());
        EXPECT_TRUE(Shows(grab, Shown::Title, &seen)) << "resumed: " << seen;
      }
    } else {
      EXPECT_FALSE(p.menuShown());
      EXPECT_TRUE(Shows(grab, Shown::Title, &seen)) << "no root menu, the title plays on: " << seen;
    }
  }
}

// ---- the main window with the libvlc player

// A main window that starts no outside float program.
MainWindow::Options WithoutFloatProgram() {
  MainWindow::Options o;
  o.startFloatProgram = false;
  return o;
}

// Shows the window at a fixed place on the screen, where the tests grab it.
void ShowPlaced(MainWindow& window) {
  window.move(200, 150);
  window.show();
}

// Where a rip started from the main window goes: a temporary output folder,
// and windows standing in for the track list and the progress window.
struct RipTargets {
  RipTargets() {
    g_outputFolder = out.str() + "/";
    g_trackListWnd = &list;
  }
  test::TempDir out;
  test::RecordingWindow list, progress;
};

// Hands `window` the DVD at `root` as the drive dialog does once it has
// found it (with scan, after reading the disc's title sets, as the dialog
// does before code 91); the player the window made for it.
VlcDvdPlayer* OpenDisc(MainWindow& window, const std::string& root, bool scan = false) {
  g_discKind = kDiscDvd;
  g_drivePath = root;
  if (scan) ScanTitleSets();
  SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  return dynamic_cast<VlcDvdPlayer*>(window.player());
}

// "m_dvd_title" shows the title menu, and the root menu on a disc without one.
TEST_F(VlcPlayerTest, MenuButtonFallsBackToTheRootMenu) {
  REQUIRE_DISPLAY();
  struct Case {
    const char* menu;
    Shown shown;
  };
  for (const Case& c : {Case{"-m", Shown::TitleMenu}, Case{"-r", Shown::RootMenu}}) {
    SCOPED_TRACE(c.menu);
    const std::string root = Fixture({c.menu, "-d", "6", "-c", "2", "-p", "smptebars", "-a", "stereo"});
    ASSERT_FALSE(root.empty());
    MainWindow window(WithoutFloatProgram());
    ShowPlaced(window);
    auto* p = OpenDisc(window, root);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitFor([&] { return p->Refresh(), p->currentTitle() == 0 && p->menuShown(); }, 20000));
    ASSERT_TRUE(p->PlayChapter(1, 1));
    const auto grab = [&] { return GrabScreen(window.ScreenRect()); };
    std::string seen;
    ASSERT_TRUE(Shows(grab, Shown::Title, &seen)) << seen;
    window.RunCommand(QStringLiteral("m_dvd_title"));
    EXPECT_TRUE(p->menuShown());
    EXPECT_TRUE(Shows(grab, c.shown, &seen)) << seen;
  }
}

QImage GrabScreen(const QRect& r) {
  return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Share of pixels that are not near black.
double Lit(const QImage& image) {
  if (image.isNull()) return 0;
  int lit = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) > 40) ++lit;
  return double(lit) / (image.width() * image.height());
}

void Save(const QImage& image, const char* name) {
  const QByteArray dir = qgetenv("TAVIK_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

TEST_F(VlcPlayerTest, DockingTogglesKeepTheNativeWindowAndShowThePicture) {
  REQUIRE_DISPLAY();
  const std::string root = Fixture(kDisc);
  ASSERT_FALSE(root.empty());
  MainWindow window(WithoutFloatProgram());
  ShowPlaced(window);
  auto* p = OpenDisc(window, root);
  ASSERT_NE(p, nullptr);
  const unsigned long surface = p->nativeSurface();
  ASSERT_TRUE(WaitFor([&] { return Seconds(*p) >= 2; }, 20000));
  EXPECT_NE(g_dvdInfo.audio.find("Audio Format = DVD_AudioFormat_AC3"), std::string::npos) << g_dvdInfo.audio;

  const QImage docked = GrabScreen(window.ScreenRect());
  Save(window.screen()->grabWindow(0).toImage(), "dvd-docked.png");
  EXPECT_GT(Lit(docked), 0.5) << "a picture in m_screen";
  EXPECT_EQ(p->videoWindow()->geometry().topLeft(), window.ScreenRect().topLeft());

  SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdToggleDocking);
  EXPECT_FALSE(g_videoDocked);
  test::Pump(1500);
  QWidget* video = p->videoWindow();
  EXPECT_EQ(p->nativeSurface(), surface);
  EXPECT_EQ(static_cast<unsigned long>(video->findChild<QWidget*>(QStringLiteral("tavik_dvd_picture"))->winId()),
            surface);
  EXPECT_EQ(video->size(), QSize(340, 256)) << "the player's own skin";
  const QRect picture(video->mapToGlobal(QPoint(10, 40)), QSize(320, 204));
  Save(window.screen()->grabWindow(0).toImage(), "dvd-floating.png");
  EXPECT_GT(Lit(GrabScreen(picture)), 0.5) << "a picture in the floating window";

  SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdToggleDocking);
  EXPECT_TRUE(g_videoDocked);
  test::Pump(1500);
  EXPECT_EQ(p->nativeSurface(), surface);
  EXPECT_EQ(video->size(), QSize(250, 141));
  EXPECT_GT(Lit(GrabScreen(window.ScreenRect())), 0.5);
}

TEST_F(VlcPlayerTest, RepeatedJobCyclesMakeAPlayingPlayerEachTime) {
  REQUIRE_DISPLAY();
  const std::string root = Fixture(kDisc);
  MainWindow window(WithoutFloatProgram());
  window.show();
  OpenDisc(window, root);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
    EXPECT_EQ(window.player(), nullptr);
    EXPECT_EQ(g_videoWnd.load(), nullptr);
    SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdRecreatePlayer);
    auto* p = dynamic_cast<VlcDvdPlayer*>(window.player());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->state(), PlayerState::Playing);
    EXPECT_TRUE(WaitFor([&] { return Seconds(*p) >= 1; }, 20000));
  }
}

// From the buttons alone: play, mark a clip in the second chapter, add it,
// and rip it to a WAV whose length is the marked span.
TEST_F(VlcPlayerTest, MarkedClipIsAddedAndRipsToTheMarkedSpan) {
  REQUIRE_DISPLAY();
  const std::string root = Fixture(kLongChapters);
  ASSERT_FALSE(root.empty());
  RipTargets rip;
  MainWindow window(WithoutFloatProgram());
  window.show();
  auto* p = OpenDisc(window, root, true);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(WaitFor([&] { return Seconds(*p) >= 1; }, 20000));
  window.RunCommand(QStringLiteral("m_nxt"));
  ASSERT_TRUE(SteppedToChapterTwo(*p));
  window.RunCommand(QStringLiteral("m_begin"));
  const uint32_t begin = g_clips[0].beginMs;
  ASSERT_TRUE(WaitFor([&] { return p->Refresh(), p->currentTimeMs() >= begin + 1500; }, 10000));
  window.RunCommand(QStringLiteral("m_end"));
  const ClipMark marked = g_clips[0];
  EXPECT_EQ(marked.title, 1);
  EXPECT_EQ(marked.chapter, 2);
  ASSERT_GT(marked.endMs, marked.beginMs);

  // Listed at once, with the chapter's start from the disc's tables.
  window.RunCommand(QStringLiteral("m_add"));
  ASSERT_EQ(g_clipCount.load(), 1);
  EXPECT_EQ(g_clips[0].playStartMs, 12000u) << "chapter 2 starts at 12 s";
  // The listed begin is the marked one, or the chapter's start where the
  // mark fell a few hundredths before it (the clock right after the step).
  const ClipMark listed = g_clips[0];
  EXPECT_EQ(listed.endMs, marked.endMs);
  EXPECT_EQ(listed.beginMs, std::max(marked.beginMs, 12000u));
  EXPECT_LT(listed.beginMs - marked.beginMs, 200u);
  ASSERT_EQ(rip.list.Messages().size(), 1u);
  EXPECT_EQ(rip.list.Messages()[0].lParam, kListFillAppendClip);

  g_itemFormat[0] = kFormatWav;
  SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
  ASSERT_TRUE(StartDvdJob(&rip.progress));
  ASSERT_TRUE(WaitFor([] { return !DvdJobActive(); }, 60000));
  EXPECT_EQ(window.player(), nullptr) << "the job leaves the windows alone";
  ResetAfterDvdJob(&rip.list);  // what the list window does on the job's end
  EXPECT_NE(window.player(), nullptr) << "the job's end made the player again";
  const test::DvdWav wav = test::ReadDvdWav(rip.out.str() + "/DVD Clip 01.wav");
  ASSERT_TRUE(wav.ok);
  // The clip is cut to the sample: exactly the listed milliseconds at 48 kHz.
  EXPECT_EQ(wav.sampleRate, 48000u);
  EXPECT_EQ(uint64_t(wav.dataCount) / (wav.channels * (wav.bits / 8)), uint64_t(listed.endMs - listed.beginMs) * 48u);
  g_trackListWnd = nullptr;
  FreeTitleSetRuns();
}

// On a disc whose titles are not stored in title-set order, a clip marked
// while the player shows title T carries title T's audio: the player's title
// numbers (the ones lsdvd prints) are the numbers the job resolves.
TEST_F(VlcPlayerTest, MarksTakenInAReorderedTitleRipThatTitlesAudio) {
  REQUIRE_DISPLAY();
  if (!test::HaveTool("lsdvd")) TAVIK_SKIP_OR_FAIL("lsdvd is not installed");
  // Title set k holds authored title k with 500 + 200 (k - 1) Hz on the left;
  // the player's titles 1, 2, 3 are authored titles 3, 1, 2.
  const std::string root =
      Fixture({"-d", "6", "-c", "1", "-s", "3", "-f", "200", "-p", "smptebars", "-a", "stereo", "-o", "3,1,2"});
  ASSERT_FALSE(root.empty());
  const auto places = test::RunLsdvdPlaces(root);
  ASSERT_EQ(places.size(), 3u);
  RipTargets rip;
  MainWindow window(WithoutFloatProgram());
  window.show();
  OpenDisc(window, root, true);
  for (uint16_t title : {uint16_t(1), uint16_t(2)}) {
    SCOPED_TRACE("title " + std::to_string(title));
    auto* p = dynamic_cast<VlcDvdPlayer*>(window.player());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(WaitFor([&] { return p->state() == PlayerState::Playing; }, 20000));
    ASSERT_TRUE(p->PlayChapter(title, 1));
    ASSERT_TRUE(WaitFor([&] { return p->currentTitle() == title && Seconds(*p) >= 1; }, 20000))
        << "title " << p->currentTitle() << " at " << Seconds(*p);
    window.RunCommand(QStringLiteral("m_begin"));
    const uint32_t begin = g_clips[0].beginMs;
    ASSERT_TRUE(WaitFor([&] { return p->Refresh(), p->currentTimeMs() >= begin + 2000; }, 10000));
    window.RunCommand(QStringLiteral("m_end"));
    EXPECT_EQ(g_clips[0].title, title);
    window.RunCommand(QStringLiteral("m_add"));
    ASSERT_EQ(g_clipCount.load(), 1);
    const ClipMark marked = g_clips[0];
    ASSERT_GT(marked.endMs, marked.beginMs);

    g_itemFormat.fill(kFormatNone);
    g_itemFormat[0] = kFormatWav;
    SendMsg(&window, MSG_MAIN_COMMAND, 0, kCmdDeletePlayer);
    ASSERT_TRUE(StartDvdJob(&rip.progress));
    ASSERT_TRUE(WaitFor([] { return !DvdJobActive(); }, 60000));
    ResetAfterDvdJob(&rip.list);  // what the list window does on the job's end
    const std::string wavPath = rip.out.str() + "/DVD Clip 01.wav";
    const test::DvdWav wav = test::ReadDvdWav(wavPath);
    ASSERT_TRUE(wav.ok);
    ASSERT_GE(wav.samples.size(), 2u * 48000);
    const double left = 500 + 200.0 * (places[title - 1].titleSet - 1);
    EXPECT_GT(test::ToneLevel(wav.samples, 2, 0, left, 48000, 12000, 48000), 0.05);
    EXPECT_GT(test::ToneLevel(wav.samples, 2, 1, left + 100, 48000, 12000, 48000), 0.05);
    for (int other = 0; other < 3; ++other) {
      const double f = 500 + 200.0 * other;
      if (f != left) {
        EXPECT_LT(test::ToneLevel(wav.samples, 2, 0, f, 48000, 12000, 48000), 0.01) << f;
      }
    }
    std::filesystem::remove(wavPath);
  }
  g_trackListWnd = nullptr;
  FreeTitleSetRuns();
}

}  // namespace
}  // namespace tavik
