// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip dvd --chapters and --whole-title: the options, the files they
// make and the refusal of more files than a job holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/options.h"
#include "core/state.h"
#include "dvd/dvd_test_support.h"
#include "dvd/substream_payloads.h"
#include "support/cli_run.h"
#include "support/test_support.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

// The call runs during static initialization, so it has happened before any test in this program
// starts; the flag itself is never read.
[[maybe_unused]] const bool kEmptyConfig = UseEmptyConfigFolder();

// Splits the line at whitespace and puts "tavik-rip" in front as argv[0], so "dvd d --title 2"
// becomes argc 4 plus the program name, 5 in all. An argument can never hold a space.
bool Parse(const std::string& line, cli::Options& o, std::string& error) {
  std::vector<std::string> words{"tavik-rip"};
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  // The pointers point into words, which must stay unchanged and alive until ParseCommandLine
  // returns.
  std::vector<const char*> argv;
  for (const auto& x : words) argv.push_back(x.c_str());
  return cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Each row is parsed on its own. A row expected to pass is checked clip by clip against its
// tuples. A row expected to fail only needs its error text to contain the given fragment.
TEST(ChapterOptions, ParsedPerTitle) {
  struct Case {
    const char* line;
    bool ok;
    // per clip: title, chapter files, first, last, whole title
    std::vector<std::tuple<uint16_t, bool, uint16_t, uint16_t, bool>> clips;
    const char* error;
  };
  // A last chapter of 0 stands for the title's end: "all" gives 1..0, "4-" gives 4..0.
  // --whole-title also reads as 1..0, with chapter files off.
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
    // An ASSERT here returns from the whole test, so the rows after a mismatch are not checked.
    ASSERT_EQ(Parse(c.line, o, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    // Clips keep the order of their --title options on the line, as the two-title row shows.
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
  // 8 s split into 4 chapters gives 2 s per chapter. An empty path means the fixture could not be
  // made, and error says why.
  const std::string disc = DvdFixture({"-d", "8", "-c", "4", "-a", "stereo:tones=443/701"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir all, range, title;
  CommandResult r = Rip({"dvd", disc, "--title", "1", "--chapters", "all", "-f", "wav", "-o", all.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = Rip({"dvd", disc, "--title", "1", "--chapters", "2-3", "-f", "wav", "-o", range.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  r = Rip({"dvd", disc, "--title", "1", "--whole-title", "-f", "wav", "-o", title.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;

  // Only .wav names are kept, so any other file in the folder is left out. They are sorted so the
  // comparison does not depend on directory order.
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
  // The name is built as "Chapter 0" + c, which holds only while c stays below 10.
  for (int c = 1; c <= 4; ++c) {
    const DvdWav w = ReadDvdWav((all.path() / ("Title 01 - Chapter 0" + std::to_string(c) + ".wav")).string());
    ASSERT_TRUE(w.ok);
    // The samples are interleaved stereo, so size / 2 is the frame count. Each chapter should be 2
    // s at 48 kHz, 96000 frames, give or take 1920 (40 ms).
    EXPECT_NEAR(w.samples.size() / 2.0, 2 * 48000.0, 48 * 40) << "chapter " << c;
    joined.insert(joined.end(), w.samples.begin(), w.samples.end());
    // The range's files are the same chapters.
    if (c == 2 || c == 3) {
      const DvdWav v = ReadDvdWav((range.path() / ("Title 01 - Chapter 0" + std::to_string(c) + ".wav")).string());
      EXPECT_TRUE(v.samples == w.samples) << "chapter " << c << " of the range differs";
    }
  }
  // The four chapters joined in order must equal the whole title sample for sample, which rules
  // out gaps and overlaps at the chapter marks.
  EXPECT_TRUE(joined == whole.samples) << "the chapters joined (" << joined.size() / 2 << " frames) are not the title ("
                                       << whole.samples.size() / 2 << " frames)";
}

// A title of 34 chapters: a job makes at most 32 files, so --chapters all
// is refused with a hint, nothing is written, and a range that fits goes.
TEST(RipChapters, MoreChaptersThanAJobHoldsAreRefusedWhole) {
  std::string error;
  // 34 s with 34 chapters makes each chapter 1 s long.
  const std::string disc = DvdFixture({"-d", "34", "-c", "34", "-a", "stereo"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir out;
  CommandResult r = Rip({"dvd", disc, "--title", "1", "--chapters", "all", "-f", "wav", "-o", out.str()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("at most 32"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("--chapters 1-32"), std::string::npos) << r.out;
  // The refusal comes before any file is written, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(out.path()));
  // The open range "33-" covers chapters 33 and 34, two files, well under the limit.
  r = Rip({"dvd", disc, "--title", "1", "--chapters", "33-", "-f", "wav", "-o", out.str()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::exists(out.path() / "Title 01 - Chapter 33.wav"));
  EXPECT_TRUE(fs::exists(out.path() / "Title 01 - Chapter 34.wav"));
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// Rate index 0 is 48000 and 1 is 44100. Streams 0xa0..0xa7 map to indexes 17..24, and 0x88 maps to
// 9. With --keep-all-channels and then --downmix, keepAll ends false.
TEST(DvdOutputOptions, RateChannelsAndStream) {
  struct Case {
    const char* line;
    bool ok;
    uint8_t rateIndex;
    bool keepAll;
    uint8_t streamIndex;
    const char* error;
  };
  const Case cases[] = {
      {"dvd d --dvd-rate 44100", true, 1, false, 0, ""},
      {"dvd d --dvd-rate 48000 --keep-all-channels", true, 0, true, 0, ""},
      {"dvd d --keep-all-channels --downmix", true, 0, false, 0, ""},
      {"dvd d --stream 0xa0", true, 0, false, 17, ""},
      {"dvd d --stream 0xA7", true, 0, false, 24, ""},
      {"dvd d --stream 0x88", true, 0, false, 9, ""},
      {"dvd d --stream 0xa8", false, 0, false, 0, "0xa0..0xa7"},
      {"dvd d --stream 0x9f", false, 0, false, 0, "0xa0..0xa7"},
      {"dvd d --dvd-rate 32000", false, 0, false, 0, "expected 48000 or 44100"},
      {"dvd d --keep-all-channels=1", false, 0, false, 0, "takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    cli::Options o;
    std::string error;
    // Appending a title and chapter gives every row a clip, so the outcome rests on the options
    // under test.
    ASSERT_EQ(Parse(std::string(c.line) + " --title 1 --chapter 1", o, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(o.settings.dvdOutputRateIndex, c.rateIndex);
    EXPECT_EQ(o.settings.dvdKeepAllChannels, c.keepAll);
    EXPECT_EQ(o.settings.dvdStreamIndex, c.streamIndex);
  }
}

}  // namespace
}  // namespace tavik::test

namespace tavik::test {
namespace {

// -f ac3 / -f dts: the clip's whole frames, copied unchanged: the file is
// the stream's frames from the one holding the begin mark to the one
// holding the end mark, ffmpeg decodes it cleanly, and the summary says
// the cut went outward to whole frames.
TEST(RipStreamCopy, WholeFramesByteForByte) {
  struct Case {
    const char* format;
    const char* spec;
    const char* stream;
    uint8_t id;
    uint32_t frameSamples;
  };
  const Case cases[] = {
      {"ac3", "stereo", "0x80", 0x80, 1536},
      {"dts", "stereo:codec=dts", "0x88", 0x88, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::string error;
    // A 4 s disc with 2 chapters. The clip 0.5..2.3 s lies within title 1, chapter 1.
    const std::string disc = DvdFixture({"-d", "4", "-c", "2", "-a", c.spec}, &error);
    if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
    TempDir out;
    const CommandResult r =
        Rip({"dvd", disc, "--clip", "1,1,0.5,2.3", "-f", c.format, "--stream", c.stream, "-o", out.str()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("whole frames"), std::string::npos) << r.out;
    const fs::path file = out.path() / (std::string("DVD Clip 01.") + c.format);
    const std::vector<uint8_t> copied = ReadFileBytes(file);
    ASSERT_FALSE(copied.empty());
    // The stream as the VOB carries it, from its first frame on.
    std::vector<uint8_t> es;
    // The first four bytes of each payload are dropped before joining, which leaves the stream's
    // bytes contiguous in es.
    for (const auto& p : SubstreamPayloads(ReadTitleSetVobs(disc, 1), c.id)) es.insert(es.end(), p.begin() + 4, p.end());
    // Frames are all of one size in these streams (constant bit rate).
    const uint32_t firstFrame = 500 * 48 / c.frameSamples;
    const uint32_t endFrame = (2300 * 48 + c.frameSamples - 1) / c.frameSamples;
    // With constant-size frames, the copy must split evenly into that many frames, and the
    // quotient gives one frame's size.
    ASSERT_EQ(copied.size() % (endFrame - firstFrame), 0u) << copied.size();
    const size_t frameBytes = copied.size() / (endFrame - firstFrame);
    // Where the stream's first frame starts in the payload bytes.
    size_t first = 0;
    const uint8_t ac3Sync[2] = {0x0B, 0x77};
    const uint8_t dtsSync[4] = {0x7F, 0xFE, 0x80, 0x01};
    const uint8_t* s = c.id == 0x80 ? ac3Sync : dtsSync;
    const size_t n = c.id == 0x80 ? 2 : 4;
    while (first + n <= es.size() && !std::equal(s, s + n, es.begin() + static_cast<long>(first))) ++first;
    // The clip's first frame lies firstFrame whole frames past the stream's first frame.
    const size_t from = first + firstFrame * frameBytes;
    ASSERT_LE(from + copied.size(), es.size());
    EXPECT_TRUE(std::equal(copied.begin(), copied.end(), es.begin() + static_cast<long>(from)))
        << "the copied frames are not frames " << firstFrame << ".." << endFrame << " of the stream";
    // With -v error, ffmpeg prints only errors. An exit status of 0 together with empty output
    // means the file decoded cleanly.
    const CommandResult decoded = RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.out;
    EXPECT_TRUE(decoded.out.empty()) << decoded.out;
  }
  // A copy of the other codec is refused with its reason.
  std::string error;
  const std::string disc = DvdFixture({"-d", "4", "-c", "2", "-a", "stereo"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir out;
  // This disc carries only the AC-3 stream that the first case reads at 0x80, so asking for DTS
  // without --stream has to be refused.
  const CommandResult r = Rip({"dvd", disc, "--clip", "1,1,0.5,2.3", "-f", "dts", "-o", out.str()});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("not a DTS stream"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavik::test
