// SPDX-License-Identifier: GPL-3.0-or-later
// Disc detection and the drive table, on generated CD images, folders and
// DVD-Video images made with ffmpeg, dvdauthor and genisoimage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "core/log.h"
#include "core/messages.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/drives.h"
#include "disc/toc.h"
#include "platform/cd_access.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CdLayout;

// Fixtures shared by the suite: built once, they take a second or two.
class Discs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir;
    ASSERT_TRUE(CdLayout::Audio({20, 10}).Write(Path("audio.cue")));
    ASSERT_TRUE(CdLayout::Audio({5}).Write(Path("audio2.cue")));
    ASSERT_TRUE(CdLayout({{false, 30, 0}}).Write(Path("data.cue")));
    ASSERT_TRUE(CdLayout::Audio({5}).Write(Path("nobin.cue")));
    fs::remove(Path("nobin.bin"));
    fs::create_directories(Path("dvdfolder") + "/Video_TS");
    fs::create_directories(Path("plainfolder") + "/AUDIO_TS");
    std::ofstream(Path("notes.txt")) << "not a disc\n";
    haveDvdTools = test::HaveTool("ffmpeg") && test::HaveTool("dvdauthor") && test::HaveTool("genisoimage");
    if (haveDvdTools) MakeDvdImages();
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    ResetSharedState();
    g_discSources.clear();
  }
  void TearDown() override {
    g_listWnd = nullptr;
    g_trackListWnd = nullptr;
    g_discSources.clear();
  }

  static std::string Path(const std::string& name) { return (dir->path() / name).string(); }

  static void MakeDvdImages() {
    const std::string mpg = Path("v.mpg");
    auto run = [](const std::vector<std::string>& argv) {
      const test::CommandResult r = test::RunCommand(argv);
      EXPECT_EQ(r.exitCode, 0) << argv[0] << ": " << r.out;
      return r.exitCode == 0;
    };
    setenv("VIDEO_FORMAT", "PAL", 1);
    const bool ok =
        run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-f",
             "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "1", "-target", "pal-dvd", "-y", mpg}) &&
        run({"dvdauthor", "-o", Path("dvdvideo"), "-t", mpg}) && run({"dvdauthor", "-o", Path("dvdvideo"), "-T"}) &&
        run({"genisoimage", "-dvd-video", "-quiet", "-o", Path("dvd.iso"), Path("dvdvideo")}) &&
        run({"genisoimage", "-quiet", "-o", Path("data.iso"), Path("plainfolder")});
    haveDvdTools = ok;
  }

  static test::TempDir* dir;
  static bool haveDvdTools;
};
test::TempDir* Discs::dir = nullptr;
bool Discs::haveDvdTools = false;

TEST_F(Discs, DetectDiscTellsWhatTheDriveHolds) {
  struct Case {
    std::string name;
    int32_t want;
  };
  const Case cases[] = {
      {"audio.cue", kDiscAudioCd},
      {"data.cue", kDiscOther},        // a CD without audio tracks
      {"nobin.cue", kDiscNone},        // its data is gone: nothing readable
      {"missing.cue", kDiscNone},      // no such image
      {"dvdfolder", kDiscDvd},         // VIDEO_TS in any case
      {"plainfolder", kDiscOther},     // a folder without VIDEO_TS
      {"notes.txt", kDiscOther},       // a file that is no disc
  };
  for (const Case& c : cases) EXPECT_EQ(DetectDisc(Path(c.name)), c.want) << c.name;
  EXPECT_EQ(DetectDisc(""), kDiscNone);
}

// DVD-Video made with the DVD tools: the authored folder, and ISO images of
// it and of a plain data folder. libdvdread's notices stay off stdout.
TEST_F(Discs, DetectDiscFindsDvdVideoInFoldersAndImagesQuietly) {
  if (!haveDvdTools) {
    if (std::getenv("CI") != nullptr) FAIL() << "ffmpeg, dvdauthor or genisoimage missing";
    GTEST_SKIP() << "ffmpeg, dvdauthor or genisoimage missing";
  }
  const std::string captured = Path("stdout.txt");
  std::fflush(stdout);
  const int saved = dup(1);
  const int sink = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(saved, 0);
  ASSERT_GE(sink, 0);
  dup2(sink, 1);
  const int32_t folder = DetectDisc(Path("dvdvideo"));
  const int32_t image = DetectDisc(Path("dvd.iso"));
  const int32_t dataImage = DetectDisc(Path("data.iso"));
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(sink);
  EXPECT_EQ(folder, kDiscDvd);
  EXPECT_EQ(image, kDiscDvd);
  EXPECT_EQ(dataImage, kDiscOther);
  EXPECT_EQ(fs::file_size(captured), 0u) << "stdout got: " << std::ifstream(captured).rdbuf();
}

// The probe in a child process finds what the probe in this process finds;
// a probe that crashes or hangs costs its own entry only, and one that
// cannot be started leaves the probing to this process.
TEST_F(Discs, ProbeInAChildAgreesAndACrashOrAHangCostsOneEntry) {
  std::vector<std::string> names = {"audio.cue", "data.cue", "nobin.cue", "missing.cue", "notes.txt"};
  if (haveDvdTools) names.insert(names.end(), {"dvd.iso", "data.iso"});
  for (const std::string& name : names) {
    SetDiscProbeProgram({});
    const int32_t here = DetectDisc(Path(name));
    SetDiscProbeProgram(TAVIK_PROBE);
    EXPECT_EQ(DetectDisc(Path(name)), here) << name;
  }

  std::vector<std::string> logged;
  SetLogSink([&](const std::string& line) { logged.push_back(line); });
  auto loggedText = [&](const std::string& text) {
    for (const auto& l : logged) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  const std::string crash = Path("crash.sh"), hang = Path("hang.sh");
  std::ofstream(crash) << "#!/bin/sh\nkill -SEGV $$\n";
  std::ofstream(hang) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(crash, fs::perms::owner_all);
  fs::permissions(hang, fs::perms::owner_all);

  SetDiscProbeProgram(crash);
  g_discSources = {Path("audio.cue"), Path("dvdfolder")};
  ScanDrives();
  ASSERT_EQ(g_driveCount, 2);
  EXPECT_EQ(g_drives[0].detected, kDiscNone);
  EXPECT_NE(g_drives[0].label.find("(Empty)"), std::string::npos);
  EXPECT_EQ(g_drives[1].detected, kDiscDvd) << "folders are looked at here";
  EXPECT_TRUE(loggedText("audio.cue': the disc probe crashed on it (signal 11); not read"));

  SetDiscProbeProgram(hang, 1);
  EXPECT_EQ(DetectDisc(Path("audio.cue")), kDiscNone);
  EXPECT_TRUE(loggedText("audio.cue': the disc probe did not end within 1 s; not read"));

  SetDiscProbeProgram(Path("no-such-probe"));
  EXPECT_EQ(DetectDisc(Path("audio.cue")), kDiscAudioCd);
  EXPECT_TRUE(loggedText("cannot start the disc probe"));
  SetDiscProbeProgram({});
  SetLogSink({});
}

TEST_F(Discs, ScanLabelsAtMostFiveDrivesAndPicksTheFirstDisc) {
  g_discSources = {Path("nobin.cue"), Path("dvdfolder"), Path("audio.cue"), Path("data.cue"),
                   Path("audio2.cue"), Path("plainfolder")};
  test::RecordingWindow list;
  g_listWnd = &list;
  const WParam tocToRead = ScanDrives();

  ASSERT_EQ(g_driveCount, 5);
  const char* labels[] = {"  [nobin.cue]  (Empty)", "  [dvdfolder]  DVD", "  [audio.cue]  Audio CD",
                          "  [data.cue]  Audio CD", "  [audio2.cue]  Audio CD"};
  const int32_t detected[] = {kDiscNone, kDiscDvd, kDiscAudioCd, kDiscOther, kDiscAudioCd};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(g_drives[static_cast<size_t>(i)].label, labels[i]);
    EXPECT_EQ(g_drives[static_cast<size_t>(i)].detected, detected[i]);
  }
  EXPECT_EQ(g_drives[1].path, Path("dvdfolder"));
  // The DVD is the first disc met: it is picked, and no table of contents is read.
  EXPECT_TRUE(g_discFound);
  EXPECT_EQ(g_discKind, kDiscDvd);
  EXPECT_EQ(g_chosenDriveIndex, 1);
  EXPECT_EQ(g_listedDriveIndex, 1);
  EXPECT_EQ(g_drivePath, Path("dvdfolder"));
  EXPECT_EQ(tocToRead, kNoDriveIndex);
  EXPECT_TRUE(list.Messages().empty());
}

TEST_F(Discs, EmptyDriveAfterTheFirstDiscClearsTheKindOnly) {
  g_discSources = {Path("dvdfolder"), Path("nobin.cue")};
  ScanDrives();
  EXPECT_EQ(g_driveCount, 2);
  EXPECT_EQ(g_chosenDriveIndex, 0);
  EXPECT_TRUE(g_discFound);
  EXPECT_EQ(g_drivePath, Path("dvdfolder"));
  EXPECT_EQ(g_discKind, kDiscNone);
}

TEST_F(Discs, AudioCdFoundFirstIsReadOnceAndNeverPickedAgain) {
  g_discSources = {Path("audio.cue"), Path("dvdfolder")};
  test::RecordingWindow list;
  test::RecordingWindow tracks;
  g_listWnd = &list;
  g_trackListWnd = &tracks;
  // The scan names the drive whose table is to be read; the caller reads it.
  const WParam tocToRead = ScanDrives();
  EXPECT_EQ(tocToRead, 0u);
  EXPECT_TRUE(ReadCdToc(tocToRead)) << "the drive's path is set before the read is asked for";
  EXPECT_EQ(g_trackCount, 2);
  EXPECT_EQ(ListedTrackRows(), 2);
  EXPECT_EQ(g_discKind, kDiscAudioCd);
  EXPECT_EQ(g_drivePath, Path("audio.cue"));
  // Neither the scan nor the read sends to a window.
  EXPECT_TRUE(list.Messages().empty());
  EXPECT_TRUE(tracks.Messages().empty());

  // A later scan (the dialog opened again, drives in another order) only relabels.
  g_discSources = {Path("dvdfolder"), Path("data.cue"), Path("audio.cue")};
  EXPECT_EQ(ScanDrives(), kNoDriveIndex);
  EXPECT_EQ(g_driveCount, 3);
  EXPECT_EQ(g_drives[0].label, "  [dvdfolder]  DVD");
  EXPECT_EQ(g_chosenDriveIndex, 0);
  EXPECT_EQ(g_drivePath, Path("audio.cue"));
  EXPECT_EQ(g_discKind, kDiscAudioCd);
}

// The scan and the read run on an engine thread while the windows' own
// thread is busy elsewhere (here it waits for them and dispatches nothing).
// They finish without it: nothing in them waits for a window. The deadline
// is a watchdog, not a timing: both take milliseconds, and a call that
// waits for this thread would never end on its own.
TEST_F(Discs, ScanAndReadFinishWhileTheWindowsThreadIsBlocked) {
  g_discSources = {Path("audio.cue"), Path("dvdfolder")};
  QueueDispatcher windowsThread;  // owned by this thread, which runs nothing queued until the end
  test::RecordingWindow list;
  test::RecordingWindow tracks;
  list.SetDispatcher(&windowsThread);
  tracks.SetDispatcher(&windowsThread);
  g_listWnd = &list;
  g_trackListWnd = &tracks;

  std::atomic<bool> done{false};
  bool read = false;
  std::thread engine([&] {
    const WParam index = ScanDrives();
    read = index != kNoDriveIndex && ReadCdToc(index);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const bool finishedAlone = done.load();
  // A blocked engine thread is set free, so the test fails instead of hanging.
  if (!finishedAlone) windowsThread.ProcessUntil([&] { return done.load(); });
  engine.join();

  EXPECT_TRUE(finishedAlone) << "an engine call waited for the windows' thread";
  EXPECT_TRUE(read);
  EXPECT_EQ(g_trackCount, 2);
  EXPECT_EQ(windowsThread.ProcessPending(), 0) << "nothing was left queued for the windows";
  EXPECT_TRUE(list.Messages().empty());
  EXPECT_TRUE(tracks.Messages().empty());
}

TEST_F(Discs, DataDiscIsPickedAsAudioCd) {
  g_discSources = {Path("data.cue")};
  const WParam tocToRead = ScanDrives();
  EXPECT_EQ(g_drives[0].label, "  [data.cue]  Audio CD");
  EXPECT_EQ(g_discKind, kDiscAudioCd);
  EXPECT_EQ(tocToRead, 0u);
}

TEST_F(Discs, NoDrivesGiveAnEmptyTable) {
  g_drives[3].path = "stale";
  ScanDrives();
  EXPECT_EQ(g_driveCount, 0);
  EXPECT_TRUE(g_drives[3].path.empty());
  EXPECT_FALSE(g_discFound);
}

TEST(DriveNames, ShortNameIsTheLastPartOfThePath) {
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/sr0", "sr0"},
      {"/home/me/Discs/Disc One.cue", "Disc One.cue"},
      {"/media/dvd/", "dvd"},
      {"images/x.iso", "x.iso"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(DriveShortName(path), name) << path;
}

TEST(DriveNames, UnmountedDeviceHasNoMountPoint) {
  EXPECT_EQ(FindMountPoint("/dev/no-such-drive"), "");
}

}  // namespace
}  // namespace tavik
