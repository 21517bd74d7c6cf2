// SPDX-License-Identifier: GPL-3.0-or-later
// The output file of an item: written under a temporary name that says it
// is partial, kept under the final name only as FinishItemFile decides, and
// never written through a planted link; the summary line built from the
// outcomes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>

#include "core/item_outcome.h"
#include "encode/item_file.h"
#include "platform/output_file.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Entries(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew = {'n', 'e', 'w', '!'};

struct EndCase {
  const char* name;
  bool replace;          // the user chose to replace existing files
  uint64_t audioBytes;
  bool stopped;
  uint64_t lostFrames;
  bool writeFails;       // the data goes through a write that fails (file size limit)
  ItemStatus status;
  const char* newName;   // the name that holds the new bytes afterwards; null: none
  const char* reason;    // part of the reason
  const char* sourceFailure = nullptr;  // the thread feeding the item failed with this
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ItemFileEnds : public ::testing::TestWithParam<EndCase> {
 protected:
  void TearDown() override { SetReplaceExistingFiles(false); }
};

// Each case over an existing good file: where the new bytes end up, that
// the old file is kept unless a complete item was allowed to replace it, and
// that no temporary file is left behind.
TEST_P(ItemFileEnds, FinalNameHoldsTheNewFileOnlyWhenItShould) {
  const EndCase& c = GetParam();
  SetReplaceExistingFiles(c.replace);
  test::TempDir dir;
  const fs::path target = dir / "Track 01.mp3";
  test::WriteFileBytes(target, kOld);
  OutputFile file;
  ASSERT_TRUE(file.Create(target.string())) << file.error();
  EXPECT_TRUE(IsPartialOutputName(file.tempPath())) << file.tempPath();
  EXPECT_EQ(fs::path(file.tempPath()).parent_path(), dir.path());
  if (c.writeFails) {
    // A file size limit below what is written: the write fails with EFBIG.
    struct rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit low = old;
    low.rlim_cur = 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    EXPECT_FALSE(file.Write(kNew.data(), kNew.size()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  } else {
    ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
  }
  ItemSource source;
  source.lostUnits = c.lostFrames;
  source.failure.store(c.sourceFailure);
  ItemFileEnd end;
  end.audioBytes = c.audioBytes;
  end.stopped = c.stopped;
  end.source = &source;
  const ItemOutcome o = FinishItemFile(file, end);
  EXPECT_EQ(o.status, c.status);
  const bool replaced = c.newName != nullptr && std::string(c.newName) == "Track 01.mp3";
  EXPECT_EQ(test::ReadFileBytes(target), replaced ? kNew : kOld);
  EXPECT_EQ(o.target, target.string());
  std::vector<fs::path> want{"Track 01.mp3"};
  if (c.newName != nullptr && !replaced) want.push_back(c.newName);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(dir.path()), want) << "the old file and the new one, and no temporary file";
  if (c.newName != nullptr) {
    EXPECT_EQ(o.path, (dir / c.newName).string());
    EXPECT_EQ(test::ReadFileBytes(dir / c.newName), kNew);
    EXPECT_EQ(o.bytes, kNew.size());
  } else {
    EXPECT_EQ(o.path, "");
  }
  EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  // What the front ends print tells the same.
  EXPECT_NE(ItemStatusText(o).find(c.reason), std::string::npos) << ItemStatusText(o);
}

constexpr bool kKeepBoth = false;
constexpr bool kReplace = true;
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileEnds,
    ::testing::Values(
        EndCase{"Complete", kReplace, 4, false, 0, false, ItemStatus::kComplete, "Track 01.mp3", ""},
        // A stopped re-rip is shorter than the file it would replace.
        EndCase{"StoppedWithAudio", kReplace, 4, true, 0, false, ItemStatus::kStopped, nullptr,
                "already exists and was kept"},
        EndCase{"StoppedBeforeAnyAudio", kReplace, 0, true, 0, false, ItemStatus::kStopped, nullptr, ""},
        EndCase{"NoAudio", kReplace, 0, false, 0, false, ItemStatus::kFailed, nullptr, "no audio"},
        EndCase{"NothingCouldBeRead", kReplace, 0, false, 75, false, ItemStatus::kFailed, nullptr,
                "no audio could be read"},
        EndCase{"PartialOverAnExistingFile", kReplace, 4, false, 75, false, ItemStatus::kFailed, nullptr,
                "already exists and was kept"},
        EndCase{"FileSizeLimit", kReplace, 4, false, 0, true, ItemStatus::kFailed, nullptr,
                "the file size limit was reached"},
        EndCase{"KeepBothComplete", kKeepBoth, 4, false, 0, false, ItemStatus::kComplete, "Track 01 (2).mp3", ""},
        EndCase{"KeepBothStopped", kKeepBoth, 4, true, 0, false, ItemStatus::kStopped, "Track 01 (2).mp3", ""},
        EndCase{"KeepBothPartial", kKeepBoth, 4, false, 75, false, ItemStatus::kPartial, "Track 01 (2).mp3",
                "unreadable frames"},
        EndCase{"KeepBothStoppedBeforeAnyAudio", kKeepBoth, 0, true, 0, false, ItemStatus::kStopped, nullptr, ""},
        EndCase{"KeepBothNoAudio", kKeepBoth, 0, false, 0, false, ItemStatus::kFailed, nullptr, "no audio"},
        EndCase{"KeepBothFileSizeLimit", kKeepBoth, 4, false, 0, true, ItemStatus::kFailed, nullptr,
                "the file size limit was reached"},
        // The reader (or decoder) ran out of memory: whatever audio came and
        // whatever was lost, the item fails and no file is kept.
        EndCase{"SourceFailedWithAudio", kKeepBoth, 4, false, 0, false, ItemStatus::kFailed, nullptr,
                "out of memory in the CD reader", "out of memory in the CD reader"},
        EndCase{"SourceFailedWithLoss", kReplace, 4, false, 75, false, ItemStatus::kFailed, nullptr,
                "out of memory in the DVD decoder", "out of memory in the DVD decoder"},
        EndCase{"SourceFailedBeforeAnyAudio", kKeepBoth, 0, false, 0, false, ItemStatus::kFailed, nullptr,
                "out of memory in the CD reader", "out of memory in the CD reader"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source's failure belongs to one item: the next item's reset clears it.
TEST(ItemSource, ResetClearsTheFailure) {
  ItemSource source;
  source.failure.store("out of memory in the CD reader");
  source.lostUnits = 3;
  source.Reset(75, "unreadable frames");
  EXPECT_EQ(source.failure.load(), nullptr);
  EXPECT_EQ(source.lostUnits.load(), 0u);
}

// Free names: the number goes before the extension, and numbers already
// taken (by files or folders) are passed over.
TEST(OutputFile, FreeNameSkipsEveryTakenNumber) {
  struct NameCase {
    const char* path;
    int k;
    const char* want;
  };
  for (const NameCase& c : {NameCase{"/o/Track 01.mp3", 2, "/o/Track 01 (2).mp3"},
                            NameCase{"/o/DVD Clip 03.ogg", 12, "/o/DVD Clip 03 (12).ogg"},
                            NameCase{"/o/noext", 3, "/o/noext (3)"},
                            NameCase{"/o/.hidden", 2, "/o/.hidden (2)"},
                            NameCase{"/o.d/x", 2, "/o.d/x (2)"},
                            NameCase{"a.b.flac", 2, "a.b (2).flac"}}) {
    EXPECT_EQ(NumberedName(c.path, c.k), c.want) << c.path;
  }
  test::TempDir dir;
  test::WriteFileBytes(dir / "x.wav", kOld);
  test::WriteFileBytes(dir / "x (2).wav", kOld);
  fs::create_directories(dir / "x (3).wav");
  fs::create_symlink(dir / "nowhere", dir / "x (4).wav");  // a dangling link is taken too
  OutputFile file;
  ASSERT_TRUE(file.Create((dir / "x.wav").string()));
  ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
  ASSERT_TRUE(file.CommitToFreeName()) << file.error();
  EXPECT_EQ(file.finalPath(), (dir / "x (5).wav").string());
  EXPECT_EQ(test::ReadFileBytes(dir / "x (5).wav"), kNew);
  EXPECT_EQ(test::ReadFileBytes(dir / "x.wav"), kOld);
  EXPECT_EQ(test::ReadFileBytes(dir / "x (2).wav"), kOld);
  EXPECT_TRUE(fs::is_symlink(dir / "x (4).wav"));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // Where the name is free it is taken as it stands.
  OutputFile fresh;
  ASSERT_TRUE(fresh.Create((dir / "y.wav").string()));
  ASSERT_TRUE(fresh.Write(kNew.data(), kNew.size()));
  ASSERT_TRUE(fresh.CommitToFreeName());
  EXPECT_EQ(fresh.finalPath(), (dir / "y.wav").string());
}

TEST(OutputFile, PartialItemWhereNoFileWasIsKept) {
  test::TempDir dir;
  OutputFile file;
  ASSERT_TRUE(file.Create((dir / "a.ogg").string()));
  ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
  ItemSource source;
  source.lostUnits = 150;
  ItemFileEnd end;
  end.audioBytes = 4;
  end.source = &source;
  const ItemOutcome o = FinishItemFile(file, end);
  EXPECT_EQ(o.status, ItemStatus::kPartial);
  EXPECT_DOUBLE_EQ(o.secondsLost, 2.0);
  EXPECT_EQ(test::ReadFileBytes(dir / "a.ogg"), kNew);
}

// A link planted at the final name: neither the temporary file nor the
// rename writes through it; the link itself is replaced.
TEST(OutputFile, PlantedSymlinkIsReplacedNotFollowed) {
  test::TempDir dir;
  const fs::path victim = dir / "victim";
  test::WriteFileBytes(victim, kOld);
  fs::create_symlink(victim, dir / "Track 01.wav");
  OutputFile file;
  ASSERT_TRUE(file.Create((dir / "Track 01.wav").string()));
  ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(test::ReadFileBytes(victim), kOld);
  EXPECT_FALSE(fs::is_symlink(dir / "Track 01.wav"));
  EXPECT_EQ(test::ReadFileBytes(dir / "Track 01.wav"), kNew);
}

TEST(OutputFile, FolderInTheWayIsRefusedWithItsName) {
  test::TempDir dir;
  fs::create_directories(dir / "Track 01.mp3" / "inside");
  OutputFile file;
  EXPECT_FALSE(file.Create((dir / "Track 01.mp3").string()));
  EXPECT_EQ(file.error(), "'" + (dir / "Track 01.mp3").string() + "' is a folder");
  const ItemOutcome o = CreateFailedOutcome(file);
  EXPECT_EQ(o.status, ItemStatus::kFailed);
  EXPECT_EQ(o.target, (dir / "Track 01.mp3").string());
  EXPECT_TRUE(fs::exists(dir / "Track 01.mp3" / "inside"));
}

// A device, FIFO or socket at the name is refused before anything is made
// beside it: a replacing rename would put a plain file in its place (as root,
// over /dev/null itself). Nothing is created in the entry's folder.
TEST(OutputFile, DeviceFifoOrSocketInTheWayIsRefusedAndKept) {
  test::TempDir dir;
  const fs::path fifo = dir / "Track 01.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* what;
  } cases[] = {{"/dev/null", "a device"}, {fifo.string(), "a FIFO"}};
  for (const auto& c : cases) {
    for (bool replace : {false, true}) {
      OutputFile file;
      EXPECT_FALSE(file.Create(c.path)) << c.path;
      EXPECT_EQ(file.error(), "'" + c.path + "' is " + c.what + ", not a file");
      EXPECT_FALSE(file.Commit(replace)) << "nothing was opened, so nothing can take the name";
    }
  }
  struct stat st{};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A FIFO (or a device) at the final name is refused by name and left as it
// is: the renamed file would take its place.
TEST(OutputFile, SpecialFileInTheWayIsRefusedAndKept) {
  test::TempDir dir;
  const std::string fifo = (dir / "Track 01.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  OutputFile f;
  EXPECT_FALSE(f.Create(fifo));
  EXPECT_EQ(f.error(), "'" + fifo + "' is a FIFO, not a file");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// What a crashed run of the same item left is removed when the item is
// made again; a live writer's file, another item's and an unrelated name
// are left alone.
TEST(OutputFile, LeftoversOfACrashedRunAreRemovedOnTheNextStart) {
  test::TempDir dir;
  const std::string target = (dir / "Track 01.wav").string();
  const std::string stale = target + ".aB3xY9.partial";
  test::WriteFileBytes(stale, {1, 2, 3});
  const std::string fresh = target + ".fR3shX.partial";  // may be a writer that has not locked it yet
  test::WriteFileBytes(fresh, {1});
  // The crashed run's file was last written two minutes ago.
  const timespec times[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
  const std::string other = (dir / "Track 02.wav.aB3xY9.partial").string();
  test::WriteFileBytes(other, {1});
  const std::string unrelated = target + ".notes.partial";
  test::WriteFileBytes(unrelated, {1});
  OutputFile live;
  ASSERT_TRUE(live.Create(target));
  OutputFile next;
  ASSERT_TRUE(next.Create(target));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(live.tempPath())) << "a live writer's file is kept";
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(unrelated));
  ASSERT_TRUE(next.Write("x", 1));
  EXPECT_TRUE(next.Commit());
  live.Discard();
}

// Two writers of one name never share a temporary file; the last commit wins
// and each finished file is whole.
TEST(OutputFile, TwoWritersOfOneNameUseTheirOwnFiles) {
  test::TempDir dir;
  OutputFile a, b;
  ASSERT_TRUE(a.Create((dir / "x.wav").string()));
  ASSERT_TRUE(b.Create((dir / "x.wav").string()));
  EXPECT_NE(a.tempPath(), b.tempPath());
  ASSERT_TRUE(a.Write(kOld.data(), kOld.size()));
  ASSERT_TRUE(b.Write(kNew.data(), kNew.size()));
  ASSERT_TRUE(a.Commit());
  EXPECT_EQ(test::ReadFileBytes(dir / "x.wav"), kOld);
  ASSERT_TRUE(b.Commit());
  EXPECT_EQ(test::ReadFileBytes(dir / "x.wav"), kNew);
  EXPECT_EQ(Entries(dir.path()), std::vector<fs::path>{"x.wav"});
}

TEST(OutputFile, HeaderRewrittenInPlaceKeepsTheAppendPosition) {
  test::TempDir dir;
  OutputFile file;
  ASSERT_TRUE(file.Create((dir / "h.wav").string()));
  ASSERT_TRUE(file.Write("0000", 4));
  ASSERT_TRUE(file.Write("data", 4));
  ASSERT_TRUE(file.WriteAt(0, "HEAD", 4));
  ASSERT_TRUE(file.Write("more", 4));
  EXPECT_EQ(file.size(), 12u);
  ASSERT_TRUE(file.Commit());
  const auto bytes = test::ReadFileBytes(dir / "h.wav");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "HEADdatamore");
}

TEST(OutputFile, DestroyedWithoutCommitLeavesNothing) {
  test::TempDir dir;
  {
    OutputFile file;
    ASSERT_TRUE(file.Create((dir / "gone.ogg").string()));
    ASSERT_TRUE(file.Write(kNew.data(), kNew.size()));
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(JobSummary, SaysHowEveryItemEnded) {
  auto item = [](ItemStatus s, double lost = 0) {
    ItemOutcome o;
    o.status = s;
    o.secondsLost = lost;
    return o;
  };
  struct Case {
    JobReport report;
    const char* line;
    bool allComplete;
  };
  JobReport stopped{{item(ItemStatus::kComplete), item(ItemStatus::kStopped)}, true, false, ""};
  JobReport aborted{{}, false, true, "cannot create the output folder /x"};
  const Case cases[] = {
      {{{item(ItemStatus::kComplete), item(ItemStatus::kComplete)}}, "2 files complete", true},
      {{{item(ItemStatus::kComplete)}}, "1 file complete", true},
      {{{item(ItemStatus::kComplete), item(ItemStatus::kPartial, 0.25), item(ItemStatus::kPartial, 1.5),
         item(ItemStatus::kFailed)}},
       "1 file complete, 2 partial (1.75 s lost), 1 failed",
       false},
      {{{item(ItemStatus::kFailed)}}, "1 failed", false},
      {stopped, "stopped: 1 file complete, 1 stopped", false},
      {aborted, "no file made; cannot create the output folder /x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JobSummaryLine(c.report), c.line);
    EXPECT_EQ(AllComplete(c.report), c.allComplete) << c.line;
  }
}

}  // namespace
}  // namespace tavik
