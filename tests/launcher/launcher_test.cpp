// SPDX-License-Identifier: GPL-3.0-or-later
// The start manager: its texts and timers, the choice it starts, and as a
// process the exact arguments a Tavik beside it receives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <fstream>

#include "launcher/launcher_dialog.h"
#include "support/test_support.h"
#include "tests/ui/qt_test_env.h"

namespace tavik {
namespace {

// Stands in for the starter the dialog is given, recording each choice in `started`. The lambda
// captures `this`, so each test declares the Recorder before the dialog, which keeps it alive as
// long as the dialog can call it.
struct Recorder {
  std::vector<StartChoice> started;
  TavikStarter starter() {
    return [this](StartChoice c) {
      started.push_back(c);
      // An empty string counts as a successful start. The test below with "no Tavik here" shows
      // that a non-empty one leaves started() false and becomes startError().
      return std::string();
    };
  }
};

// Assumes the dialog holds a QTextEdit whose object name is "helpText"; the result is used without
// a null check.
QString HelpOf(LauncherDialog& d) { return d.findChild<QTextEdit*>(QStringLiteral("helpText"))->toPlainText(); }

// Waits (bounded) until the help box holds `want`.
bool WaitForHelp(LauncherDialog& d, const QString& want) {
  // qWait keeps processing events, so the dialog's timers can fire during the 5 ms steps. After 3
  // s it returns false, and the caller's ASSERT fails instead of hanging.
  QDeadlineTimer deadline(3000);
  while (!deadline.hasExpired()) {
    if (HelpOf(d) == want) return true;
    QTest::qWait(5);
  }
  return false;
}

void Click(LauncherDialog& d, const char* name) {
  QWidget* w = d.findChild<QWidget*>(QString::fromLatin1(name));
  // A fatal assertion inside a helper returns only from Click, not from the calling test.
  ASSERT_NE(w, nullptr) << name;
  // A radio button answers on its indicator and text, at the left.
  const QPoint at = qobject_cast<QRadioButton*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
  // The texts and timers test relies on this: a click alone changes the choice at once, while the
  // help text waits for a timer.
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// The texts are compared exactly, so the leading and doubled spaces in the table below are part of
// what is checked.
TEST(LauncherDialog, ControlsCarryTheirTextsAndNormalIsChosen) {
  Recorder rec;
  LauncherDialog d(rec.starter());
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Aurilex Start Manager"));
  EXPECT_EQ(d.findChild<QGroupBox*>(QStringLiteral("startOptions"))->title(), QStringLiteral("Start options"));
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"normal", "  Normal"},
               {"safeMode", "  Safe  mode"},
               {"ring501", "  Use  Quorpool  5.01  MV"},
               {"systemRequire", "System require"},
               {"exit", "Exit"},
               {"start", "Start"}};
  for (const auto& t : texts) {
    auto* b = d.findChild<QAbstractButton*>(QString::fromLatin1(t.name));
    ASSERT_NE(b, nullptr) << t.name;
    EXPECT_EQ(b->text(), QString::fromLatin1(t.text)) << t.name;
  }
  EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("normal"))->isChecked());
  EXPECT_TRUE(d.findChild<QPushButton*>(QStringLiteral("start"))->isDefault());
  EXPECT_TRUE(d.findChild<QTextEdit*>(QStringLiteral("helpText"))->isReadOnly());
  EXPECT_EQ(d.choice(), StartChoice::Normal);
}

TEST(LauncherDialog, TextsFollowTheTimers) {
  Recorder rec;
  LauncherDialog d(rec.starter());
  d.show();
  // Nothing until timer 0 fires; then the Normal text, spaces intact.
  EXPECT_EQ(HelpOf(d), QString());
  // The empty check just above holds only because no events were processed between show() and that
  // check, so timer 0 had not yet fired.
  ASSERT_TRUE(WaitForHelp(d, LauncherHelpText(StartChoice::Normal)));
  EXPECT_TRUE(HelpOf(d).startsWith(QStringLiteral("Start Aurilex with full features.\n\nThis is the default mode.")));
  EXPECT_TRUE(HelpOf(d).contains(QStringLiteral("[Command Line] : Tavik\n")));

  Click(d, "systemRequire");
  EXPECT_EQ(HelpOf(d), LauncherHelpText(StartChoice::Normal));  // not before timer 1
  ASSERT_TRUE(WaitForHelp(d, SystemRequirementText()));
  EXPECT_TRUE(HelpOf(d).startsWith(QStringLiteral("Aurilex  system requirement\n\n  -> Linux")));
  // What this program needs on Linux, not the parts of another system.
  for (const char* foreign : {"Windows", "DirectX", "Internet Explorer"}) {
    EXPECT_FALSE(HelpOf(d).contains(QString::fromLatin1(foreign))) << foreign;
  }

  // A radio click replaces the requirements by that mode's text.
  Click(d, "safeMode");
  // The choice changes on the click itself; only the help text is delayed.
  EXPECT_EQ(d.choice(), StartChoice::SafeMode);
  ASSERT_TRUE(WaitForHelp(d, LauncherHelpText(StartChoice::SafeMode)));
  EXPECT_TRUE(HelpOf(d).contains(QStringLiteral(" 1. Disable OpenGL adapter.\n 2. Load Quorpool 5.01 mv")));
  EXPECT_TRUE(HelpOf(d).endsWith(QStringLiteral("[Command Line] : Tavik  -safemode\n\n")));

  Click(d, "ring501");
  ASSERT_TRUE(WaitForHelp(d, LauncherHelpText(StartChoice::Ring501)));
  EXPECT_TRUE(HelpOf(d).endsWith(QStringLiteral("Default is 6.01c for fast process.\n\n[Command Line] : Tavik  -fp501\n\n")));
  // Neither the radio buttons nor System require call the starter; only Start does.
  EXPECT_TRUE(rec.started.empty());
}

TEST(LauncherDialog, StartStartsTheChosenModeAndExitStartsNothing) {
  const struct {
    const char* radio;
    StartChoice want;
  } cases[] = {{"normal", StartChoice::Normal}, {"safeMode", StartChoice::SafeMode}, {"ring501", StartChoice::Ring501}};
  // Each case gets a fresh recorder and dialog, so `started` holds only that case's call.
  for (const auto& c : cases) {
    Recorder rec;
    LauncherDialog d(rec.starter());
    d.show();
    Click(d, c.radio);
    Click(d, "start");
    ASSERT_EQ(rec.started.size(), 1u) << c.radio;
    EXPECT_EQ(rec.started[0], c.want);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.started());
    EXPECT_FALSE(d.isVisible());
  }
  {
    Recorder rec;
    LauncherDialog d(rec.starter());
    d.show();
    Click(d, "safeMode");
    Click(d, "exit");
    // Exit after choosing Safe mode still calls nothing and rejects the dialog.
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  {
    Recorder rec;
    LauncherDialog d(rec.starter());
    d.show();
    d.close();  // the close box
    EXPECT_TRUE(rec.started.empty());
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  {
    // A starter that returns a message stands in for a failed start.
    LauncherDialog d([](StartChoice) { return std::string("no Tavik here"); });
    d.show();
    Click(d, "start");
    EXPECT_FALSE(d.started());
    EXPECT_EQ(d.startError(), "no Tavik here");
  }
}

// Normal passes no argument at all, not an empty one; the others pass exactly one each.
TEST(LauncherArguments, OneArgumentPerMode) {
  EXPECT_EQ(TavikArguments(StartChoice::Normal), std::vector<std::string>{});
  EXPECT_EQ(TavikArguments(StartChoice::SafeMode), std::vector<std::string>{"-safemode"});
  EXPECT_EQ(TavikArguments(StartChoice::Ring501), std::vector<std::string>{"-fp501"});
}

// The launcher as a process, in a folder whose name a shell would take
// apart, with a fake Tavik beside it that records its arguments.
class LauncherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // The semicolon, `$(...)` and quotes would be split or run by a shell. If the launcher built a
    // command line, a `pwned` file would appear, which the checks after the runs look for. The
    // driver is copied into this folder so that the Tavik it starts is looked for here.
    dir_ = tmp_.path() / "a folder; $(touch pwned) 'q'";
    std::filesystem::create_directories(dir_);
    const std::filesystem::path driver = std::filesystem::path(TAVIK_BINARY_DIR) / "tests" / "launcher_driver";
    ASSERT_TRUE(std::filesystem::exists(driver)) << driver;
    std::filesystem::copy_file(driver, dir_ / "launcher_driver");
    // The record lies in tmp_, outside the odd folder, so the single quotes in the fake script
    // hold around its path.
    record_ = tmp_.path() / "args";
  }
  void WriteFakeTavik() {
    std::ofstream f(dir_ / "Tavik");
    // The fake Tavik writes the argument count and each argument in brackets to a .tmp file, then
    // renames it, so WaitForRecord never reads a half-written record.
    f << "#!/bin/sh\n"
         "out='" << record_.string() << "'\n"
         "{ printf 'argc=%s\\n' \"$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"$out.tmp\"\n"
         "mv \"$out.tmp\" \"$out\"\n";
    f.close();
    // owner_all makes the script executable.
    std::filesystem::permissions(dir_ / "Tavik", std::filesystem::perms::owner_all);
  }
  // Runs the driver; returns its exit code, fills `err`.
  int Run(const char* mode, QString* err) {
    QProcess p;
    // The working directory is tmp_, where a `touch pwned` run by a shell would land.
    p.setWorkingDirectory(QString::fromStdString(tmp_.str()));
    p.start(QString::fromStdString((dir_ / "launcher_driver").string()), {QString::fromLatin1(mode)});
    if (!p.waitForFinished(30000)) {
      p.kill();
      p.waitForFinished();
      // -100 marks a timeout and -200 a crash, so neither can be taken for the launcher's own exit
      // code.
      return -100;
    }
    if (err) *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -200;
  }
  std::string WaitForRecord() {
    // The launcher may return before the started Tavik has written, so the record is polled for up
    // to 10 s. The fallback text makes a mismatch readable.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
      if (std::filesystem::exists(record_)) {
        std::ifstream in(record_);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
      QTest::qWait(20);
    }
    return "(nothing recorded)";
  }

  test::TempDir tmp_;
  std::filesystem::path dir_, record_;
};

TEST_F(LauncherProcess, StartsTavikBesideItWithTheModesArgument) {
  WriteFakeTavik();
  const struct {
    const char* mode;
    const char* record;
  } cases[] = {{"normal", "argc=0\n"}, {"safe", "argc=1\n[-safemode]\n"}, {"501", "argc=1\n[-fp501]\n"}};
  for (const auto& c : cases) {
    // The old record is removed first, so one case cannot pass on another case's file.
    std::filesystem::remove(record_);
    QString err;
    EXPECT_EQ(Run(c.mode, &err), 0) << c.mode << ": " << err.toStdString();
    EXPECT_EQ(WaitForRecord(), c.record) << c.mode;
  }
  EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));

  // "Exit" starts nothing.
  std::filesystem::remove(record_);
  EXPECT_EQ(Run("exit", nullptr), 0);
  // The 300 ms wait gives a wrongly started Tavik time to write before its absence is checked.
  QTest::qWait(300);
  EXPECT_FALSE(std::filesystem::exists(record_));
}

TEST_F(LauncherProcess, StartedThroughALinkElsewhereItStartsTheTavikBesideTheProgram) {
  // As installed: bin/tavik-launcher leads to lib/tavik/launcher.
  WriteFakeTavik();
  const auto bin = tmp_.path() / "bin";
  std::filesystem::create_directories(bin);
  // Only dir_ holds a Tavik, so this passes only if the launcher looks beside the link's target
  // rather than beside the link in bin.
  std::filesystem::create_symlink(dir_ / "launcher_driver", bin / "tavik-launcher");
  QProcess p;
  p.setWorkingDirectory(QString::fromStdString(tmp_.str()));
  p.start(QString::fromStdString((bin / "tavik-launcher").string()), {QStringLiteral("501")});
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(WaitForRecord(), "argc=1\n[-fp501]\n");
}

TEST_F(LauncherProcess, AMissingTavikIsReportedOnStderrWithAFailingStatus) {
  // No fake Tavik is written here: the driver must exit with 1 and name the path it tried on
  // stderr.
  QString err;
  EXPECT_EQ(Run("safe", &err), 1);
  EXPECT_TRUE(err.contains(QStringLiteral("Tavik was not started"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("/Tavik"))) << err.toStdString();
}

}  // namespace
}  // namespace tavik
