// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip end to end against hostile sources and outputs: cut-short
// images, FIFOs and devices in a file's place, short BINs, backwards CUE
// sheets; full disks (the file size limit stands in where no small file
// system can be mounted), folders and links in the way, two runs into one
// folder, closed standard streams and signals in the middle of an item.
// Every case must end (each run has a time limit), report honestly and
// leave only valid files under final names.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "dvd/dvd_test_support.h"
#include "pipeline/rip_log.h"
#include "support/cli_run.h"
#include "support/test_support.h"

extern char** environ;

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

// tavik-rip reads the settings file: this program gives its runs an empty
// settings folder of its own, so a file another test program saves into the
// build tree's shared folder meanwhile cannot change what is checked here
// (several cases compare the whole output).
[[maybe_unused]] const bool kOwnSettingsFolder = [] {
  static TempDir folder;
  return setenv("XDG_CONFIG_HOME", folder.str().c_str(), 1) == 0;
}();

// A missing tool skips the test, except in CI, where it fails it.
#define REQUIRE_TOOLS(...)                                                          \
  for (const char* tool : {__VA_ARGS__}) {                                          \
    if (!HaveTool(tool)) {                                                          \
      if (std::getenv("CI") != nullptr) FAIL() << tool << " missing";               \
      GTEST_SKIP() << tool << " missing";                                           \
    }                                                                               \
  }

// Every run has a time limit: a hang fails the case (status 124) instead of
// the whole test.
CommandResult Rip(std::vector<std::string> args) {
  args.insert(args.begin(), {"timeout", "60", TAVIK_RIP});
  return RunCommand(args);
}

// The same through bash, for a file size limit or closed descriptors.
CommandResult RipInShell(const std::string& prefix, const std::vector<std::string>& args) {
  std::string line = prefix + " exec timeout 60 '" + std::string(TAVIK_RIP) + "'";
  for (const auto& a : args) line += " '" + a + "'";
  return RunCommand({"bash", "-c", line});
}

std::string MakeCd(const TempDir& dir, const std::string& name, std::vector<std::string> lengths,
                   const std::string& content = "tone") {
  return MakeCdImage(dir, name, {"--content", content}, lengths);
}

std::map<std::string, std::string> Probe(const fs::path& file) {
  return FfprobeValues({"-show_entries", "format=duration"}, file, {.lowerCase = false});
}

// No file under a final name is partial: every one is a whole, readable
// file; only temporary names may hold leftovers.
void ExpectOnlyValidFinalFiles(const fs::path& dir) {
  if (!fs::exists(dir)) return;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 8 && name.compare(name.size() - 8, 8, ".partial") == 0) continue;
    if (!e.is_regular_file()) continue;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
      // A rip log is whole and sealed.
      std::ifstream in(e.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(VerifyRipLog(text), RipLogCheck::kIntact) << name;
      continue;
    }
    auto p = Probe(e.path());
    EXPECT_EQ(p["exit"], "0") << name;
    EXPECT_GT(std::stod(p.count("duration") ? p["duration"] : "0"), 0.0) << name;
  }
}

bool NoPartialFiles(const fs::path& dir) {
  if (!fs::exists(dir)) return true;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().find(".partial") != std::string::npos) return false;
  }
  return true;
}

// ---- hostile sources

TEST(RipHostileSources, CutShortDvdImageIsRefusedAtEveryCutPoint) {
  REQUIRE_TOOLS("genisoimage", "ffmpeg", "dvdauthor");
  std::string error;
  const std::string folder = DvdFixture({"-d", "8", "-c", "4"}, &error);
  ASSERT_FALSE(folder.empty()) << error;
  TempDir dir;
  const fs::path iso = dir / "disc.iso";
  ASSERT_EQ(RunCommand({"genisoimage", "-dvd-video", "-quiet", "-o", iso.string(), folder}).exitCode, 0);
  const auto bytes = ReadFileBytes(iso);
  ASSERT_GT(bytes.size(), 700000u);
  ASSERT_EQ(Rip({"titles", iso.string()}).exitCode, 0);
  // Inside the volume descriptors, the information files, the video objects
  // and one sector short of the end.
  const size_t cuts[] = {30000, 300000, 571000, 640000, 700000, bytes.size() / 2, bytes.size() - 2048};
  for (const size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const fs::path bad = dir / "bad.iso";
    WriteFileBytes(bad, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
    for (const char* command : {"titles", "toc"}) {
      const CommandResult r = Rip({command, bad.string()});
      EXPECT_EQ(r.exitCode, 3) << r.out;
      if (cut >= 34816) {
        EXPECT_NE(r.out.find("is cut short"), std::string::npos) << r.out;
      }
    }
    const CommandResult d = Rip({"dvd", bad.string(), "--chapter", "1", "-o", (dir / "out").string()});
    EXPECT_EQ(d.exitCode, 3) << d.out;
    // One bad image costs its own entry, not the listing.
    const CommandResult list = Rip({"drives", bad.string(), iso.string()});
    EXPECT_EQ(list.exitCode, 0) << list.out;
    EXPECT_NE(list.out.find("[disc.iso]  DVD"), std::string::npos) << list.out;
    if (cut >= 34816) {
      EXPECT_NE(list.out.find("[bad.iso]  (Empty)"), std::string::npos) << list.out;
    }
  }
}

// A whole-size image whose video manager tables are damaged: the drive
// list still shows it and every other image, and the titles come from the
// backup file, without a crash in any library.
TEST(RipHostileSources, DamagedVideoManagerTablesCostNothingButThemselves) {
  REQUIRE_TOOLS("genisoimage", "ffmpeg", "dvdauthor");
  std::string error;
  const std::string folder = DvdFixture({"-d", "8", "-c", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(folder.empty()) << error;
  TempDir dir;
  const fs::path iso = dir / "disc.iso";
  ASSERT_EQ(RunCommand({"genisoimage", "-dvd-video", "-quiet", "-o", iso.string(), folder}).exitCode, 0);
  const auto bytes = ReadFileBytes(iso);
  const std::string id = "DVDVIDEO-VMG";
  const auto at = std::search(bytes.begin(), bytes.end(), id.begin(), id.end());
  ASSERT_NE(at, bytes.end());
  const size_t vmg = static_cast<size_t>(at - bytes.begin());
  const size_t table = vmg + 2048 * (size_t{bytes[vmg + 0xC6]} << 8 | bytes[vmg + 0xC7]);
  struct Damage {
    const char* what;
    size_t offset;
    std::vector<uint8_t> value;
  };
  const Damage damages[] = {
      {"title table pointer far past the file", vmg + 0xC4, {0xFF, 0xFF, 0xFF, 0xF0}},
      {"title table pointer into the header", vmg + 0xC4, {0, 0, 0, 0}},
      {"title count and table end out of range", table, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    auto bad = bytes;
    std::copy(d.value.begin(), d.value.end(), bad.begin() + static_cast<long>(d.offset));
    WriteFileBytes(dir / "bad.iso", bad);
    const CommandResult list = Rip({"drives", (dir / "bad.iso").string(), iso.string()});
    EXPECT_EQ(list.exitCode, 0) << list.out;
    EXPECT_NE(list.out.find("[bad.iso]  DVD"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("[disc.iso]  DVD"), std::string::npos) << list.out;
    const CommandResult titles = Rip({"titles", (dir / "bad.iso").string()});
    EXPECT_EQ(titles.exitCode, 0) << titles.out;
    EXPECT_NE(titles.out.find("Title 1 (title set 1), 00:08, 2 chapters"), std::string::npos) << titles.out;
  }
}

// Every image is probed in a child process: a probe that crashes on one
// image costs that entry; the others are listed and ripped as before.
TEST(RipHostileSources, AProbeThatCrashesCostsOnlyItsImage) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string good = MakeCd(dir, "good", {"1s"});
  const std::string bad = MakeCd(dir, "bad", {"1s"});
  const fs::path probe = dir / "probe.sh";
  std::ofstream(probe) << "#!/bin/sh\ncase \"$1\" in *bad*) kill -SEGV $$ ;; esac\nexec '"
                       << fs::path(TAVIK_RIP).parent_path().string() << "/tavik-probe' \"$1\"\n";
  fs::permissions(probe, fs::perms::owner_all);
  const std::string env = "TAVIK_DISC_PROBE='" + probe.string() + "'";
  const CommandResult list = RipInShell(env, {"drives", bad, good});
  EXPECT_EQ(list.exitCode, 0) << list.out;
  EXPECT_NE(list.out.find("[bad.cue]  (Empty)"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("[good.cue]  Audio CD"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("the disc probe crashed on it (signal 11)"), std::string::npos) << list.out;
  EXPECT_EQ(RipInShell(env, {"toc", bad}).exitCode, 3);
  const CommandResult rip = RipInShell(env, {"cd", good, "-f", "wav", "-o", (dir / "out").string()});
  EXPECT_EQ(rip.exitCode, 0) << rip.out;
  EXPECT_TRUE(fs::exists(dir / "out" / "Track 01.wav"));
}

// CUE sheets are read as written: the files the FILE lines name, however
// many, give the same WAV files byte for byte as the one BIN they were cut
// from; a BIN that only shares the sheet's name is never read.
TEST(RipHostileSources, CueSheetsAreReadAsWritten) {
  REQUIRE_TOOLS("python3", "ffprobe");
  TempDir dir;
  const std::string single = MakeCd(dir, "src", {"1s", "1s", "1s"});
  const auto bin = ReadFileBytes(dir / "src.bin");
  ASSERT_EQ(bin.size(), 225u * 2352);
  const auto part = [&](size_t from, size_t to) {
    return std::vector<uint8_t>(bin.begin() + static_cast<std::ptrdiff_t>(from * 2352),
                                bin.begin() + static_cast<std::ptrdiff_t>(to * 2352));
  };
  const fs::path reference = dir / "reference";
  ASSERT_EQ(Rip({"cd", single, "-f", "wav", "-o", reference.string(), "-q"}).exitCode, 0);

  fs::create_directories(dir / "renamed");
  WriteFileBytes(dir / "renamed" / "real.bin", bin);
  WriteFileBytes(dir / "renamed" / "x.bin", std::vector<uint8_t>(bin.size(), 0));
  std::ofstream(dir / "renamed" / "x.cue") << "FILE \"real.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n"
                                              " TRACK 02 AUDIO\n  INDEX 01 00:01:00\n TRACK 03 AUDIO\n"
                                              "  INDEX 01 00:02:00\n";
  fs::create_directories(dir / "split");
  std::string sheet;
  for (int t = 1; t <= 3; ++t) {
    const std::string name = "Track " + std::to_string(t) + ".bin";
    WriteFileBytes(dir / "split" / name, part(static_cast<size_t>(t - 1) * 75, static_cast<size_t>(t) * 75));
    sheet += "FILE \"" + name + "\" BINARY\n TRACK 0" + std::to_string(t) + " AUDIO\n  INDEX 01 00:00:00\n";
  }
  std::ofstream(dir / "split" / "Album.cue") << sheet;
  // A BIN named after the sheet that must not be read either.
  WriteFileBytes(dir / "split" / "Album.bin", part(0, 225));

  for (const fs::path& cue : {dir / "renamed" / "x.cue", dir / "split" / "Album.cue"}) {
    const fs::path out = cue.parent_path() / "out";
    const CommandResult r = Rip({"cd", cue.string(), "-f", "wav", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("3 files complete"), std::string::npos) << r.out;
    for (const char* name : {"Track 01.wav", "Track 02.wav", "Track 03.wav"}) {
      EXPECT_TRUE(ReadFileBytes(out / name) == ReadFileBytes(reference / name)) << cue << " " << name;
    }
  }
  // Without the namesake BIN the sheet reads just the same.
  fs::remove(dir / "renamed" / "x.bin");
  const CommandResult again =
      Rip({"cd", (dir / "renamed" / "x.cue").string(), "-t", "2", "-f", "wav", "-o", (dir / "again").string()});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_TRUE(ReadFileBytes(dir / "again" / "Track 02.wav") == ReadFileBytes(reference / "Track 02.wav"));
}

// A sheet saved with a byte-order mark needs no temporary copy: with no
// usable TMPDIR it still reads.
TEST(RipHostileSources, CueWithByteOrderMarkNeedsNoTemporaryFolder) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  MakeCd(dir, "src", {"1s"});
  std::ofstream(dir / "marked.cue") << "\xEF\xBB\xBF" "FILE \"src.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  const std::string env = "export TMPDIR='" + (dir / "no-such-folder").string() + "';";
  const CommandResult toc = RipInShell(env, {"toc", (dir / "marked.cue").string()});
  EXPECT_EQ(toc.exitCode, 0) << toc.out;
  const CommandResult rip = RipInShell(env, {"cd", (dir / "marked.cue").string(), "-f", "wav", "-o", (dir / "out").string()});
  EXPECT_EQ(rip.exitCode, 0) << rip.out;
  EXPECT_TRUE(ReadFileBytes(dir / "out" / "Track 01.wav").size() > 44 + 75 * 2352 - 1);
}

// With no descriptor left for the image the item says the disc could not
// be opened (and the log says why), not that its frames were unreadable.
TEST(RipHostileSources, NoDescriptorsLeftIsNamedAsSuch) {
  REQUIRE_TOOLS("python3");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' checks read /proc with descriptors of their own: a
  // program built with them cannot run with four. The plain build runs it.
  GTEST_SKIP() << "a sanitizer build cannot run with four descriptors";
#endif
  TempDir dir;
  const std::string cue = MakeCd(dir, "src", {"1s"});
  // Descriptors the test runner left open (ctest's pipes) would take the
  // four places before the program starts: the shell closes them first.
  const std::string closeInherited =
      "for f in /proc/self/fd/*; do n=${f##*/}; [ \"$n\" -gt 2 ] && eval \"exec $n>&-\"; done;";
  const CommandResult r =
      RipInShell(closeInherited + " ulimit -n 4;", {"cd", cue, "-f", "wav", "-o", (dir / "out").string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Track 01.wav  failed: the disc could not be opened (see the log above)"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Too many open files"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("unreadable frames"), std::string::npos) << r.out;
}

// Sheets whose files cannot be the disc's audio are refused, naming the
// file: a missing FILE, a WAVE of another format, and a TOC sheet whose
// source is a file of the system.
TEST(RipHostileSources, SheetsNamingWhatIsNoAudioAreRefusedByName) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  MakeCd(dir, "src", {"1s"});
  WriteFileBytes(dir / "mono.wav", {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                                    0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a',
                                    't', 'a', 0, 0, 0, 0});
  struct Case {
    const char* file;
    std::string text;
    std::string mention;
  };
  const Case cases[] = {
      {"gone.cue", "FILE \"src.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"Track 02.bin\" BINARY\n"
                   "TRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       "'Track 02.bin', named in 'gone.cue', is missing"},
      {"mono.cue", "FILE \"mono.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n",
       "'mono.wav', named in 'mono.cue', is not 44.1 kHz 16-bit stereo PCM"},
      {"passwd.toc", "CD_DA\nTRACK AUDIO\nFILE \"/etc/passwd\" 0\n",
       "'/etc/passwd' is neither CD audio in a WAVE file nor a raw image"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / c.file) << c.text;
    for (const char* command : {"toc", "cd"}) {
      const CommandResult r = Rip({command, (dir / c.file).string(), "-o", (dir / "out").string()});
      EXPECT_EQ(r.exitCode, 3) << c.file << " " << command << "\n" << r.out;
      EXPECT_NE(r.out.find(c.mention), std::string::npos) << c.file << " " << command << "\n" << r.out;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST(RipHostileSources, FifosAndDevicesInAFilesPlaceAreRefusedByName) {
  REQUIRE_TOOLS("python3", "ffmpeg", "dvdauthor");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"2s"});
  // The BIN replaced by a FIFO, then by a link to /dev/zero.
  fs::remove(dir / "disc.bin");
  ASSERT_EQ(mkfifo((dir / "disc.bin").c_str(), 0644), 0);
  for (const char* command : {"toc", "cd", "drives"}) {
    const CommandResult r = Rip({command, cue});
    SCOPED_TRACE(command);
    EXPECT_NE(r.exitCode, 124) << "hung: " << r.out;
    EXPECT_NE(r.out.find("disc.bin' is a FIFO"), std::string::npos) << r.out;
  }
  fs::remove(dir / "disc.bin");
  fs::create_symlink("/dev/zero", dir / "disc.bin");
  const CommandResult zero = Rip({"cd", cue, "-o", (dir / "out").string()});
  EXPECT_EQ(zero.exitCode, 3) << zero.out;
  EXPECT_NE(zero.out.find("disc.bin' is a character device"), std::string::npos) << zero.out;

  // A FIFO as the source itself, and in a DVD folder in place of an IFO.
  ASSERT_EQ(mkfifo((dir / "pipe.iso").c_str(), 0644), 0);
  const CommandResult pipe = Rip({"titles", (dir / "pipe.iso").string()});
  EXPECT_EQ(pipe.exitCode, 3) << pipe.out;
  EXPECT_NE(pipe.out.find("pipe.iso' is a FIFO"), std::string::npos) << pipe.out;
  std::string error;
  const std::string folder = DvdFixture({"-d", "8", "-c", "4"}, &error);
  ASSERT_FALSE(folder.empty()) << error;
  fs::copy(folder, dir / "dvd", fs::copy_options::recursive);
  fs::remove(dir / "dvd" / "VIDEO_TS" / "VTS_01_0.IFO");
  fs::remove(dir / "dvd" / "VIDEO_TS" / "VTS_01_0.BUP");
  ASSERT_EQ(mkfifo((dir / "dvd" / "VIDEO_TS" / "VTS_01_0.IFO").c_str(), 0644), 0);
  const std::vector<std::string> dvdRuns[] = {
      {"titles", (dir / "dvd").string()},
      {"dvd", (dir / "dvd").string(), "--chapter", "1", "-o", (dir / "o").string()}};
  for (const auto& args : dvdRuns) {
    const CommandResult r = Rip(args);
    SCOPED_TRACE(args[0]);
    EXPECT_NE(r.exitCode, 124) << "hung: " << r.out;
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("VTS_01_0.IFO' is a FIFO"), std::string::npos) << r.out;
  }
}

struct BadCdCase {
  const char* name;
  const char* cue;           // sheet text; "%BIN%" stands for the BIN's name
  size_t binFrames;          // frames in the BIN (tracks are made of 150 + 150 frames)
  int status;
  std::vector<const char*> mentions;
  std::vector<std::string> files;  // files that must exist afterwards
};

void PrintTo(const BadCdCase& c, std::ostream* os) { *os << c.name; }

class RipBadCds : public ::testing::TestWithParam<BadCdCase> {};

TEST_P(RipBadCds, OutcomeIsReportedHonestly) {
  REQUIRE_TOOLS("python3", "ffprobe");
  const BadCdCase& c = GetParam();
  TempDir dir;
  const std::string made = MakeCd(dir, "src", {"2s", "2s"});
  auto bin = ReadFileBytes(dir / "src.bin");
  ASSERT_GE(bin.size(), c.binFrames * 2352);
  bin.resize(c.binFrames * 2352 + (c.binFrames < 300 ? 1000 : 0));
  WriteFileBytes(dir / "bad.bin", bin);
  std::string sheet = c.cue;
  sheet.replace(sheet.find("%BIN%"), 5, "bad.bin");
  std::ofstream(dir / "bad.cue") << sheet;
  const fs::path out = dir / "out";
  const CommandResult r = Rip({"cd", (dir / "bad.cue").string(), "-f", "wav", "-o", out.string()});
  EXPECT_EQ(r.exitCode, c.status) << r.out;
  for (const char* m : c.mentions) EXPECT_NE(r.out.find(m), std::string::npos) << m << "\n" << r.out;
  std::vector<std::string> files;
  if (fs::exists(out)) {
    for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  // The rip log beside the files is checked below as a log, not as audio.
  files.erase(std::remove(files.begin(), files.end(), "Tavik rip.log"), files.end());
  EXPECT_EQ(files, c.files) << r.out;
  ExpectOnlyValidFinalFiles(out);
}

const char kTwoTracks[] =
    "FILE \"%BIN%\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RipBadCds,
    ::testing::Values(
        BadCdCase{"Whole", kTwoTracks, 300, 0, {"2 files complete"}, {"Track 01.wav", "Track 02.wav"}},
        // Cut inside track 1: its 100 readable frames are kept, 50 are lost,
        // and track 2 has nothing.
        BadCdCase{"ShortBin",
                  kTwoTracks,
                  100,
                  1,
                  {"partial (0.67 s lost)", "1 failed", "cannot read frames 100 to 149", "tavik-rip: 2 items"},
                  {"Track 01.wav"}},
        // Index times that go backwards give an empty track 2: no file.
        BadCdCase{"BackwardsCue",
                  "FILE \"%BIN%\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                  "    INDEX 01 00:02:00\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n",
                  300,
                  1,
                  {"Track 02.wav  failed: the track holds no audio (0 frames)", "2 files complete, 1 failed"},
                  {"Track 01.wav", "Track 03.wav"}},
        // A sheet saved with a byte-order mark reads like any other.
        BadCdCase{"ByteOrderMark", "\xEF\xBB\xBF" "FILE \"%BIN%\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
                  300, 0, {"1 file complete"}, {"Track 01.wav"}}),
    [](const auto& info) { return std::string(info.param.name); });

// DVD clips end to end: a title VOB that ends early keeps what was read as
// a partial file (status 1); a stream the disc lacks makes no file in any
// format and says so (status 1); a whole clip is complete (status 0).
TEST(RipHostileSources, DvdClipOutcomesReachTheSummaryAndTheStatus) {
  REQUIRE_TOOLS("ffmpeg", "dvdauthor", "ffprobe");
  std::string error;
  const std::string folder = DvdFixture({"-d", "8", "-c", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(folder.empty()) << error;
  TempDir dir;
  const fs::path cut = dir / "cut";
  fs::copy(folder, cut, fs::copy_options::recursive);
  const fs::path vob = cut / "VIDEO_TS" / "VTS_01_1.VOB";
  fs::resize_file(vob, fs::file_size(vob) / 2 / 2048 * 2048);

  for (const std::string format : {"wav", "mp3", "ogg"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir / ("out-" + format);
    const std::string clip = "DVD Clip 01." + format;

    CommandResult r = Rip({"dvd", folder, "--chapter", "1", "-f", format, "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("1 file complete"), std::string::npos) << r.out;

    // Over the whole clip of the first run: the gap does not replace it,
    // even where replacing was chosen.
    const auto good = ReadFileBytes(out / clip);
    r = Rip({"dvd", cut.string(), "--title", "1", "--chapter", "1", "--to", "8", "-f", format, "-o",
             out.string(), "--overwrite"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(clip + "  failed: some audio could not be read (the disc's data ended before the "
                                "clip's end)"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(ReadFileBytes(out / clip) == good);
    EXPECT_FALSE(fs::exists(out / ("DVD Clip 01 (2)." + format)));

    // Without --overwrite both are kept: the partial clip takes a free name.
    r = Rip({"dvd", cut.string(), "--title", "1", "--chapter", "1", "--to", "8", "-f", format, "-o",
             out.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("DVD Clip 01 (2)." + format + "  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("partial: "), std::string::npos) << r.out;
    EXPECT_TRUE(ReadFileBytes(out / clip) == good);
    EXPECT_TRUE(fs::exists(out / ("DVD Clip 01 (2)." + format)));

    // Into an empty folder: kept as partial.
    fs::remove_all(out);
    r = Rip({"dvd", cut.string(), "--chapter", "1", "--to", "8", "-f", format, "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("partial ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" s lost (the disc's data ended before the clip's end)"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(out / clip)) << r.out;
    ExpectOnlyValidFinalFiles(out);
    EXPECT_TRUE(NoPartialFiles(out));

    fs::remove_all(out);
    r = Rip({"dvd", folder, "--chapter", "1", "--stream", "0x81", "-f", format, "-o", out.string()});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find(clip + "  failed: the clip holds no audio in stream 0x81"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << "no file, no temporary";
  }
}

TEST(RipHostileSources, EmptyAndLoopingSourcesAreNamedForWhatTheyAre) {
  TempDir dir;
  std::ofstream(dir / "empty.iso");
  fs::create_directories(dir / "emptyfolder");
  fs::create_symlink(dir / "loop2", dir / "loop1");
  fs::create_symlink(dir / "loop1", dir / "loop2");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"titles", (dir / "empty.iso").string()}, "'" + (dir / "empty.iso").string() + "' is an empty file\n"},
      {{"cd", (dir / "emptyfolder").string()}, "'" + (dir / "emptyfolder").string() + "' is an empty folder\n"},
      {{"toc", (dir / "loop1").string()}, "'" + (dir / "loop1").string() + "' is a symlink loop\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Rip(c.args);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.out, "tavik-rip: " + c.message);
  }
}

TEST(RipHostileSources, MoreThan32TracksAreNamedWithTheLimit) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string cue = MakeCd(dir, "many", std::vector<std::string>(40, "10"), "silence");
  const CommandResult one = Rip({"cd", cue, "-t", "40", "-o", (dir / "o").string()});
  EXPECT_EQ(one.exitCode, 3);
  EXPECT_EQ(one.out, "tavik-rip: track 40: the disc has 40 tracks; Tavik rips at most 32 at a time\n");
  const CommandResult all = Rip({"cd", cue, "-f", "wav", "-q", "-o", (dir / "o").string()});
  EXPECT_EQ(all.exitCode, 0) << all.out;
  EXPECT_NE(all.out.find("the disc has 40 tracks; Tavik rips at most 32 at a time"), std::string::npos) << all.out;
  EXPECT_TRUE(fs::exists(dir / "o" / "Track 32.wav"));
  EXPECT_FALSE(fs::exists(dir / "o" / "Track 33.wav"));
}

TEST(RipUsage, BadTagTextAndContradictoryOptionsAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string mention;
  } cases[] = {
      {{"cd", "x.cue", "--artist", "Caf\xE9"}, "--artist: the text is not valid UTF-8"},
      {{"cd", "x.cue", "--comment", "\xC0\xAF"}, "--comment: the text is not valid UTF-8"},
      {{"cd", "x.cue", "--title", "\xED\xA0\x80"}, "--tag-title: the text is not valid UTF-8"},
      {{"cd", "x.cue", "--ogg-burst", "160:256:128"}, "--ogg-burst: the minimum 256 is above the maximum 128"},
      {{"dvd", "x.iso", "--chapter", "1", "--mp3-rate", "32000"}, "--mp3-rate: DVD clips are always written"},
      {{"dvd", "x.iso", "--chapter", "1", "--mp3-channels", "mono"}, "--mp3-channels: DVD clips"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Rip(c.args);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_NE(r.out.find(c.mention), std::string::npos) << r.out;
  }
  // Valid UTF-8 passes the check (and then meets the missing source).
  EXPECT_EQ(Rip({"cd", "missing.cue", "--artist", "Caf\xC3\xA9 \xF0\x9F\x8E\xB5"}).exitCode, 3);
}

// A FIFO where the settings file belongs is ignored with a log line: no
// command blocks on it, and it is still a FIFO afterwards.
TEST(RipHostileSources, FifoAsTheSettingsFileIsIgnored) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"1s"});
  fs::create_directories(dir / "cfg" / "tavik");
  const fs::path conf = dir / "cfg" / "tavik" / "tavik.conf";
  ASSERT_EQ(mkfifo(conf.c_str(), 0644), 0);
  const std::string env = "export XDG_CONFIG_HOME='" + (dir / "cfg").string() + "';";
  const std::vector<std::string> runs[] = {
      {"help"}, {"toc", cue}, {"cd", cue, "-f", "wav", "-o", (dir / "out").string()}};
  for (const auto& args : runs) {
    const CommandResult r = RipInShell(env, args);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("tavik.conf' is a FIFO"), std::string::npos) << r.out;
  }
  struct stat st {};
  ASSERT_EQ(stat(conf.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A damaged title-set information file is read from its backup, in a
// folder and in an ISO image, with a log line: the titles are those of the
// undamaged disc.
TEST(RipHostileSources, DamagedTitleSetIfoIsReadFromItsBackup) {
  REQUIRE_TOOLS("ffmpeg", "dvdauthor", "genisoimage");
  std::string error;
  const std::string folder = DvdFixture({"-d", "8", "-c", "3"}, &error);
  ASSERT_FALSE(folder.empty()) << error;
  const CommandResult good = Rip({"titles", folder});
  ASSERT_EQ(good.exitCode, 0) << good.out;
  const auto listing = [](const std::string& out) {
    // The listing without the log lines.
    std::string kept;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("tavik", 0) != 0) kept += line + "\n";
    }
    return kept;
  };
  struct Damage {
    const char* name;
    long size;  // -1: removed; -2: its first 6 sectors zeroed
  };
  const Damage damages[] = {{"zeroed", -2}, {"empty", 0}, {"100 bytes", 100}, {"one sector", 2048},
                            {"two sectors", 4096}, {"removed", -1}};
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    const fs::path copy = dir / "dvd";
    fs::copy(folder, copy, fs::copy_options::recursive);
    const fs::path ifo = copy / "VIDEO_TS" / "VTS_01_0.IFO";
    if (d.size == -1) {
      fs::remove(ifo);
    } else if (d.size == -2) {
      auto bytes = ReadFileBytes(ifo);
      std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 6 * 2048)),
                0);
      WriteFileBytes(ifo, bytes);
    } else {
      fs::resize_file(ifo, static_cast<uintmax_t>(d.size));
    }
    const fs::path iso = dir / "dvd.iso";
    ASSERT_EQ(RunCommand({"genisoimage", "-udf", "-quiet", "-o", iso.string(), copy.string()}).exitCode, 0);
    for (const fs::path& source : {copy, iso}) {
      const CommandResult r = Rip({"titles", source.string()});
      EXPECT_EQ(r.exitCode, 0) << source << "\n" << r.out;
      EXPECT_EQ(listing(r.out), listing(good.out)) << source;
      EXPECT_NE(r.out.find("its backup VTS_01_0.BUP is used"), std::string::npos) << source << "\n" << r.out;
    }
    // A clip of the title rips from the backup's tables too.
    const CommandResult clip = Rip({"dvd", copy.string(), "--chapter", "2", "-f", "wav", "-o", (dir / "o").string()});
    EXPECT_EQ(clip.exitCode, 0) << clip.out;
  }
}

// ---- short memory

struct MemoryCase {
  const char* name;
  bool dvd;            // a DVD clip, else a 2-track CUE
  const char* format;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class RipShortMemory : public ::testing::TestWithParam<MemoryCase> {};

// Under an address-space limit a run fails or succeeds but never crashes:
// at each limit of the table the status is 0, 1 or 3, every file under a
// final name is whole, and a run without the limit afterwards makes every
// file and leaves no temporary file behind (none was left by the limited
// run either: a fresh leftover is not removed).
TEST_P(RipShortMemory, EveryLimitEndsWithAStatusNotASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers reserve far more address space than any limit here
  // leaves: a program built with them cannot start. The plain build runs it.
  GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#endif
  const MemoryCase& c = GetParam();
  if (c.dvd) {
    REQUIRE_TOOLS("ffmpeg", "dvdauthor", "ffprobe");
  } else {
    REQUIRE_TOOLS("python3", "ffprobe");
  }
  TempDir dir;
  std::vector<std::string> args;
  if (c.dvd) {
    std::string error;
    const std::string folder = DvdFixture({"-d", "8", "-c", "2", "-a", "stereo"}, &error);
    ASSERT_FALSE(folder.empty()) << error;
    args = {"dvd", folder, "--chapter", "1"};
  } else {
    args = {"cd", MakeCd(dir, "disc", {"2s", "1s"})};
  }
  const std::string suffix = std::string(".") + c.format;
  // From too little to start the encoders up to plenty for the whole job
  // (each thread's stack and allocation arena take address space, so a
  // limit in between may cost the job a thread); the crashes this guards
  // against came between 84 and 98 MB.
  // Below the least the program needs to start, it never gets to our code:
  // the dynamic loader cannot map it and its libraries (status 127), or Qt,
  // which does not survive a failed allocation, cannot read the settings
  // file. The table starts there, found by bisection with a command that
  // reads the settings and then refuses a missing source (status 3), so
  // that it follows the libraries the program links.
  const std::string missing = (dir / "missing.cue").string();
  int loads = 1000000, fails = 8000;
  while (loads - fails > 1000) {
    const int mid = (loads + fails) / 2;
    const bool started = RipInShell("ulimit -v " + std::to_string(mid) + ";", {"cd", missing}).exitCode == 3;
    (started ? loads : fails) = mid;
  }
  std::vector<int> kLimitsKb = {loads};
  for (const int limit : {80000, 84000, 86000, 87000, 88000, 90000, 94000, 98000, 120000, 160000}) {
    if (limit > loads) kLimitsKb.push_back(limit);
  }
  kLimitsKb.push_back(1000000);
  std::map<int, int> statusOf;
  for (const int limit : kLimitsKb) {
    SCOPED_TRACE("ulimit -v " + std::to_string(limit));
    const fs::path out = dir / ("out-" + std::to_string(limit));
    std::vector<std::string> run = args;
    run.insert(run.end(), {"-f", c.format, "-o", out.string()});
    const CommandResult r = RipInShell("ulimit -v " + std::to_string(limit) + ";", run);
    statusOf[limit] = r.exitCode;
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1 || r.exitCode == 3) << r.exitCode << "\n" << r.out;
    // Nobody stopped the job: an item that could not run failed.
    EXPECT_EQ(r.out.find("stopped"), std::string::npos) << r.out;
    EXPECT_TRUE(NoPartialFiles(out)) << r.out;
    ExpectOnlyValidFinalFiles(out);
    // Without the limit the same job makes its files where the failed run
    // left only what is whole.
    const CommandResult again = Rip(run);
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_TRUE(NoPartialFiles(out)) << again.out;
    if (c.dvd) {
      EXPECT_TRUE(fs::exists(out / ("DVD Clip 01" + suffix))) << again.out;
    } else {
      EXPECT_TRUE(fs::exists(out / ("Track 01" + suffix))) << again.out;
      EXPECT_TRUE(fs::exists(out / ("Track 02" + suffix))) << again.out;
    }
  }
  // The table spans both sides: the smallest limit fails, the largest
  // succeeds (else the limits test nothing).
  EXPECT_NE(statusOf[kLimitsKb.front()], 0);
  EXPECT_EQ(statusOf[kLimitsKb.back()], 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, RipShortMemory,
                         ::testing::Values(MemoryCase{"CdMp3", false, "mp3"}, MemoryCase{"CdOgg", false, "ogg"},
                                           MemoryCase{"CdWav", false, "wav"}, MemoryCase{"DvdMp3", true, "mp3"},
                                           MemoryCase{"DvdOgg", true, "ogg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- hostile outputs

struct LimitCase {
  const char* format;
};

class RipFileSizeLimit : public ::testing::TestWithParam<const char*> {};

// A full disk: every item fails with the reason, status 1, the good file
// of an earlier rip is untouched and no temporary file is left.
TEST_P(RipFileSizeLimit, FailedItemsKeepThePreviousFile) {
  REQUIRE_TOOLS("python3", "ffprobe");
  const std::string format = GetParam();
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"20s", "2s"});
  const fs::path out = dir / "out";
  ASSERT_EQ(Rip({"cd", cue, "-f", format, "-o", out.string(), "-q"}).exitCode, 0);
  const auto good = ReadFileBytes(out / ("Track 01." + format));
  const CommandResult r = RipInShell("ulimit -f 40;", {"cd", cue, "-f", format, "-o", out.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Track 01." + format + "  failed: cannot write the file: the file size limit was reached"),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(ReadFileBytes(out / ("Track 01." + format)) == good);
  EXPECT_TRUE(NoPartialFiles(out)) << r.out;
  ExpectOnlyValidFinalFiles(out);
}

INSTANTIATE_TEST_SUITE_P(Formats, RipFileSizeLimit, ::testing::Values("mp3", "ogg", "wav"));

// An MP3 whose audio fits but whose tag (written after the audio, moving it
// back) does not: under a file size limit and on a small file system of its
// own, the item fails with the reason and no file takes the final name. The
// same file system takes the item with ordinary tags.
TEST(RipOutputs, Mp3TagThatDoesNotFitFailsTheItem) {
  REQUIRE_TOOLS("python3", "ffprobe");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"3s"});
  const fs::path plain = dir / "plain";
  ASSERT_EQ(Rip({"cd", cue, "-f", "mp3", "-o", plain.string(), "-q"}).exitCode, 0);
  const uintmax_t size = fs::file_size(plain / "Track 01.mp3");
  const std::string comment(60000, 'x');

  const fs::path limited = dir / "limited";
  const CommandResult r = RipInShell("ulimit -f " + std::to_string(size / 1024 + 8) + ";",
                                     {"cd", cue, "-f", "mp3", "-o", limited.string(), "--comment", comment});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Track 01.mp3  failed: cannot write the ID3 tag: the file size limit was reached"),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(limited / "Track 01.mp3"));
  EXPECT_TRUE(NoPartialFiles(limited)) << r.out;

  // A tmpfs in a mount namespace of the run's own: what it holds is listed
  // before the namespace goes. The room is the audio's: no rip log here.
  if (RunCommand({"unshare", "-m", "--", "true"}).exitCode != 0) {
    TAVIK_SKIP_OR_FAIL("no mount namespace can be made here");
  }
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const uintmax_t room = (size + 16 * 1024 + 4095) / 4096 * 4096;
  std::string line = "mount -t tmpfs -o size=" + std::to_string(room) + " tavik-test '" + small.string() +
                     "' || exit 99; rip() { timeout 60 '" + std::string(TAVIK_RIP) + "' cd '" + cue +
                     "' -f mp3 --no-log -o '" + small.string() + "' \"$@\"; echo \"status $?\"; ls -A '" +
                     small.string() + "'; }; rip --comment '" + comment + "'; echo ---; rip --comment short";
  const CommandResult t = RunCommand({"unshare", "-m", "--", "bash", "-c", line});
  if (t.exitCode == 99) TAVIK_SKIP_OR_FAIL("no tmpfs can be mounted here: " + t.out);
  const size_t split = t.out.find("---");
  ASSERT_NE(split, std::string::npos) << t.out;
  const std::string full = t.out.substr(0, split), ordinary = t.out.substr(split);
  EXPECT_NE(full.find("Track 01.mp3  failed: cannot write the ID3 tag: No space left on device"), std::string::npos)
      << full;
  EXPECT_NE(full.find("status 1"), std::string::npos) << full;
  // What `ls` listed after the run.
  const auto listing = [](const std::string& out) {
    const size_t at = out.find("status ");
    const size_t eol = at == std::string::npos ? at : out.find('\n', at);
    return eol == std::string::npos ? std::string("?") : out.substr(eol + 1);
  };
  EXPECT_EQ(listing(full), "") << "no file, not even a partial one: " << full;
  EXPECT_NE(ordinary.find("status 0"), std::string::npos) << ordinary;
  EXPECT_EQ(listing(ordinary), "Track 01.mp3\n") << ordinary;
}

TEST(RipOutputs, FolderOrLinkInTheWay) {
  REQUIRE_TOOLS("python3", "ffprobe");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"1s", "1s"});
  const fs::path out = dir / "out";
  fs::create_directories(out / "Track 01.ogg");
  const fs::path victim = dir / "victim";
  WriteFileBytes(victim, {'k', 'e', 'e', 'p'});
  fs::create_symlink(victim, out / "Track 02.ogg");
  // Kept: the link stays, the new file takes a free name.
  CommandResult r = Rip({"cd", cue, "-f", "ogg", "-o", out.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Track 01.ogg' is a folder"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1 file complete, 1 failed"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(out / "Track 02.ogg"));
  EXPECT_FALSE(fs::is_symlink(out / "Track 02 (2).ogg"));
  EXPECT_EQ(Probe(out / "Track 02 (2).ogg")["exit"], "0");
  fs::remove(out / "Track 02 (2).ogg");
  // Replaced: the link itself, never the file it points to.
  r = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "--overwrite"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find("Track 01.ogg' is a folder"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(out / "Track 02.ogg"));
  EXPECT_EQ(Probe(out / "Track 02.ogg")["exit"], "0");
  EXPECT_FALSE(fs::exists(out / "Track 02 (2).ogg"));
  // An output folder that cannot be made says why.
  const CommandResult folder = Rip({"cd", cue, "-o", (victim / "sub").string()});
  EXPECT_EQ(folder.exitCode, 3);
  EXPECT_NE(folder.out.find("cannot create the output folder '" + (victim / "sub").string() + "': Not a directory"),
            std::string::npos)
      << folder.out;
}

TEST(RipOutputs, TwoRunsIntoOneFolderBothMakeWholeFiles) {
  REQUIRE_TOOLS("python3", "ffprobe");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"3s", "2s"});
  const fs::path out = dir / "same";
  ASSERT_EQ(Rip({"cd", cue, "-f", "mp3", "-o", out.string(), "-q"}).exitCode, 0);  // files with tags exist
  CommandResult a, b;
  std::thread ta([&] { a = Rip({"cd", cue, "-f", "mp3", "-o", out.string(), "-q"}); });
  std::thread tb([&] { b = Rip({"cd", cue, "-f", "mp3", "-o", out.string(), "-q"}); });
  ta.join();
  tb.join();
  EXPECT_EQ(a.exitCode, 0) << a.out;
  EXPECT_EQ(b.exitCode, 0) << b.out;
  EXPECT_TRUE(NoPartialFiles(out));
  for (const char* name : {"Track 01.mp3", "Track 02.mp3"}) {
    auto p = Probe(out / name);
    ASSERT_EQ(p["exit"], "0") << name;
    EXPECT_NEAR(std::stod(p["duration"]), std::string(name) == "Track 01.mp3" ? 3.0 : 2.0, 0.1) << name;
  }
}

// With standard output or error closed the WAV is the same as ever: no
// message lands in it.
TEST(RipOutputs, ClosedStandardStreamsLeaveTheAudioAlone) {
  REQUIRE_TOOLS("python3");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"1s"});
  ASSERT_EQ(Rip({"cd", cue, "-f", "wav", "-o", (dir / "ref").string()}).exitCode, 0);
  const auto want = ReadFileBytes(dir / "ref" / "Track 01.wav");
  for (const char* closing : {"exec >&-;", "exec 2>&-;", "exec >&- 2>&- <&-;"}) {
    SCOPED_TRACE(closing);
    const fs::path out = dir / "o";
    fs::remove_all(out);
    const CommandResult r = RipInShell(closing, {"cd", cue, "-f", "wav", "-o", out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(ReadFileBytes(out / "Track 01.wav") == want);
  }
}

// The listing commands' product is their output: when it cannot be written
// (a full device, a closed standard output) the status is 1 with a message
// on standard error; with somewhere to write it is 0.
TEST(RipOutputs, ListingsThatCannotBeWrittenFail) {
  REQUIRE_TOOLS("python3", "ffmpeg", "dvdauthor");
  struct stat full {};
  if (stat("/dev/full", &full) != 0 || !S_ISCHR(full.st_mode)) {
    TAVIK_SKIP_OR_FAIL("/dev/full is not the full device on this machine");
  }
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"1s", "1s"});
  std::string error;
  const std::string dvd = DvdFixture({"-d", "8", "-c", "2"}, &error);
  ASSERT_FALSE(dvd.empty()) << error;
  const std::vector<std::string> commands[] = {{"toc", cue}, {"titles", dvd}, {"drives", cue}, {"help"}, {"--version"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(RipInShell("", args).exitCode, 0);
    const CommandResult full = RipInShell("exec >/dev/full;", args);
    EXPECT_EQ(full.exitCode, 1) << full.out;
    EXPECT_NE(full.out.find("tavik-rip: cannot write to standard output: No space left on device"),
              std::string::npos)
        << full.out;
    const CommandResult closed = RipInShell("exec >&-;", args);
    EXPECT_EQ(closed.exitCode, 1) << closed.out;
    EXPECT_NE(closed.out.find("tavik-rip: cannot write to standard output: Bad file descriptor"), std::string::npos)
        << closed.out;
  }
  // A command that failed keeps its own status.
  EXPECT_EQ(RipInShell("exec >/dev/full;", {"toc", (dir / "none.cue").string()}).exitCode, 3);
}

// SIGPIPE (a closed output pipe) and SIGHUP stop the job like Ctrl-C with
// status 128 + the signal and a valid file; after SIGKILL no final name
// holds a partial file.
struct SignalCase {
  const char* name;
  int signo;
  int status;  // exit status; -1: killed by the signal
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class RipSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(RipSignals, MidItemSignalLeavesOnlyValidFiles) {
  REQUIRE_TOOLS("python3", "ffprobe");
  const SignalCase& c = GetParam();
  TempDir dir;
  const std::string cue = MakeCd(dir, "long", {"240s", "10s"}, "silence");
  // MP3 is slow enough that the signal comes in the middle of track 1.
  const fs::path out = dir / "out";
  Mp3RipOnPipe rip = StartMp3Rip(cue, out);
  ASSERT_NE(rip.pid, 0);
  // The signal comes once the item has audio, however slowly the machine runs.
  WaitForItemBytes(out, "Track 01.mp3");
  if (c.signo == SIGPIPE) {
    close(rip.out);  // the reader goes away; the next progress line meets a closed pipe
  } else {
    kill(rip.pid, c.signo);
  }
  if (c.signo != SIGPIPE) {
    ReadToEnd(rip.out, rip.text);
    close(rip.out);
  }
  int status = 0;
  // Bounded: the job notices a stop within a block.
  bool ended = false;
  for (int waited = 0; waited < 600 && !ended; ++waited) {
    ended = waitpid(rip.pid, &status, WNOHANG) == rip.pid;
    if (!ended) usleep(100 * 1000);
  }
  if (!ended) {
    kill(rip.pid, SIGKILL);
    waitpid(rip.pid, &status, 0);
    FAIL() << "did not end: " << rip.text;
  }
  if (c.status < 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << rip.text;
    EXPECT_EQ(WTERMSIG(status), c.signo);
    EXPECT_FALSE(fs::exists(out / "Track 01.mp3")) << "a killed item keeps its temporary name";
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << rip.text;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << rip.text;
    EXPECT_TRUE(NoPartialFiles(out));
    // The stopped track is a valid, shorter file.
    auto p = Probe(out / "Track 01.mp3");
    ASSERT_EQ(p["exit"], "0") << rip.text;
    EXPECT_GT(std::stod(p["duration"]), 0.0);
    EXPECT_LT(std::stod(p["duration"]), 239.0);
  }
  EXPECT_FALSE(fs::exists(out / "Track 02.mp3"));
  ExpectOnlyValidFinalFiles(out);
}

INSTANTIATE_TEST_SUITE_P(Signals, RipSignals,
                         ::testing::Values(SignalCase{"Hangup", SIGHUP, 128 + SIGHUP},
                                           SignalCase{"BrokenPipe", SIGPIPE, 128 + SIGPIPE},
                                           SignalCase{"Terminate", SIGTERM, 128 + SIGTERM},
                                           SignalCase{"Kill", SIGKILL, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::test
