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
  uint64_t audioBytes;
  bool stopped;
  uint64_t lostFrames;
  bool writeFails;       // the data goes through a write that fails (file size limit)
  ItemStatus status;
  bool keptNew;          // the final name holds the new bytes afterwards
  const char* reason;    // part of the reason
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ItemFileEnds : public ::testing::TestWithParam<EndCase> {};

// Each case over an existing good file: what the final name holds after the
// item, and that no temporary file is left behind.
TEST_P(ItemFileEnds, FinalNameHoldsTheNewFileOnlyWhenItShould) {
  const EndCase& c = GetParam();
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
  ItemFileEnd end;
  end.audioBytes = c.audioBytes;
  end.stopped = c.stopped;
  end.source = &source;
  const ItemOutcome o = FinishItemFile(file, end);
  EXPECT_EQ(o.status, c.status);
  EXPECT_EQ(test::ReadFileBytes(target), c.keptNew ? kNew : kOld);
  EXPECT_EQ(o.path.empty(), !c.keptNew);
  if (c.keptNew) EXPECT_EQ(o.bytes, kNew.size());
  EXPECT_NE(o.reason.find(c.reason), std::string::npos) << o.reason;
  EXPECT_EQ(Entries(dir.path()), std::vector<fs::path>{"Track 01.mp3"}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemFileEnds,
    ::testing::Values(EndCase{"Complete", 4, false, 0, false, ItemStatus::kComplete, true, ""},
                      EndCase{"StoppedWithAudio", 4, true, 0, false, ItemStatus::kStopped, true, ""},
                      EndCase{"StoppedBeforeAnyAudio", 0, true, 0, false, ItemStatus::kStopped, false, ""},
                      EndCase{"NoAudio", 0, false, 0, false, ItemStatus::kFailed, false, "no audio"},
                      EndCase{"NothingCouldBeRead", 0, false, 75, false, ItemStatus::kFailed, false,
                              "no audio could be read"},
                      EndCase{"PartialOverAnExistingFile", 4, false, 75, false, ItemStatus::kFailed, false,
                              "already exists and was kept"},
                      EndCase{"FileSizeLimit", 4, false, 0, true, ItemStatus::kFailed, false,
                              "the file size limit was reached"}),
    [](const auto& info) { return std::string(info.param.name); });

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

// Two writers of one name never share a temporary file; the last commit wins
// and each finished file is whole.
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
