// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip dvd --chapters and --whole-title: the options, the files they
// make and the refusal of more files than a job holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/options.h"
#include "core/state.h"
#include "dvd/dvd_test_support.h"
#include "support/test_support.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

class EmptyConfigFolder : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1); }

 private:
  TempDir dir_;
};
const auto* const kEmptyConfig = ::testing::AddGlobalTestEnvironment(new EmptyConfigFolder);

CommandResult Rip(std::vector<std::string> args) {
  args.insert(args.begin(), TAVIK_RIP);
  return RunCommand(args);
}

bool Parse(const std::string& line, cli::Options& o, std::string& error) {
  std::vector<std::string> words{"tavik-rip"};
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  std::vector<const char*> argv;
  for (const auto& x : words) argv.push_back(x.c_str());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
}

TEST(ChapterOptions, ParsedPerTitle) {
  struct Case {
    const char* line;
    bool ok;
    // per clip: title, chapter files, first, last, whole title
    std::vector<std::tuple<uint16_t, bool, uint16_t, uint16_t, bool>> clips;
    const char* error;
  };
  const Case cases[] = {
      {"dvd d --title 2 --chapters all", true, {{2, true, 1, 0, false}}, ""},
      {"dvd d --title 2 --chapters 3-7", true, {{2, true, 3, 7, false}}, ""},
      {"dvd d --title 2 --chapters 5", true, {{2, true, 5, 5, false}}, ""},
      {"dvd d --title 2 --chapters 4-", true, {{2, true, 4, 0, false}}, ""},
      {"dvd d --title 2 --whole-title", true, {{2, false, 1, 0, true}}, ""},
      {"dvd d --title 1 --whole-title --title 3 --chapters=2-3", true, {{1, false, 1, 0, true}, {3, true, 2, 3, false}}, ""},
      {"dvd d --title 2 --chapters 7-3", false, {}, "--chapters: expected"},
      {"dvd d --title 2 --chapters 0", false, {}, "--chapters: expected"},
      {"dvd d --title 2 --chapters some", false, {}, "--chapters: expected"},
      {"dvd d --title 2 --chapters 1-x", false, {}, "--chapters: expected"},
      {"dvd d --title 2 --chapters all --from 3", false, {}, "leave out --chapter, --from and --to"},
      {"dvd d --title 2 --whole-title --chapter 2", false, {}, "leave out --chapter, --from and --to"},
      {"dvd d --title 2 --whole-title --chapters all", false, {}, "one of them per title"},
      {"dvd d --title 2 --whole-title=yes", false, {}, "takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cli::Options o;
    std::string error;
    ASSERT_EQ(Parse(c.line, o, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(o.clips.size(), c.clips.size());
    for (size_t i = 0; i < c.clips.size(); ++i) {
      const auto& [title, files, first, last, whole] = c.clips[i];
      EXPECT_EQ(o.clips[i].title, title);
      EXPECT_EQ(o.clips[i].chapterFiles, files);
      EXPECT_EQ(o.clips[i].firstChapter, first);
      EXPECT_EQ(o.clips[i].lastChapter, last);
      EXPECT_EQ(o.clips[i].wholeTitle, whole);
    }
  }
}

// Chapters 0, 2, 4, 6 s of an 8 s title.
TEST(RipChapters, EveryChapterARangeAndTheWholeTitleByName) {
  std::string error;
  const std::string disc = DvdFixture({"-d", "8", "-c", "4", "-a", "stereo:tones=443/701"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir all, range, title;
  CommandResult r = Rip({"dvd", disc, "--title", "1", "--chapters", "all", "-f", "wav", "-o", all.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = Rip({"dvd", disc, "--title", "1", "--chapters", "2-3", "-f", "wav", "-o", range.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = Rip({"dvd", disc, "--title", "1", "--whole-title", "-f", "wav", "-o", title.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  auto names = [](const TempDir& d) {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(d.path())) {
      if (e.path().extension() == ".wav") n.push_back(e.path().filename().string());
    }
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(names(all), (std::vector<std::string>{"Title 01 - Chapter 01.wav", "Title 01 - Chapter 02.wav",
                                                  "Title 01 - Chapter 03.wav", "Title 01 - Chapter 04.wav"}));
  EXPECT_EQ(names(range), (std::vector<std::string>{"Title 01 - Chapter 02.wav", "Title 01 - Chapter 03.wav"}));
  EXPECT_EQ(names(title), std::vector<std::string>{"Title 01.wav"});

  const DvdWav whole = ReadDvdWav((title.path() / "Title 01.wav").string());
  ASSERT_TRUE(whole.ok);
  std::vector<int16_t> joined;
  for (int c = 1; c <= 4; ++c) {
    const DvdWav w = ReadDvdWav((all.path() / ("Title 01 - Chapter 0" + std::to_string(c) + ".wav")).string());
    ASSERT_TRUE(w.ok);
    EXPECT_NEAR(w.samples.size() / 2.0, 2 * 48000.0, 48 * 40) << "chapter " << c;
    joined.insert(joined.end(), w.samples.begin(), w.samples.end());
    // The range's files are the same chapters.
    if (c == 2 || c == 3) {
      const DvdWav v = ReadDvdWav((range.path() / ("Title 01 - Chapter 0" + std::to_string(c) + ".wav")).string());
      EXPECT_TRUE(v.samples == w.samples) << "chapter " << c << " of the range differs";
    }
  }
  EXPECT_TRUE(joined == whole.samples) << "the chapters joined (" << joined.size() / 2 << " frames) are not the title ("
                                       << whole.samples.size() / 2 << " frames)";
}

// A title of 34 chapters: a job makes at most 32 files, so --chapters all
// is refused with a hint, nothing is written, and a range that fits goes.
TEST(RipChapters, MoreChaptersThanAJobHoldsAreRefusedWhole) {
  std::string error;
  const std::string disc = DvdFixture({"-d", "34", "-c", "34", "-a", "stereo"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir out;
  CommandResult r = Rip({"dvd", disc, "--title", "1", "--chapters", "all", "-f", "wav", "-o", out.str()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("at most 32"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--chapters 1-32"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(out.path()));
  r = Rip({"dvd", disc, "--title", "1", "--chapters", "33-", "-f", "wav", "-o", out.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::exists(out.path() / "Title 01 - Chapter 33.wav"));
  EXPECT_TRUE(fs::exists(out.path() / "Title 01 - Chapter 34.wav"));
}

}  // namespace
}  // namespace tavik::test
