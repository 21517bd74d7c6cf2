// SPDX-License-Identifier: GPL-3.0-or-later
// The application shell: start switches, the single-instance guard (with the
// real program as the first instance), the agent window's arrangement of the
// three windows, the quit sequence, OpenUrl and the Qt message binding.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <thread>

#include "app/agent_window.h"
#include "ui/open_url.h"
#include "ui/quit.h"
#include "app/tavik_app.h"
#include "core/messages.h"
#include "core/state.h"
#include "ui/qt_dispatcher.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/window_factory.h"
#include "ui/skinned_window.h"

namespace tavik {
namespace {

// Tests the shell through Google Test in two ways: some checks run inside this process against the
// shared globals, and others start the built Tavik binary or the quit driver as a child process.
// Each child gets an offscreen Qt platform and its own XDG_RUNTIME_DIR, and the test reads back
// its output, exit code or lock file. A child may be ended with SIGKILL, so the state an uncleaned
// exit leaves behind is checked too. In-process cases depend on a running QApplication and on the
// test support helpers TempDir, Pump and RecordingWindow. OpenUrl is driven through injected
// UrlOpeners hooks, so each fallback is recorded without launching anything, and one last run uses
// a real shell script as the browser.
TEST(StartSwitch, OnlyTheExactWholeTailCounts) {
  struct Case {
    const char* tail;
    bool safe;
    bool ring501;
  };
  // Only the exact tails "-safemode" and "-fp501" select anything, and safe mode also turns on
  // ring 501. Case changes, both switches together, padding, a missing dash or extra digits all
  // give neither flag. For example, "-fp5011" starts with "-fp501" and still counts as nothing, so
  // the whole tail is compared.
  const Case cases[] = {
      {"-safemode", true, true},  {"-fp501", false, true},        {"", false, false},
      {"-SAFEMODE", false, false}, {"-FP501", false, false},      {"-safemode -fp501", false, false},
      {"-fp501 -safemode", false, false}, {" -safemode", false, false}, {"-safemode ", false, false},
      {"safemode", false, false}, {"-fp5011", false, false},
  };
  for (const Case& c : cases) {
    const StartMode m = ParseStartSwitch(c.tail);
    EXPECT_EQ(m.safeMode, c.safe) << '"' << c.tail << '"';
    EXPECT_EQ(m.useRing501, c.ring501) << '"' << c.tail << '"';
  }
  // CommandTail joins argv[1] to argv[argc-1] with single spaces and skips the program name, so
  // argc 1 gives an empty tail.
  char prog[] = "Tavik", a[] = "-safemode", b[] = "-fp501";
  char* both[] = {prog, a, b};
  EXPECT_EQ(CommandTail(3, both), "-safemode -fp501");
  EXPECT_EQ(CommandTail(2, both), "-safemode");
  EXPECT_EQ(CommandTail(1, both), "");
}

TEST(StartSwitch, StartupAppliesTheSwitchAndTheFolders) {
  test::TempDir runtime;
  // Set before Startup, and overwriting any inherited value, so the instance lock lands in the
  // temporary directory.
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  TavikApp app;
  ASSERT_TRUE(app.Startup("-safemode"));
  EXPECT_TRUE(g_safeMode);
  EXPECT_TRUE(g_useRing501);
  // g_appFolder follows the current directory, and g_outputFolder is that folder plus "/output/"
  // with its trailing slash.
  EXPECT_EQ(g_appFolder, QDir::currentPath().toStdString());
  EXPECT_EQ(g_outputFolder, g_appFolder + "/output/");
  // Every clip mark must be on chapter 1; an empty g_clips passes trivially.
  for (const ClipMark& c : g_clips) EXPECT_EQ(c.chapter, 1);
  // Releasing the lock lets the same object run Startup a second time below.
  app.ReleaseInstanceLock();
  // The trailing space makes the tail inexact, so both flags come back false, which shows that
  // Startup clears them rather than only setting them.
  ASSERT_TRUE(app.Startup("-fp501 "));
  EXPECT_FALSE(g_safeMode);
  EXPECT_FALSE(g_useRing501);
}

// The program itself compares the raw argument tail, before Qt takes its own
// options out: "-reverse -fp501" is two words and selects nothing.
TEST(StartSwitch, TheProgramComparesTheTailBeforeQtStripsItsOptions) {
  // TAVIK_BINARY_DIR comes from the build, so the test needs the built executable in place.
  const QString bin = QStringLiteral(TAVIK_BINARY_DIR "/bin");
  ASSERT_TRUE(QFileInfo(bin + QStringLiteral("/Tavik")).isExecutable());
  struct Case {
    QStringList args;
    const char* mode;  // the start line's text
  };
  // "-reverse" and "-style fusion" are Qt's own options. If they were stripped first, the tail
  // would be "-fp501" or "-safemode" and select a mode, so "start: normal" proves the raw tail is
  // compared.
  const Case cases[] = {
      {{QStringLiteral("-reverse"), QStringLiteral("-fp501")}, "start: normal"},
      {{QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("-safemode")}, "start: normal"},
      {{QStringLiteral("-fp501")}, "start: ring buffers in 5.01 locking mode"},
      {{QStringLiteral("-safemode")}, "start: safe mode, ring buffers in 5.01 locking mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    test::TempDir runtime;
    // owner_all gives mode 0700, the mode the XDG base directory rules ask of a runtime directory.
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    QProcess tavik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.str()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The child runs without a display, and LeakSanitizer reports are switched off in sanitizer
    // builds.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    tavik.setProcessEnvironment(env);
    tavik.setWorkingDirectory(bin);
    // Merged output lets the start line be found on either stdout or stderr.
    tavik.setProcessChannelMode(QProcess::MergedChannels);
    tavik.start(bin + QStringLiteral("/Tavik"), c.args);
    ASSERT_TRUE(tavik.waitForStarted(10000));
    QString out;
    // Each 50 ms read appends to out, and the wait ends only once "start: " is followed by a
    // newline, so a half-written line is never compared; the limit is 30 s.
    const bool seen = QTest::qWaitFor(
        [&] {
          tavik.waitForReadyRead(50);
          out += QString::fromLocal8Bit(tavik.readAll());
          return out.contains(QStringLiteral("start: ")) && out.indexOf(QLatin1Char('\n'), out.indexOf(QStringLiteral("start: "))) >= 0;
        },
        30000);
    ::kill(static_cast<pid_t>(tavik.processId()), SIGKILL);
    // The child is killed before the assertion, so a failed wait does not leave it running.
    tavik.waitForFinished(10000);
    ASSERT_TRUE(seen) << "no start line: " << out.toStdString();
    const qsizetype at = out.indexOf(QStringLiteral("start: "));
    // Takes the text from "start: " up to but not including the newline.
    const QString line = out.mid(at, out.indexOf(QLatin1Char('\n'), at) - at);
    EXPECT_EQ(line.toStdString(), c.mode);
  }
}

// Answers the second-instance message box as soon as it shows; records it.
struct NoticeWatcher {
  // Both stay empty if no message box ever shows.
  QString text, title;
  QTimer timer;
  // Polls every 20 ms for the active modal widget. Accepting the box lets Startup's blocking
  // dialog return, so the test does not hang on it.
  NoticeWatcher() {
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        text = box->text();
        title = box->windowTitle();
        box->accept();
      }
    });
    timer.start();
  }
};

TEST(InstanceGuard, SecondInstanceIsRefusedWhileTheFirstRunsAndAKilledOneLeavesNoBlock) {
  test::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  const QString bin = QStringLiteral(TAVIK_BINARY_DIR "/bin");
  ASSERT_TRUE(QFileInfo(bin + QStringLiteral("/Tavik")).isExecutable());
  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.str()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  first.setProcessEnvironment(env);
  first.setWorkingDirectory(bin);
  // The first instance's output goes straight to the test's own output.
  first.setProcessChannelMode(QProcess::ForwardedChannels);
  first.start(bin + QStringLiteral("/Tavik"), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  const QString lockPath = QString::fromStdString((runtime / "tavik.lock").string());
  // The second Startup below runs only once the first instance has created its lock file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(lockPath); }, 30000)) << "the first instance never locked";

  // The test process is pointed at the same runtime directory only now, and InstanceLockPath must
  // resolve to the child's lock file for the guard to see it.
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  ASSERT_EQ(TavikApp::InstanceLockPath(), lockPath);
  {
    // The watcher is built before the second instance so its timer is already running when the
    // refusal box appears, and the scope destroys both before the kill.
    NoticeWatcher notice;
    TavikApp second;
    EXPECT_FALSE(second.Startup(""));
    EXPECT_FALSE(second.HoldsInstanceLock());
    EXPECT_EQ(notice.text, QStringLiteral("A previous Tavik instance is active !"));
    EXPECT_EQ(notice.title, QStringLiteral("!!"));
  }
  // Refusing a second instance must not disturb the first.
  EXPECT_EQ(first.state(), QProcess::Running) << "the first instance is left alone";

  // Killed without a chance to clean up: its lock file stays, but does not block.
  ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
  ASSERT_TRUE(first.waitForFinished(10000));
  // The file survives SIGKILL, yet the next Startup succeeds, so the file existing does not by
  // itself block a new instance.
  EXPECT_TRUE(QFileInfo::exists(lockPath));
  TavikApp next;
  EXPECT_TRUE(next.Startup(""));
  EXPECT_TRUE(next.HoldsInstanceLock());
}

class AgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    // The windows built in these tests take their data from the source tree's data folder.
    g_appFolder = TAVIK_SOURCE_DIR "/data";
  }
  void TearDown() override {
    // Clearing all four skins keeps any skin from carrying over into the next test.
    g_commonSkin.reset();
    g_mainSkin.reset();
    g_listSkin.reset();
    g_guideSkin.reset();
  }
};

TEST_F(AgentTest, HidesItselfAndKeepsTheWindowsInTheirArrangementForASecond) {
  AgentWindow agent(DefaultWindowFactories(), AgentWindow::Options{false, false});
  agent.show();
  // show() registers the agent in g_agentWnd; the three windows it creates are registered in their
  // own globals and are already visible.
  EXPECT_EQ(g_agentWnd.load(), static_cast<Window*>(&agent));
  auto* list = agent.listWindow();
  auto* main = agent.mainWindow();
  auto* guide = agent.guideWindow();
  ASSERT_TRUE(list && main && guide);
  EXPECT_EQ(g_listWnd.load(), dynamic_cast<Window*>(list));
  EXPECT_EQ(g_mainWnd.load(), dynamic_cast<Window*>(main));
  EXPECT_EQ(g_guideWnd.load(), dynamic_cast<Window*>(guide));
  EXPECT_TRUE(list->isVisible() && main->isVisible() && guide->isVisible());

  // The agent hides itself at its first timer tick.
  test::Pump(100);
  EXPECT_FALSE(agent.isVisible()) << "hidden at the first tick";

  // The arrangement is derived from the list and main rectangles. For l = (0,0,300,400) and a main
  // width of 200, the list sits at (50,10), main at (100,100) and the guide at (300,100), directly
  // right of main.
  const QRect l = agent.listRect(), m = agent.mainRect();
  const QPoint listAt(l.left() + 50, l.top() + 10);
  const QPoint mainAt(l.left() + l.width() / 3, l.top() + l.height() / 4);
  const QPoint guideAt(l.left() + l.width() / 3 + m.width(), l.top() + l.height() / 4);
  main->move(mainAt + QPoint(123, 45));  // moved away: put back at the next tick
  test::Pump(300);
  EXPECT_EQ(list->pos(), listAt);
  EXPECT_EQ(main->pos(), mainAt);
  EXPECT_EQ(guide->pos(), guideAt);
  EXPECT_TRUE(agent.timersRunning());

  // 100 + 300 + 900 = 1300 ms have been pumped, past the 1024 ms stop, so the timers end and a
  // later move stays where it is put.
  test::Pump(900);  // past the 1024 ms stop
  EXPECT_FALSE(agent.timersRunning());
  main->move(mainAt + QPoint(10, 10));
  test::Pump(300);
  EXPECT_EQ(main->pos(), mainAt + QPoint(10, 10)) << "after the first second the user places the windows";
}

TEST_F(AgentTest, QuitStopsPlaybackTellsTheFloatWindowAndEndsAfter200Ms) {
  test::RecordingWindow mainWnd, floatWnd;
  g_mainWnd = &mainWnd;
  g_floatWnd = &floatWnd;
  QObject owner;
  // -1 means "not ended yet", since the expected exit code is 0.
  std::atomic<int> ended{-1};
  StartQuitSequence(&owner, [&](int code) { ended = code; });
  // Both messages are sent synchronously inside StartQuitSequence, before any event is pumped.
  const auto mainMessages = mainWnd.Messages();
  ASSERT_EQ(mainMessages.size(), 1u);
  EXPECT_EQ(mainMessages[0].msg, MSG_MAIN_COMMAND);
  EXPECT_EQ(mainMessages[0].lParam, kCmdStopPlayback);
  const auto floatMessages = floatWnd.Messages();
  ASSERT_EQ(floatMessages.size(), 1u);
  EXPECT_EQ(floatMessages[0].msg, MSG_FLOAT_STATE);
  EXPECT_EQ(floatMessages[0].wParam, 0u);
  // At 120 ms the end callback has not run; qWaitFor then allows up to 2 s for it.
  test::Pump(120);
  EXPECT_EQ(ended.load(), -1) << "not before 200 ms";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load() != -1; }, 2000));
  EXPECT_EQ(ended.load(), 0);
  // The globals are cleared so later tests never reach these stack windows after they are
  // destroyed.
  g_mainWnd = nullptr;
  g_floatWnd = nullptr;
}

TEST(QuitSequence, CloseThenYesEndsTheProgramWithCodeZeroAndFreesTheLock) {
  test::TempDir runtime;
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  QProcess driver;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime.str()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  driver.setProcessEnvironment(env);
  driver.setWorkingDirectory(QStringLiteral(TAVIK_BINARY_DIR "/bin"));
  // Stdout is kept separate so it can be compared exactly, while stderr appears only in the
  // failure message.
  driver.setProcessChannelMode(QProcess::SeparateChannels);
  driver.start(QStringLiteral(TAVIK_BINARY_DIR "/tests/quit_driver"), {});
  ASSERT_TRUE(driver.waitForStarted(10000));
  ASSERT_TRUE(driver.waitForFinished(30000));
  const QString out = QString::fromLocal8Bit(driver.readAllStandardOutput());
  EXPECT_EQ(out, QStringLiteral("clicked-close\nclicked-yes\n")) << driver.readAllStandardError().toStdString();
  EXPECT_EQ(driver.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(driver.exitCode(), 0);
  // Unlike the SIGKILL case above, a normal quit removes the lock file.
  EXPECT_FALSE(std::filesystem::exists(runtime / "tavik.lock")) << "the lock is given back";
}

// An address full of shell syntax: it must arrive as one argument.
const std::string kNastyAddress = "https://tavik.example.org/a b;c?x=$(touch PWNED)&y=`id`\"'|more";

TEST(OpenUrl, TriesDesktopThenXdgOpenThenBrowserWithTheAddressAsOneArgument) {
  struct Start {
    QString program;
    QStringList args;
  };
  struct Case {
    const char* name;
    bool desktop;
    bool xdgOpen;
    const char* browserEnv;
    bool startWorks;
    int expected;
    QString program;
    QStringList args;  // "@" stands for the address
  };
  // The rows show the order: the desktop opener wins and starts nothing, then xdg-open if found,
  // even when BROWSER is set, then BROWSER. BROWSER is a colon-separated list where entries not
  // found, like "nothere", are skipped. The address replaces %s as one argument, or is appended
  // when there is no %s. With no opener the result is kOpenUrlNoProgram with no start, and one
  // failed start gives kOpenUrlStartFailed.
  const Case cases[] = {
      {"desktop opener", true, true, "", true, kOpenUrlDone, {}, {}},
      {"xdg-open", false, true, "firefox", true, kOpenUrlDone, "/usr/bin/xdg-open", {"@"}},
      {"$BROWSER with %s", false, false, "nothere:firefox --new-window %s", true, kOpenUrlDone, "/usr/bin/firefox",
       {"--new-window", "@"}},
      {"$BROWSER without %s", false, false, "firefox", true, kOpenUrlDone, "/usr/bin/firefox", {"@"}},
      {"nothing to open with", false, false, "", true, kOpenUrlNoProgram, {}, {}},
      {"browser does not start", false, false, "firefox", false, kOpenUrlStartFailed, "/usr/bin/firefox", {"@"}},
  };
  const QString address = QString::fromStdString(kNastyAddress);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Start> starts;
    UrlOpeners o;
    o.desktop = [&](const QUrl&) { return c.desktop; };
    // Only xdg-open, when the row allows it, and firefox resolve; any other name is not found.
    o.findProgram = [&](const QString& name) -> QString {
      if (name == QLatin1String("xdg-open")) return c.xdgOpen ? QStringLiteral("/usr/bin/xdg-open") : QString();
      if (name == QLatin1String("firefox")) return QStringLiteral("/usr/bin/firefox");
      return {};
    };
    o.environment = [&](const char* var) { return QByteArray(var) == "BROWSER" ? QByteArray(c.browserEnv) : QByteArray(); };
    // Records every attempt and reports the row's start outcome.
    o.start = [&](const QString& program, const QStringList& args) {
      starts.push_back({program, args});
      return c.startWorks;
    };
    EXPECT_EQ(OpenUrl(kNastyAddress, 1, o), c.expected);
    if (c.program.isEmpty()) {
      EXPECT_TRUE(starts.empty());
      continue;
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].program, c.program);
    QStringList expectedArgs = c.args;
    // Swapping "@" for the whole address means the argument list must hold it unsplit.
    for (QString& a : expectedArgs)
      if (a == QLatin1String("@")) a = address;
    EXPECT_EQ(starts[0].args, expectedArgs);
  }
}

TEST(OpenUrl, RealBrowserGetsTheAddressVerbatimAndNothingRuns) {
  test::TempDir dir;
  const auto script = dir / "browser.sh";
  const auto out = dir / "args.txt";
  // The script writes the argument count, then each argument on its own line, into a .tmp file and
  // moves it into place, so args.txt appears only when complete, which the wait below relies on.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out.string()
                        << ".tmp' && mv '" << out.string() << ".tmp' '" << out.string() << "'\n";
  // owner_all includes the execute bit the script needs.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  UrlOpeners o = UrlOpeners::System();
  // With the desktop opener off and xdg-open hidden, BROWSER holding the script path is the route
  // taken, using the real process start.
  o.desktop = [](const QUrl&) { return false; };
  o.findProgram = [&](const QString& name) {
    return name == QLatin1String("xdg-open") ? QString() : QStandardPaths::findExecutable(name);
  };
  o.environment = [&](const char* var) {
    return QByteArray(var) == "BROWSER" ? QByteArray(script.string().c_str()) : QByteArray();
  };
  const QString cwd = QDir::currentPath();
  // In the temporary directory, any "touch PWNED" that ran would leave its file where the last
  // check looks.
  QDir::setCurrent(QString::fromStdString(dir.str()));
  const int result = OpenUrl(kNastyAddress, 1, o);
  EXPECT_EQ(result, kOpenUrlDone);
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, 10000));
  QDir::setCurrent(cwd);
  const auto bytes = test::ReadFileBytes(out);
  // "1\n" followed by the address means exactly one argument, unchanged.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "1\n" + kNastyAddress + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "PWNED"));
}

// A message sent from a worker runs on the GUI thread while the worker waits.
class ThreadRecordingWindow : public Window {
 public:
  // Records which thread ran the handler and returns wParam + 1, so the result shows the message
  // reached it.
  MsgResult HandleMessage(uint32_t, WParam wParam, LParam) override {
    thread = QThread::currentThread();
    return static_cast<MsgResult>(wParam) + 1;
  }
  QThread* thread = nullptr;
};

TEST(QtDispatcher, WorkerSendRunsOnTheGuiThreadAndReturnsTheResult) {
  ThreadRecordingWindow wnd;
  wnd.SetDispatcher(GuiDispatcher());
  EXPECT_EQ(SendMsg(&wnd, MSG_PROGRESS, 1, 0), 2);  // same thread: direct
  std::atomic<MsgResult> result{0};
  std::atomic<bool> done{false};
  // The worker's SendMsg waits for the GUI thread, and qWaitFor keeps the GUI event loop running
  // so the message can be handled.
  std::thread worker([&] {
    result = SendMsg(&wnd, MSG_PROGRESS, 41, 0);
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
  worker.join();
  EXPECT_EQ(result.load(), 42);
  // The handler ran on the application's thread, not on the worker.
  EXPECT_EQ(wnd.thread, QApplication::instance()->thread());
}

}  // namespace
}  // namespace tavik
