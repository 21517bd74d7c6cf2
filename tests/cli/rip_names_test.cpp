// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip end to end on tags and names: the CD-TEXT of a generated CUE
// sheet fills the files' tags (read back with ffprobe) unless the command
// line gives the tag; files named by a pattern land in folders inside the
// output folder, whatever the tags say; --dry-run prints exactly the names
// a rip then writes, and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/cli_run.h"
#include "support/test_support.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool kEmptyConfig = UseEmptyConfigFolder();

// Two short tracks; CD-TEXT for the disc and both tracks (UTF-8).
std::string MakeTextCd(const TempDir& dir) {
  return MakeCdImage(dir, "disc",
                     {"--content", "tone", "--title", "Disc Album", "--performer", "Disc Band", "--track-title",
                      "\xC3\x89t\xC3\xA9", "--track-title", "Second/Song", "--track-performer", "Solo Singer"},
                     {"2s", "1s"});
}

std::map<std::string, std::string> Tags(const fs::path& file) {
  return FfprobeValues({"-show_entries", "stream_tags:format_tags"}, file);
}

// Every file below `root` but the rip logs, as paths relative to it.
std::set<std::string> FilesBelow(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file() && it->path().extension() != ".log") {
      files.insert(fs::relative(it->path(), root).string());
    }
  }
  return files;
}

// The printed paths (the output also holds the log's lines), relative to
// `root`; a printed path outside `root` stays as printed.
std::set<std::string> Lines(const std::string& text, const fs::path& root) {
  std::set<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("tavik", 0) == 0 || line.empty()) continue;
    const fs::path relative = fs::path(line).lexically_relative(root);
    lines.insert(relative.empty() || relative.string().starts_with("..") ? line : relative.string());
  }
  return lines;
}

bool HaveOracles() { return HaveTool("ffprobe") && HaveTool("python3"); }

class CdTextRips : public ::testing::TestWithParam<const char*> {};

TEST_P(CdTextRips, TheDiscsTextsAreTheTagsAndTheCommandLineWins) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  const std::string format = GetParam();
  TempDir dir;
  const std::string cue = MakeTextCd(dir);
  const fs::path out = dir / "out";
  CommandResult r = Rip({"cd", cue, "-f", format, "-o", out.string(), "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto one = Tags(out / (std::string("Track 01.") + format));
  ASSERT_EQ(one["exit"], "0");
  EXPECT_EQ(one["tag:title"], "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(one["tag:artist"], "Solo Singer");  // the track's own performer
  EXPECT_EQ(one["tag:album"], "Disc Album");
  EXPECT_EQ(one["tag:album_artist"], "Disc Band");  // TPE2 / ALBUMARTIST
  auto two = Tags(out / (std::string("Track 02.") + format));
  EXPECT_EQ(two["tag:title"], "Second/Song");
  EXPECT_EQ(two["tag:artist"], "Disc Band");  // no performer of its own: the disc's
  EXPECT_EQ(two["tag:album"], "Disc Album");

  // Tags given on the command line win; the others still come from the disc.
  const fs::path given = dir / "given";
  r = Rip({"cd", cue, "-f", format, "-o", given.string(), "-q", "--artist", "Cmd Artist", "--album",
           "Cmd Album"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  two = Tags(given / (std::string("Track 02.") + format));
  EXPECT_EQ(two["tag:title"], "Second/Song");
  EXPECT_EQ(two["tag:artist"], "Cmd Artist");
  EXPECT_EQ(two["tag:album"], "Cmd Album");
}

INSTANTIATE_TEST_SUITE_P(Formats, CdTextRips, ::testing::Values("mp3", "ogg"),
                         [](const auto& info) { return std::string(info.param); });

TEST(RipNames, DryRunPrintsWhatTheRipWritesAndWritesNothing) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  TempDir dir;
  const std::string cue = MakeTextCd(dir);
  const fs::path out = dir / "out";
  const std::string pattern = "%albumartist%/%album%/%track% - %title%";
  const std::set<std::string> want = {"Disc Band/Disc Album/01 - \xC3\x89t\xC3\xA9.ogg",
                                      "Disc Band/Disc Album/02 - Second_Song.ogg"};

  CommandResult dry = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "--name-pattern", pattern, "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.out;
  EXPECT_EQ(Lines(dry.out, out), want) << dry.out;
  EXPECT_FALSE(fs::exists(out));

  CommandResult r = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "-q", "--name-pattern", pattern});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(FilesBelow(out), want);
  EXPECT_EQ(Tags(out / *want.begin())["tag:title"], "\xC3\x89t\xC3\xA9");

  // Now the names are taken: the dry run tells the free names the next rip
  // takes, and that rip takes them.
  dry = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "--name-pattern", pattern, "--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.out;
  const std::set<std::string> second = {"Disc Band/Disc Album/01 - \xC3\x89t\xC3\xA9 (2).ogg",
                                        "Disc Band/Disc Album/02 - Second_Song (2).ogg"};
  EXPECT_EQ(Lines(dry.out, out), second) << dry.out;
  EXPECT_EQ(FilesBelow(out), want);
  r = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "-q", "--name-pattern", pattern});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::set<std::string> both = want;
  both.insert(second.begin(), second.end());
  EXPECT_EQ(FilesBelow(out), both);
}

TEST(RipNames, NeitherPatternNorTagsLeaveTheOutputFolder) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  TempDir dir;
  const std::string cue = MakeTextCd(dir);
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::set<std::string> want;
  } cases[] = {
      {"DotDotPattern", {"--name-pattern", "../../%track%"}, {"__/__/01.wav", "__/__/02.wav"}},
      {"AbsolutePattern", {"--name-pattern", (outside / "%track%").string()},
       {fs::path(outside.relative_path() / "01.wav").string(), fs::path(outside.relative_path() / "02.wav").string()}},
      {"DotDotTitle", {"--name-pattern", "%title%", "--tag-title", "../../x%n"}, {"___.._x1.wav", "___.._x2.wav"}},
      {"HiddenAndEmpty", {"--name-pattern", "%album%/.%track%", "--album", ""}, {"_/_01.wav", "_/_02.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name / "out";
    std::vector<std::string> args = {"cd", cue, "-f", "wav", "-o", out.string(), "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = Rip(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(FilesBelow(out), c.want);
    EXPECT_EQ(FilesBelow(dir / c.name), [&] {
      std::set<std::string> s;
      for (const std::string& f : c.want) s.insert("out/" + f);
      return s;
    }());
  }
  EXPECT_TRUE(fs::is_empty(outside));

  // A link in the way that leads outside is not followed: the file takes
  // its default name in the output folder.
  const fs::path out = dir / "linked" / "out";
  fs::create_directories(out);
  fs::create_directory_symlink(outside, out / "Disc Band");
  const CommandResult r = Rip({"cd", cue, "-f", "wav", "-o", out.string(), "-q", "--tracks", "1", "--name-pattern",
                               "%albumartist%/%title%"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::is_regular_file(out / "Track 01.wav"));
  EXPECT_TRUE(fs::is_empty(outside));
}

}  // namespace
}  // namespace tavik::test
