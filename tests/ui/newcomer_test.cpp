// SPDX-License-Identifier: GPL-3.0-or-later
// What a newcomer meets first: where the files go by default, the output
// folder refused with a reason, the drive dialog with nothing to list, and
// "Add image ..." taking a DVD folder as a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPushButton>
#include <QMessageBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/instance_beacon.h"
#include "ui/output_folder.h"
#include "app/tavik_app.h"
#include "core/state.h"
#include "disc/drives.h"
#include "platform/cd_access.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/controls/balloon_tip.h"
#include "ui/controls/folder_browser.h"
#include "ui/controls/image_combo_box.h"
#include "ui/disc_image_chooser.h"
#include "ui/drive_dialog_impl.h"
#include "ui/guide_window.h"
#include "ui/list_window.h"
#include "ui/output_dialog.h"
#include "ui/target_format_dialog.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Saves the variable's current value, if it has one, before overwriting it. The last argument of
  // setenv, 1, makes it replace an existing value. Only the pointer to the name is kept, so the
  // name must outlive the object; every caller here passes a string literal.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // Puts back the saved value. A variable that did not exist before is removed again rather than
  // left set to an empty string.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty when the variable was unset at construction, which is not the same as set to "".
  std::optional<std::string> old_;
};

// Makes the parent folders first, because std::ofstream does not create folders. The temporary
// stream closes at the end of the statement, so the text is on disk before the caller reads it.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// ---- the default output folder ----

struct DefaultCase {
  // Label passed to SCOPED_TRACE so a failing row names itself.
  const char* name;
  const char* appFolder;  // "~" stands for the home folder
  const char* xdgAnswer;  // what xdg-user-dir prints; "~" the home folder
  const char* userDirs;   // user-dirs.dirs line, or nullptr for none
  const char* expected;   // "~" the home folder
};

// Replaces only a leading tilde, tested with rfind('~', 0) == 0. With home "/tmp/h",
// "~/Music/Tavik/" becomes "/tmp/h/Music/Tavik/" and "~" becomes "/tmp/h". "/srv/Musik", "" and
// "relative" come back unchanged.
std::string Home(const std::string& home, const char* text) {
  std::string s = text;
  if (s.rfind('~', 0) == 0) s = home + s.substr(1);
  return s;
}

// By the table, an app folder ending in share/tavik yields the music folder plus "Tavik/". Any
// other folder yields itself plus "output/", even a folder named just "share". A trailing slash on
// the app folder does not double the separator.
TEST(DefaultOutputFolder, InstalledCopiesFileIntoTheMusicFolderAndBuildTreesKeepOutput) {
  const DefaultCase cases[] = {
      {"installed, xdg-user-dir names a folder", "/usr/share/tavik", "/srv/Musik", nullptr, "/srv/Musik/Tavik/"},
      {"installed under ~/.local, no music folder set", "~/.local/share/tavik", "~", nullptr, "~/Music/Tavik/"},
      {"installed, xdg-user-dir missing, user-dirs set", "/opt/t/share/tavik/", "", "XDG_MUSIC_DIR=\"$HOME/Tunes\"",
       "~/Tunes/Tavik/"},
      {"installed, xdg-user-dir prints nothing useful", "/usr/local/share/tavik", "relative", nullptr,
       "~/Music/Tavik/"},
      {"build tree", "/work/build/release/bin", "/srv/Musik", nullptr, "/work/build/release/bin/output/"},
      {"build tree with a trailing slash", "/work/bin/", "/srv/Musik", nullptr, "/work/bin/output/"},
      {"a folder called share itself is no install", "/data/share", "/srv/Musik", nullptr, "/data/share/output/"},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own home and config folders, and both environment guards end with the
    // iteration. No user-dirs.dirs file or variable carries over to the next row.
    test::TempDir home;
    test::TempDir config;
    ScopedEnv homeEnv("HOME", home.str());
    ScopedEnv configEnv("XDG_CONFIG_HOME", config.str());
    // Written only for the row that names one. Its $HOME expands to the temporary home, which
    // gives "~/Tunes/Tavik/".
    if (c.userDirs != nullptr) WriteFile(config / "user-dirs.dirs", std::string(c.userDirs) + "\n");
    // Computed once per row. The lambda captures it by reference and returns it in place of
    // running xdg-user-dir.
    const QString answer = QString::fromStdString(Home(home.str(), c.xdgAnswer));
    const std::string folder = DefaultOutputFolder(Home(home.str(), c.appFolder), [&] { return answer; });
    EXPECT_EQ(folder, Home(home.str(), c.expected));
  }
}

TEST(DefaultOutputFolder, AsksTheRealXdgUserDir) {
  // Depends on the installed tool, so the test is skipped or failed without it rather than
  // reporting a wrong folder.
  if (!test::HaveTool("xdg-user-dir")) TAVIK_SKIP_OR_FAIL("xdg-user-dir (xdg-user-dirs) is not installed");
  test::TempDir home;
  test::TempDir config;
  ScopedEnv homeEnv("HOME", home.str());
  ScopedEnv configEnv("XDG_CONFIG_HOME", config.str());
  // No music folder set: xdg-user-dir answers with the home folder.
  EXPECT_EQ(MusicFolder().toStdString(), home.str() + "/Music");
  // MusicFolder is called again after the file changes and must report the new folder. Its result
  // therefore reflects the config present at each call.
  WriteFile(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Klang\"\n");
  EXPECT_EQ(MusicFolder().toStdString(), home.str() + "/Klang");
  // No query is passed here, so the real xdg-user-dir answer flows into the installed-copy rule.
  EXPECT_EQ(DefaultOutputFolder("/usr/share/tavik"), home.str() + "/Klang/Tavik/");
}

// ---- the output folder check ----

TEST(OutputFolderCheck, RefusesWhatCannotBeUsedAndMakesWhatIsMissing) {
  test::TempDir dir;
  WriteFile(dir / "a file", "x");
  fs::create_directories(dir / "locked");
  // Read and execute only, so a non-root owner cannot create or write anything inside.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string folder;
    const char* reasonHas;  // nullptr: accepted
    bool skipAsRoot = false;
  };
  // Each expected reason is matched as a case-insensitive substring. "new/nested" is two missing
  // levels and must be made whole. The trailing-slash row must also be accepted and made.
  const Case cases[] = {
      {"/proc/nonexistent/xyz", "cannot be made"},
      {(dir / "a file").string(), "is a file"},
      {(dir / "a file" / "below").string(), "cannot be made"},
      {"relative/music", "not a full path"},
      {"   ", "enter an output folder"},
      {(dir / "locked").string(), "cannot be written", true},
      {(dir / "new" / "nested").string(), nullptr},
      {(dir / "with slash").string() + "/", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Root can write into the locked folder, so that row would have nothing to refuse.
    if (c.skipAsRoot && geteuid() == 0) continue;  // root writes anywhere: no such folder to try
    // An empty string means accepted; any text is the reason shown to the user.
    const QString reason = PrepareOutputFolderForUse(QString::fromStdString(c.folder));
    if (c.reasonHas == nullptr) {
      EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
      EXPECT_TRUE(fs::is_directory(c.folder)) << "made";
    } else {
      EXPECT_TRUE(reason.contains(QString::fromLatin1(c.reasonHas), Qt::CaseInsensitive)) << reason.toStdString();
    }
  }
  // Gives the owner full rights on the locked folder again before dir goes out of scope.
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

class OutputDialogTest : public ::testing::Test {
 protected:
  // Shared state is reset before g_outputFolder is set, so the dialog shows this test's folder.
  // XDG_CONFIG_HOME points saves into the temporary config. openFolder records paths instead of
  // launching a file manager. The wait makes sure the edit shows the stored folder before any test
  // changes it.
  void SetUp() override {
    ResetSharedState();
    g_outputFolder = (dir / "before").string() + "/";
    config_.emplace("XDG_CONFIG_HOME", config.str());
    dialog.openFolder = [this](const std::string& f) { opened.push_back(f); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.pathEdit()->text() == QString::fromStdString(g_outputFolder); }));
  }
  void TearDown() override { ResetSharedState(); }
  // Looks the button up by object name, "ok" or "go".
  QPushButton* Button(const char* name) { return dialog.findChild<QPushButton*>(QString::fromLatin1(name)); }
  // True once the settings file exists under the temporary config folder.
  bool Saved() const { return fs::exists(config / "tavik/tavik.conf"); }

  test::TempDir dir;
  test::TempDir config;
  // Optional so the guard can be built in SetUp, after config exists. Members are destroyed in
  // reverse order, so the dialog goes first and the variable is restored afterwards.
  std::optional<ScopedEnv> config_;
  std::vector<std::string> opened;
  OutputDialog dialog;
};

TEST_F(OutputDialogTest, AFolderThatCannotBeMadeKeepsTheDialogOpenWithTheReason) {
  const std::string before = g_outputFolder;
  // Both buttons must refuse the same folder the same way. Each must leave the stored folder, the
  // settings file and the opened list untouched.
  for (const char* button : {"ok", "go"}) {
    SCOPED_TRACE(button);
    dialog.pathEdit()->setText(QStringLiteral("/proc/nonexistent/xyz"));
    Button(button)->click();
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    EXPECT_TRUE(dialog.problemLabel()->isVisible());
    EXPECT_TRUE(dialog.problemLabel()->text().contains(QStringLiteral("/proc/nonexistent/xyz")));
    EXPECT_EQ(g_outputFolder, before) << "nothing stored";
    EXPECT_FALSE(Saved()) << "nothing saved";
    EXPECT_TRUE(opened.empty()) << "no file manager for a refused folder";
  }
  // Typing again clears the reason; a usable folder is made, stored and saved.
  QTest::keyClicks(dialog.pathEdit(), QStringLiteral("x"));
  // Any edit clears the shown reason.
  EXPECT_TRUE(dialog.problemLabel()->text().isEmpty());
  const fs::path good = dir / "Music" / "Tavik";
  dialog.pathEdit()->setText(QString::fromStdString(good.string()));
  // "go" accepts, closes the dialog and opens the folder once. The stored and opened paths carry a
  // trailing slash that the typed path lacked.
  Button("go")->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(g_outputFolder, good.string() + "/");
  EXPECT_TRUE(fs::is_directory(good));
  EXPECT_TRUE(Saved());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], good.string() + "/");
}

TEST(FolderPicker, CaptionSaysOutputFolderForEveryFormat) {
  // The folder picker's caption must not name one format.
  const QString title = QString::fromLatin1(FolderBrowser::kDefaultTitle);
  EXPECT_TRUE(title.contains(QStringLiteral("output folder")));
  EXPECT_FALSE(title.contains(QStringLiteral("MP3")));
}

// ---- the drive dialog with nothing to list ----

// A machine without optical drives, images or DVD folders.
class NoDrives : public CdAccess {
 public:
  // Lists only the sources that exist on disk. With an empty g_discSources the list is empty, as
  // on a machine with nothing to rip.
  std::vector<std::string> GetCDList(const std::vector<std::string>& sources) override {
    std::vector<std::string> listed;
    for (const std::string& s : sources) {
      if (fs::exists(s)) listed.push_back(s);
    }
    return listed;
  }
  // Every read below fails with kCdError, so nothing can be ripped from a handle.
  CdHandle GetCDHandle(const std::string&) override { return 0; }
  int ModifyCDParms(CdHandle, int, int) override { return kCdOk; }
  int ReadTOC(CdHandle, CdToc&) override { return kCdError; }
  int ReadCDAudioLBA(CdHandle, CdReadBlock&) override { return kCdError; }
  int ReadCDAudioLBAEx(CdHandle, CdReadBlock&, CdReadBlock&) override { return kCdError; }
  void CloseCDHandle(CdHandle) override {}
};

// A DVD-Video folder's shape: the folder, VIDEO_TS, VIDEO_TS.IFO.
fs::path MakeDvdShape(const fs::path& parent, const std::string& name) {
  const fs::path disc = parent / name;
  // WriteFile makes both the disc folder and VIDEO_TS. The file holds a short marker text.
  WriteFile(disc / "VIDEO_TS" / "VIDEO_TS.IFO", "DVDVIDEO-VMG");
  return disc;
}

class DriveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    // Emptied so sources left by another test cannot fill the list.
    g_discSources.clear();
    // Installs the fake layer and keeps the previous one. TearDown puts it back before layer_ is
    // destroyed.
    previous_ = SetCdAccess(&layer_);
  }
  void TearDown() override {
    SetCdAccess(previous_);
    g_discSources.clear();
    ResetSharedState();
  }
  NoDrives layer_;
  CdAccess* previous_ = nullptr;
};

TEST_F(DriveDialogTest, NothingToListSaysHowToGoOnAndEnterAddsAnImage) {
  test::TempDir dir;
  const fs::path dvd = MakeDvdShape(dir.path(), "Holiday");
  DriveDialog dialog;
  int asked = 0;
  // Stands in for the file dialog. It counts calls and always returns the DVD folder.
  dialog.chooseImage = [&](QWidget*) {
    ++asked;
    return QString::fromStdString(dvd.string());
  };
  dialog.show();
  // The dialog must be active for the Return key below to reach it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.combo()->count(), 0);
  QLabel* notice = dialog.emptyNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), QString::fromUtf8("No disc found \u2014 insert one, or Add image\u2026"));
  // The whole text fits: nothing is cut off at the right.
  EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->width());

  // Enter in the empty dialog runs "Add image ...": the DVD folder is listed
  // and selected, the notice goes and OK is the default again.
  QTest::keyClick(&dialog, Qt::Key_Return);
  // Return went to "Add image ..." exactly once, since with nothing listed that button is the
  // default.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(dialog.combo()->count(), 1);
  EXPECT_EQ(dialog.combo()->currentIndex(), 0);
  EXPECT_FALSE(notice->isVisible());
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("ok"))->isDefault());
  EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("add_image"))->isDefault());
}

TEST_F(DriveDialogTest, ADiscListedShowsNoNotice) {
  test::TempDir dir;
  // Set before the dialog is built. The folder exists, so NoDrives lists it.
  g_discSources = {MakeDvdShape(dir.path(), "Film").string()};
  DriveDialog dialog;
  dialog.show();
  EXPECT_EQ(dialog.combo()->count(), 1);
  EXPECT_FALSE(dialog.emptyNotice()->isVisible());
  EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("ok"))->isDefault());
}

// ---- "Add image ...": the chooser ----

TEST(DiscImageChooser, StartsAtHomeAndTakesADvdFolderAsAFolder) {
  test::TempDir home;
  ScopedEnv homeEnv("HOME", home.str());
  const fs::path disc = MakeDvdShape(home.path(), "Concert");
  fs::create_directories(home / "Plain");
  WriteFile(home / "Lower" / "video_ts" / "video_ts.ifo", "x");  // names in lower case
  WriteFile(home / "album.cue", "FILE \"album.bin\" BINARY\n");
  {
    DiscImageChooser chooser;
    // canonicalPath resolves symlinks, so two spellings of the same temporary home compare equal.
    EXPECT_EQ(QDir(chooser.directory()).canonicalPath(), QDir(QString::fromStdString(home.str())).canonicalPath());
  }
  struct Case {
    fs::path selected;
    bool taken;
    fs::path chosen;
  };
  const Case cases[] = {
      {disc, true, disc},                                           // the folder holding VIDEO_TS
      {disc / "VIDEO_TS", true, disc / "VIDEO_TS"},                 // VIDEO_TS itself
      {home / "Lower", true, home / "Lower"},                       // lower-case names
      {disc / "VIDEO_TS" / "VIDEO_TS.IFO", true, disc / "VIDEO_TS" / "VIDEO_TS.IFO"},  // the file, as before
      {home / "album.cue", true, home / "album.cue"},               // an image file
      {home / "Plain", false, {}},                                  // any other folder: opened, not taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected.string());
    // Each chooser starts in the selection's parent, so selectFile finds the entry there.
    DiscImageChooser chooser(nullptr, QString::fromStdString(c.selected.parent_path().string()));
    chooser.show();
    chooser.selectFile(QString::fromStdString(c.selected.string()));
    chooser.accept();
    // Plain has no VIDEO_TS, so accept() only opens it: the result is not Accepted and chosen()
    // stays empty.
    EXPECT_EQ(chooser.result() == QDialog::Accepted, c.taken);
    EXPECT_EQ(chooser.chosen().toStdString(), c.chosen.string());
    if (!c.taken) {
      // For the refused folder, the chooser has changed into it.
      EXPECT_EQ(QDir(chooser.directory()).canonicalPath().toStdString(), fs::canonical(c.selected).string())
          << "the folder was opened";
    }
  }
  // A .cue file and a path that does not exist are both refused as DVD folders.
  EXPECT_FALSE(IsDvdFolderChoice(QString::fromStdString((home / "album.cue").string())));
  EXPECT_FALSE(IsDvdFolderChoice(QString::fromStdString((home / "nowhere").string())));
}


// ---- balloons ----

// Collects Qt's warnings while it lives.
class WarningLog {
 public:
  // The list is cleared first because it is static and outlives each log. The handler lambda
  // captures nothing, so it can convert to the plain QtMessageHandler function pointer. That is
  // why it reaches the list through the static lines().
  WarningLog() {
    lines().clear();
    old_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      // Debug and info messages are ignored; warnings and worse are kept.
      if (type != QtDebugMsg && type != QtInfoMsg) lines().push_back(text);
    });
  }
  // Reinstalls whatever handler was active before this log.
  ~WarningLog() { qInstallMessageHandler(old_); }
  static QStringList& lines() {
    static QStringList l;
    return l;
  }

 private:
  // Handler active before this log, restored by the destructor.
  QtMessageHandler old_;
};

TEST(BalloonTip, ToolsAreAddedWithoutWarningsShowOverTheirControlAndGoWithIt) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QPushButton(QStringLiteral("first"), &window);
  auto* second = new QPushButton(QStringLiteral("second"), &window);
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* tip = new BalloonTip;
  {
    // Only Create and AddTool run under the log, so warnings from showing the balloon later are
    // not counted.
    WarningLog log;
    tip->Create(&window);
    tip->AddTool(first, QStringLiteral("old text"));
    // A second AddTool on the same control replaces its text, which leaves two tools, not three.
    tip->AddTool(first, QStringLiteral("Save this folder"));  // replaces
    tip->AddTool(second, QStringLiteral("Second's text"));
    EXPECT_TRUE(WarningLog::lines().isEmpty()) << WarningLog::lines().join(QLatin1Char('\n')).toStdString();
  }
  EXPECT_EQ(tip->ToolCount(), 2);
  // A short delay keeps the wait for the balloon brief.
  tip->showDelay = 40;
  // The mouse stops over the first control: its balloon, with its tip at the cursor.
  QTest::mouseMove(first, first->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible(); }, 3000)) << "no balloon over the control";
  EXPECT_EQ(tip->text(), QStringLiteral("Save this folder"));
  // The balloon's point sits exactly at the cursor's global position, the centre of the control.
  EXPECT_EQ(tip->anchor(), first->mapToGlobal(first->rect().center()));
  EXPECT_TRUE(tip->actionLabel().isEmpty() || tip->ActionRect().isEmpty()) << "tool balloons carry no link";
  // Over the second one: its own text.
  QTest::mouseMove(second, second->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tip->isVisible() && tip->text() == QStringLiteral("Second's text"); }, 3000));
  // A control that goes takes its tool with it (the watch was connected).
  delete second;
  EXPECT_EQ(tip->ToolCount(), 1);
  EXPECT_TRUE(tip->HasTool(first));
}

class JobEndNoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    // Set before the ListWindow is built. TearDown destroys the list before clearing the pointer.
    g_mainWnd = &mainWnd;
    list = std::make_unique<ListWindow>();
    // Records opened folders instead of starting a file manager.
    list->openFolder = [this](const std::string& f) { opened.push_back(f); };
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }
  void TearDown() override {
    list.reset();
    g_mainWnd = nullptr;
    ResetSharedState();
  }
  test::RecordingWindow mainWnd;
  std::unique_ptr<ListWindow> list;
  std::vector<std::string> opened;
};

TEST_F(JobEndNoteTest, SaysWhereTheFilesWentOpensTheFolderAndHidesItself) {
  list->ShowJobEndNote(QStringLiteral("2 files complete"), "/home/me/Music/Tavik/");
  BalloonTip* tip = list->noteBalloon();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(tip->isVisible());
  EXPECT_EQ(list->noteText(), QStringLiteral("2 files complete"));
  EXPECT_TRUE(tip->text().contains(QStringLiteral("The files are in /home/me/Music/Tavik/")));
  EXPECT_EQ(tip->actionLabel(), QStringLiteral("Open folder (Ctrl+Shift+O)"));
  // A job-end note hides by itself on a timer.
  EXPECT_TRUE(tip->hideTimerActive()) << "the balloon does not stay forever";
  // The link lies inside the balloon's outline, under the text.
  const QRect link = tip->ActionRect();
  ASSERT_FALSE(link.isEmpty());
  EXPECT_TRUE(tip->rect().contains(link));
  EXPECT_TRUE(tip->Shape().contains(QPointF(link.center())));
  // Clicking the link both hides the balloon and opens the note's folder.
  QTest::mouseClick(tip, Qt::LeftButton, {}, link.center());
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(opened, std::vector<std::string>{"/home/me/Music/Tavik/"});

  // A click elsewhere on the balloon only hides it.
  list->ShowJobEndNote(QStringLiteral("1 file complete"), "/srv/out/");
  // A point near the top-left corner, away from the link under the text. It hides the balloon
  // without opening anything.
  QTest::mouseClick(tip, Qt::LeftButton, {}, QPoint(14, 12));
  EXPECT_FALSE(tip->isVisible());
  EXPECT_EQ(opened.size(), 1u);

  // Left alone, it goes by itself.
  list->ShowJobEndNote(QStringLiteral("1 file complete"), "/srv/out/");
  // Shortens the hide timer so the test need not wait the full time.
  tip->HideAfter(50);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tip->isVisible(); }, 3000));

  // The keyboard's way: Ctrl+Shift+O opens the balloon's folder and hides
  // it; with no balloon shown, the output folder.
  list->ShowJobEndNote(QStringLiteral("1 file complete"), "/srv/out/");
  ASSERT_TRUE(tip->isVisible());
  // With a note shown, the shortcut opens the note's folder, "/srv/out/", and hides it.
  QTest::keyClick(list.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(tip->isVisible());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened.back(), "/srv/out/");
  g_outputFolder = "/home/me/Music/Tavik/";
  // No balloon is shown now, so the shortcut falls back to g_outputFolder.
  QTest::keyClick(list.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened.back(), "/home/me/Music/Tavik/");

  // A plain note (the disc's rows) has no link and stays until a click.
  list->ShowNote(QStringLiteral("The disc has 40 tracks; Tavik rips at most 32 at a time."));
  EXPECT_TRUE(tip->isVisible());
  EXPECT_TRUE(tip->ActionRect().isEmpty());
  EXPECT_FALSE(tip->hideTimerActive());
  EXPECT_FALSE(tip->text().contains(QStringLiteral("files are in")));
}

// ---- what else the user is told ----

TEST(SafeMode, TheGuideSaysItIsOnAndOnlyThen) {
  ResetSharedState();
  // Points at the source tree's data folder so the guide has its pages to load.
  g_appFolder = TAVIK_SOURCE_DIR "/data";
  for (const bool safe : {false, true}) {
    SCOPED_TRACE(safe ? "safe mode" : "normal");
    g_safeMode = safe;
    GuideWindow guide;
    guide.show();
    auto* notice = guide.findChild<QLabel*>(QStringLiteral("safe_mode_notice"));
    // The notice widget exists only in safe mode, not merely hidden in normal mode.
    EXPECT_EQ(notice != nullptr, safe);
    if (notice != nullptr) {
      EXPECT_TRUE(notice->isVisible());
      EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Safe mode")));
      // The page moves down: the notice covers none of it.
      EXPECT_FALSE(notice->geometry().intersects(guide.browser()->geometry()));
      // The label is at least as tall as its wrapped text needs at its current width.
      EXPECT_GE(notice->height(), notice->heightForWidth(notice->width())) << "the text is not cut";
    }
  }
  ResetSharedState();
}

TEST(SecondStart, BringsTheFirstInstancesWindowsToTheFrontThroughTheSocketBesideTheLock) {
  test::TempDir runtime;
  // Owner-only rights on the runtime folder, 0700.
  fs::permissions(runtime.path(), fs::perms::owner_all);
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.str());
  // The socket sits beside the lock file, in XDG_RUNTIME_DIR, as tavik.sock.
  EXPECT_EQ(InstanceSocketPath(TavikApp::InstanceLockPath()).toStdString(), (runtime / "tavik.sock").string());
  // Nobody listens yet: a knock says so and does not hang.
  EXPECT_FALSE(InstanceBeacon::Knock(InstanceSocketPath(TavikApp::InstanceLockPath()), 200));

  // Kept and restored at the end, as the two app objects use the shared app folder.
  const std::string appFolder = g_appFolder;
  TavikApp first;
  ASSERT_TRUE(first.Startup(""));
  ASSERT_NE(first.beacon(), nullptr);
  EXPECT_TRUE(fs::exists(runtime / "tavik.sock"));
  // The first instance's window lies buried (minimised).
  QWidget window;
  window.setWindowTitle(QStringLiteral("first instance"));
  window.show();
  // Minimised so the test can see the knock bring it back.
  window.showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMinimized(); }));

  QString notice;
  QTimer answer;
  answer.setInterval(20);
  QElapsedTimer waited;
  waited.start();
  // second.Startup blocks in the message box's modal loop, so this timer fires from inside that
  // loop. It holds the box open until the first instance has counted a knock, or 5 s have passed.
  // Then it takes the text and accepts the box.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      // The knock is answered while the notice shows (given 5 s).
      if (first.beacon()->knocks() == 0 && waited.elapsed() < 5000) return;
      notice = box->text();
      box->accept();
    }
  });
  answer.start();
  {
    // The second app lives only in this block, so it is gone before the timer stops and the checks
    // run.
    TavikApp second;
    EXPECT_FALSE(second.Startup(""));
    // The refused start does not take the lock.
    EXPECT_FALSE(second.HoldsInstanceLock());
  }
  answer.stop();
  EXPECT_EQ(notice, QStringLiteral("A previous Tavik instance is active !"));
  EXPECT_EQ(first.beacon()->knocks(), 1);
  EXPECT_FALSE(window.isMinimized()) << "the first instance's window came back";
  // Other bytes on the socket are no knock.
  {
    QLocalSocket stranger;
    stranger.connectToServer(InstanceSocketPath(TavikApp::InstanceLockPath()));
    ASSERT_TRUE(stranger.waitForConnected(1000));
    // Bytes other than a knock must not raise the count.
    stranger.write("hello\n");
    stranger.flush();
    // Lets the first instance's event loop read the stray bytes before the count is checked.
    test::Pump(200);
  }
  EXPECT_EQ(first.beacon()->knocks(), 1);
  // Releasing the lock also drops the beacon.
  first.ReleaseInstanceLock();
  EXPECT_EQ(first.beacon(), nullptr);
  g_appFolder = appFolder;
}

// ---- texts and looks ----

TEST(TagDialog, FieldsAreTallEnoughForTheirFontAndDoNotOverlap) {
  ResetSharedState();
  TargetFormatDialog dialog;
  dialog.show();
  std::vector<QRect> rows;
  for (const char* name : {"title", "artist", "album", "track", "year"}) {
    SCOPED_TRACE(name);
    auto* e = dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(e, nullptr);
    // "Song", "(My Name)": ascent and descent inside the frame.
    EXPECT_GE(e->height(), e->sizeHint().height());
    // Six pixels of room beyond the font's line height, so ascenders and descenders stay inside
    // the frame.
    EXPECT_GE(e->height(), e->fontMetrics().height() + 6);
    rows.push_back(e->geometry());
  }
  // Only neighbouring rows are compared, in the order the fields were listed.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(rows[i - 1].intersects(rows[i])) << "row " << i;
  ResetSharedState();
}

}  // namespace
}  // namespace tavik
