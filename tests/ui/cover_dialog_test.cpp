// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture in the program: chosen in the tag dialog (by mouse and
// by keyboard, the file dialog's answer given by the test), refused when it
// is no picture, cleared; and the sample CD ripped from the windows into
// "Artist/Album/01 - Title.flac" with its tags, a looked-up cover and
// ReplayGain, without a key pressed in the tag dialog.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/messages.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/drives.h"
#include "encode/cover_test_pictures.h"
#include "online/musicbrainz_replies.h"
#include "pipeline/cd_job.h"
#include "pipeline/item_names.h"
#include "platform/system.h"
#include "modal_dialog.h"
#include "qt_test_env.h"
#include "support/local_http_server.h"
#include "support/test_support.h"
#include "ui/cd_lookup.h"
#include "ui/drive_dialog.h"
#include "ui/drive_dialog_impl.h"
#include "ui/list_ops.h"
#include "ui/list_window.h"
#include "ui/target_format_dialog.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::OnModal;

std::string SystemPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

class CoverWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(JobThreadAlive());
    ResetSharedState();
    g_discSources.clear();
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
    g_outputFolder = (dir.path() / "out").string() + "/";
    SetOpenFolderEnabled(false);
    if (g_pcmRing.storage == nullptr) {
      ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
    }
    g_mainWnd = &mainWnd;
    list = std::make_unique<ListWindow>();
    list->show();
  }
  void TearDown() override {
    TargetFormatDialog::SetPictureChooser({});
    g_jobRunning = 0;
    EXPECT_TRUE(QTest::qWaitFor([] { return !JobThreadAlive() && !CdLookupBusy(); }, 30000));
    JoinCdLookups();
    list.reset();
    g_mainWnd = nullptr;
    g_discSources.clear();
    ResetSharedState();
  }
  QListWidget* box() const { return list->trackList()->box(); }
  void ClickRow(int row) {
    QTest::mouseClick(box()->viewport(), Qt::LeftButton, {}, box()->visualItemRect(box()->item(row)).center());
  }
  // Opens the tag dialog of the current item and runs `fn` once its fields
  // are filled.
  void InTagDialog(std::function<void(TargetFormatDialog*)> fn) {
    bool seen = false;
    OnModal<TargetFormatDialog>(
        [fn](TargetFormatDialog* d) {
          QTimer::singleShot(TargetFormatDialog::kFillTimerMs + 50, d, [d, fn] { fn(d); });
        },
        &seen);
    list->RunCommand(QStringLiteral("l_b_inf"));
    EXPECT_TRUE(seen);
  }

  test::TempDir dir;
  test::RecordingWindow mainWnd;
  std::unique_ptr<ListWindow> list;
};

// "Picture..." by mouse and by its mnemonic, the file dialog's answer given
// by the test: a picture is shown small with its kind and size and stored
// on OK; a file that is no picture is not taken and says why; "Clear"
// removes it; Cancel stores nothing; the buttons are in the tab order.
TEST_F(CoverWindowsTest, TagDialogChoosesShowsRefusesAndClearsThePicture) {
  if (!test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg missing");
  const fs::path jpeg = dir.path() / "front.jpg";
  const fs::path png = dir.path() / "back.png";
  const fs::path text = dir.path() / "notes.jpg";
  ASSERT_TRUE(test::MakeTestPicture(jpeg, "120x90", "yuvj420p"));
  ASSERT_TRUE(test::MakeTestPicture(png, "40x40", "rgb24"));
  test::WriteFileBytes(text, {'n', 'o', 't', 'e', 's'});
  ResetItemTags();
  g_itemFormat = {};
  g_itemFormat[0] = kFormatFlac;
  g_itemFormat[1] = kFormatFlac;
  SendMsg(list->trackList(), MSG_LIST_FILL, 2, 0);
  ClickRow(1);
  ASSERT_EQ(g_currentItem.load(), 2);

  std::vector<QString> answers;  // what the "file dialog" gives, in turn
  std::vector<QString> startFolders;
  TargetFormatDialog::SetPictureChooser([&](QWidget* parent, const QString& start) {
    EXPECT_NE(parent, nullptr);
    startFolders.push_back(start);
    const QString a = answers.empty() ? QString() : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    return a;
  });

  answers = {QString::fromStdString(jpeg.string())};
  InTagDialog([&](TargetFormatDialog* d) {
    auto* button = d->findChild<QPushButton*>(QStringLiteral("picture"));
    auto* clear = d->findChild<QPushButton*>(QStringLiteral("clear_picture"));
    auto* view = d->findChild<QLabel*>(QStringLiteral("picture_view"));
    ASSERT_TRUE(button && clear && view);
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("(none)"));
    EXPECT_FALSE(clear->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(d->picturePath(), QString::fromStdString(jpeg.string()));
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("JPEG, 120 \u00d7 90"));
    ASSERT_FALSE(view->pixmap().isNull());
    EXPECT_LE(view->pixmap().width(), view->contentsRect().width());
    EXPECT_TRUE(clear->isEnabled());
    d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
  });
  EXPECT_EQ(g_itemTags[1].coverPath, jpeg.string());
  EXPECT_EQ(g_itemTags[0].coverPath, "") << "the dialog edits the current item only";

  // By keyboard: Alt+P opens the chooser; a text file is not taken and the
  // reason is shown; Cancel keeps the stored picture.
  answers = {QString::fromStdString(text.string())};
  InTagDialog([&](TargetFormatDialog* d) {
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("JPEG, 120 \u00d7 90"));
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // A mnemonic clicks its button after the button's short press
    // animation.
    const size_t asked = startFolders.size();
    QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return startFolders.size() == asked + 1; }, 2000));
    EXPECT_EQ(d->picturePath(), QString::fromStdString(jpeg.string()));
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("notes.jpg not used: it is no JPEG or PNG picture"));
    // Alt+L clears; the chooser's cancel (an empty answer) changes nothing.
    QTest::keyClick(d, Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->picturePath().isEmpty(); }, 2000));
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("(none)"));
    QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return startFolders.size() == asked + 2; }, 2000));
    EXPECT_EQ(d->picturePath(), QString());
    d->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
  });
  EXPECT_EQ(g_itemTags[1].coverPath, jpeg.string());
  ASSERT_GE(startFolders.size(), 2u);
  EXPECT_EQ(startFolders[1], QString::fromStdString(dir.str())) << "the chooser opens where the picture is";

  // Tab reaches both buttons; Space on the focused button chooses; OK with
  // Clear stores no picture; a PNG is shown as one.
  answers = {QString::fromStdString(png.string())};
  InTagDialog([&](TargetFormatDialog* d) {
    auto* button = d->findChild<QPushButton*>(QStringLiteral("picture"));
    auto* clear = d->findChild<QPushButton*>(QStringLiteral("clear_picture"));
    auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok"));
    ok->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), clear);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("PNG, 40 \u00d7 40"));
    EXPECT_EQ(d->picturePath(), QString::fromStdString(png.string()));
    clear->click();
    ok->click();
  });
  EXPECT_EQ(g_itemTags[1].coverPath, "");

  // A stored picture that has gone since is shown as such and kept unless
  // cleared.
  g_itemTags[1].coverPath = (dir.path() / "gone.jpg").string();
  InTagDialog([&](TargetFormatDialog* d) {
    EXPECT_EQ(d->pictureInfo(), QStringLiteral("gone.jpg not used: cannot read it: No such file or directory"));
    EXPECT_TRUE(d->findChild<QPushButton*>(QStringLiteral("clear_picture"))->isEnabled());
    d->findChild<QPushButton*>(QStringLiteral("ok"))->click();
  });
  EXPECT_EQ(g_itemTags[1].coverPath, (dir.path() / "gone.jpg").string());
}


// Counts the key presses the application sees.
class KeyCounter : public QObject {
 public:
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) ++presses;
    return false;
  }
};

// The sample CD (made as the build makes it: CD-TEXT with album, artist and
// titles) ripped from the windows by mouse alone: the drive dialog, the
// lookup at a local server bringing the year and the cover, FLAC chosen in
// the tag dialog's list, the rip. The files land in Artist/Album/NN -
// Title.flac with their tags, the cover and ReplayGain.
TEST_F(CoverWindowsTest, SampleCdRipsIntoArtistAlbumFlacWithTagsCoverAndReplayGain) {
  if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe") || !test::HaveTool("flac")) {
    TAVIK_SKIP_OR_FAIL("ffmpeg, ffprobe or flac missing");
  }
  if (test::RunCommand({SystemPython(), "-c", "import mutagen"}).exitCode != 0) {
    TAVIK_SKIP_OR_FAIL("python3-mutagen missing");
  }
  const fs::path cue = dir.path() / "samples" / "sample-cd.cue";
  fs::create_directories(cue.parent_path());
  const test::CommandResult made = test::RunCommand(
      {"python3", std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py", "--content", "music", "--title",
       "Tavik Sample Disc", "--performer", "Tavik", "--track-title", "Morning", "--track-title", "Noon",
       "--track-title", "Evening", cue.string(), "25s", "30s+2s", "20s+2s"});
  ASSERT_EQ(made.exitCode, 0) << made.out;

  // The online database, here: the release with its year, and its cover.
  test::LocalHttpServer server;
  setenv("TAVIK_MUSICBRAINZ_URL", server.base().c_str(), 1);
  setenv("TAVIK_COVERART_URL", server.base().c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
  server.RoutePrefix("/ws/2/discid/",
                     {200,
                      R"({"releases":[{"id":")" + test::kReleaseA +
                          R"(","title":"Tavik Sample Disc","date":"2026-12-16","country":"XE",
                       "artist-credit":[{"name":"Tavik"}],"media":[{"format":"CD","track-count":3,"tracks":[
                       {"position":1,"title":"Morning"},{"position":2,"title":"Noon"},
                       {"position":3,"title":"Evening"}]}]}]})",
                      "application/json"});
  const fs::path cover = dir.path() / "served.jpg";
  ASSERT_TRUE(test::MakeTestPicture(cover, "300x300", "yuvj420p"));
  const std::vector<uint8_t> coverBytes = test::ReadFileBytes(cover);
  server.Route("/release/" + test::kReleaseA + "/front-500",
               {200, std::string(coverBytes.begin(), coverBytes.end()), "image/jpeg"});

  // The settings: names from the tags, ReplayGain, the lookup.
  struct Restore {
    ~Restore() {
      SetItemNamePattern("");
      unsetenv("TAVIK_MUSICBRAINZ_URL");
      unsetenv("TAVIK_COVERART_URL");
    }
  } restore;
  SetItemNamePattern("%artist%/%album%/%track% - %title%");
  g_settings.replayGain = true;
  g_settings.onlineLookup = true;

  KeyCounter keys;
  qApp->installEventFilter(&keys);
  g_discSources = {cue.string()};
  OnModal<DriveDialog>([](DriveDialog* d) {
    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  });
  ASSERT_TRUE(RunDriveDialog(nullptr));
  ASSERT_EQ(box()->count(), 3);
  ASSERT_TRUE(QTest::qWaitFor([] { return !CdLookupBusy() && !g_itemTags[2].coverPath.empty(); }, 20000))
      << "the lookup brought no cover";

  // FLAC for every track, picked from the tag dialog's list by mouse.
  constexpr int kFlacRow = 3;
  for (int row = 0; row < 3; ++row) {
    ClickRow(row);
    InTagDialog([](TargetFormatDialog* d) {
      auto* format = d->findChild<QComboBox*>(QStringLiteral("format"));
      QTest::mouseClick(format, Qt::LeftButton);
      ASSERT_TRUE(QTest::qWaitFor([format] { return format->view()->isVisible(); }, 5000));
      // The list takes no click in its first moments (a double click on
      // the box must not choose); then the pointer moves to the row and clicks.
      QTest::qWait(QApplication::doubleClickInterval() + 100);
      QAbstractItemView* view = format->view();
      const QPoint flac = view->visualRect(view->model()->index(kFlacRow, 0)).center();
      QTest::mouseMove(view->viewport(), flac);
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, flac);
      EXPECT_EQ(format->currentText(), QStringLiteral("FLAC"));
      QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    });
  }

  // "l_b_ok": the list window's Rip.
  list->RunCommand(QStringLiteral("l_b_ok"));
  EXPECT_TRUE(list->starting());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !list->starting() && !JobThreadAlive() && !list->jobReportPending(); }, 120000));
  qApp->removeEventFilter(&keys);
  EXPECT_EQ(keys.presses, 0);

  const fs::path album = fs::path(g_outputFolder) / "Tavik" / "Tavik Sample Disc";
  const char* titles[] = {"Morning", "Noon", "Evening"};
  for (int t = 0; t < 3; ++t) {
    const fs::path file = album / ("0" + std::to_string(t + 1) + " - " + titles[t] + ".flac");
    SCOPED_TRACE(file.string());
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(test::RunCommand({"flac", "-t", "-s", file.string()}).exitCode, 0);
    const test::CommandResult m = test::RunCommand(
        {SystemPython(), "-c",
         "import sys, mutagen\nf = mutagen.File(sys.argv[1])\nsrc = open(sys.argv[2], 'rb').read()\n"
         "for k in ['title', 'artist', 'album', 'date', 'tracknumber']: print(k + '=' + f[k][0])\n"
         "print('gains=%d' % all(k in f for k in ['replaygain_track_gain', 'replaygain_track_peak', "
         "'replaygain_album_gain', 'replaygain_album_peak']))\n"
         "print('cover=%s' % [(p.type, p.mime, p.data == src) for p in f.pictures])\n",
         file.string(), cover.string()});
    EXPECT_EQ(m.out, "title=" + std::string(titles[t]) +
                         "\nartist=Tavik\nalbum=Tavik Sample Disc\ndate=2026\ntracknumber=" + std::to_string(t + 1) +
                         "\ngains=1\ncover=[(3, 'image/jpeg', True)]\n");
  }
  EXPECT_FALSE(fs::exists(fs::path(g_outputFolder) / "Track 01.flac"));
}

}  // namespace
}  // namespace tavik
