// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeMp3 fed through g_pcmRing by a writer thread, as a job feeds it;
// the files are read back with ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <optional>
#include <functional>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode/item_file.h"
#include "encode/id3_tag.h"
#include "encode_test_util.h"
#include "core/ring_buffer.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Decoded;
using test::SoundCase;
using test::SystemPython;
using test::Tone;

class Mp3EncoderTest : public test::EncoderTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadMp3Encoder()); }
  static void TearDownTestSuite() { UnloadMp3Encoder(); }

  void RunEncoder() override { EncodeMp3(&window_, g_mp3Job); }
  std::string JobPath() const override { return g_mp3Job.path; }

  // Starts a job of this kind with the path in g_mp3Job.
  void Start(int32_t discKind) {
    test::StartJob(discKind);
    g_mp3Job.path = (dir_ / "Track 01.mp3").string();
  }
};

// ---- sound, rate, channels, length ----

class Mp3Sound : public Mp3EncoderTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(Mp3Sound, ComesBackAtItsFrequencyLevelAndLength) {
  const SoundCase& c = GetParam();
  Start(c.discKind);
  c.change(g_settings);
  const uint32_t inRate = c.discKind == kDiscDvd ? 48000 : 44100;
  const size_t inFrames = inRate * 3;
  Encode(test::StereoSine(inRate, inFrames, c.left, c.right), c.discKind == kDiscDvd);
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());

  const Decoded d = test::DecodeWithFfmpeg(g_mp3Job.path);
  ASSERT_TRUE(d.ok) << d.log;
  EXPECT_EQ(d.rate, c.rate);
  ASSERT_EQ(d.channels, c.channels);
  const double expectFrames = static_cast<double>(inFrames) * c.rate / inRate;
  EXPECT_NEAR(static_cast<double>(d.frames()), expectFrames, 1152);
  test::ExpectChannels(d, c.expect);
  // The info frame gives players the right duration (VBR included); the
  // container duration counts whole frames with the encoder's delay.
  const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
  ASSERT_TRUE(p.ok);
  EXPECT_NEAR(p.duration, expectFrames / c.rate, 2 * 1152.0 / c.rate);
  if (c.discKind == kDiscDvd) {
    // Read the moment g_encoderDone was seen: already tagged and complete.
    const test::Mp3Scan scan = test::ScanMp3(doneFile_);
    EXPECT_GT(scan.tagBytes, 0u);
    EXPECT_EQ(scan.trailingBytes, 0u);
    EXPECT_EQ(doneFile_.size(), test::ReadFileBytes(g_mp3Job.path).size());
  }
}

const double kRms = 1 / std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Settings, Mp3Sound,
    ::testing::Values(
        SoundCase{"CdDefaults", kDiscAudioCd, [](Settings&) {}, {440, 0.5}, {1000, 0.25}, 44100, 2,
                  {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}},
        // Mono is the mean of both sides: 0.4, not 0.6 (left) or 0.8 (sum).
        SoundCase{"Cd32kMono", kDiscAudioCd,
                  [](Settings& s) { s.mp3SampleRateIndex = 0; s.mp3ChannelsIndex = 0; },
                  {440, 0.6}, {440, 0.2}, 32000, 1, {{440, 0.4 * kRms}}},
        SoundCase{"Cd48kJointStereoVbr", kDiscAudioCd,
                  [](Settings& s) {
                    s.mp3SampleRateIndex = 2;
                    s.mp3ChannelsIndex = 2;
                    s.mp3VbrEnabled = true;
                    s.mp3VbrQuality = 2;
                  },
                  {440, 0.5}, {1000, 0.25}, 48000, 2, {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}},
        SoundCase{"CdPresetStandard", kDiscAudioCd, [](Settings& s) { s.mp3QualityIndex = 6; },
                  {440, 0.5}, {1000, 0.25}, 44100, 2, {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}},
        // A DVD clip stays 48,000 Hz stereo whatever the page says.
        SoundCase{"DvdIgnoresMonoAnd32k", kDiscDvd,
                  [](Settings& s) { s.mp3SampleRateIndex = 0; s.mp3ChannelsIndex = 0; },
                  {440, 0.5}, {1000, 0.25}, 48000, 2, {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}}),
    test::SoundCaseName);

// ---- the same stream as the library's own command ----

struct SameAsCommandCase {
  const char* name;
  std::function<void(Settings&)> change;
  std::vector<std::string> lameArgs;  // the command's options for the same settings
};

class Mp3SameAsCommand : public Mp3EncoderTest, public ::testing::WithParamInterface<SameAsCommandCase> {};

// With the same settings the library's command writes the same frames
// (info frame included) as the encoder does behind its ID3v2 tag.
TEST_P(Mp3SameAsCommand, FramesAreByteForByteTheSame) {
  if (!test::HaveTool("lame")) GTEST_SKIP() << "lame missing";
  const SameAsCommandCase& c = GetParam();
  Start(kDiscAudioCd);
  c.change(g_settings);
  auto pcm = test::StereoSine(44100, 88200, {440, 0.5}, {1000, 0.25});
  const auto raw = dir_ / "input.raw";
  test::WriteFileBytes(raw, pcm);
  Encode(std::move(pcm));

  const auto theirs = dir_ / "command.mp3";
  std::vector<std::string> argv = {"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                   "--little-endian", "--nores", "--noreplaygain"};
  argv.insert(argv.end(), c.lameArgs.begin(), c.lameArgs.end());
  argv.insert(argv.end(), {raw.string(), theirs.string()});
  const test::CommandResult r = test::RunCommand(argv);
  ASSERT_EQ(r.exitCode, 0) << r.out;

  const auto ours = test::ReadFileBytes(g_mp3Job.path);
  const size_t tag = test::ScanMp3(ours).tagBytes;
  ASSERT_GT(tag, 0u);
  const std::vector<uint8_t> frames(ours.begin() + static_cast<long>(tag), ours.end());
  const auto expected = test::ReadFileBytes(theirs);
  EXPECT_EQ(frames.size(), expected.size());
  EXPECT_TRUE(frames == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Mp3SameAsCommand,
    ::testing::Values(
        // "Very high" is quality 2.
        SameAsCommandCase{"Defaults", [](Settings&) {}, {"-m", "s", "-q", "2", "--cbr", "-b", "128"}},
        SameAsCommandCase{"VbrWithMaximum",
                          [](Settings& s) {
                            s.mp3VbrEnabled = true;
                            s.mp3VbrQuality = 4;
                            s.mp3VbrMaxBitrateIndex = 9;
                          },
                          // The page's bit rate (128) is the VBR minimum.
                          {"-m", "s", "-q", "2", "-V", "4", "-b", "128", "-B", "160"}},
        SameAsCommandCase{"JointStereo32k",
                          [](Settings& s) {
                            s.mp3ChannelsIndex = 2;
                            s.mp3SampleRateIndex = 0;
                            s.mp3BitrateIndex = 6;
                          },
                          {"-m", "j", "-q", "2", "--cbr", "-b", "96", "--resample", "32"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the ID3v2 tag ----

struct TagCase {
  const char* name;
  uint16_t genreIndex;
  uint16_t trackNumber;
  const char* genre;  // as ffprobe reads it; nullptr = no genre frame
  const char* track;
};

class Mp3Tags : public Mp3EncoderTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(Mp3Tags, FramesCarryTheItemsTags) {
  const TagCase& c = GetParam();
  Start(kDiscAudioCd);
  g_currentItem = 3;
  ItemTags& t = g_itemTags[2];
  t.genreIndex = c.genreIndex;
  t.trackNumber = c.trackNumber;
  t.year = "1999";
  t.title = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x98\x83";  // "Grüße ☃": not Latin-1
  t.artist = "The Artist";
  t.album = "An Album";
  t.comment = DefaultComment();  // two line feeds inside
  Encode(test::StereoSine(44100, 22050, {440, 0.5}, {440, 0.5}));

  const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.tags.count("artist") ? p.tags.at("artist") : "", "The Artist");
  EXPECT_EQ(p.tags.count("album") ? p.tags.at("album") : "", "An Album");
  EXPECT_EQ(p.tags.count("title") ? p.tags.at("title") : "", t.title);
  EXPECT_EQ(p.tags.count("date") ? p.tags.at("date") : "", "1999");
  EXPECT_EQ(p.tags.count("Quillmar Aurilex") ? p.tags.at("Quillmar Aurilex") : "", DefaultComment());
  EXPECT_EQ(p.tags.count("track") ? p.tags.at("track") : "", c.track);
  if (c.genre != nullptr) {
    EXPECT_EQ(p.tags.count("genre") ? p.tags.at("genre") : "", c.genre);
  } else {
    EXPECT_EQ(p.tags.count("genre"), 0u);
  }

  // An ID3v2.3 tag in front of the audio, no ID3v1 tag behind it.
  const auto bytes = test::ReadFileBytes(g_mp3Job.path);
  ASSERT_GT(bytes.size(), 138u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("ID3\x03", 4));
  EXPECT_NE(std::string(bytes.end() - 128, bytes.end() - 125), "TAG");
  const test::Mp3Scan scan = test::ScanMp3(bytes);
  ASSERT_FALSE(scan.frames.empty());
  EXPECT_TRUE(scan.frames.front().info);
  EXPECT_EQ(scan.trailingBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Mp3Tags,
                         ::testing::Values(TagCase{"Blues", 1, 7, "Blues", "7/32"},
                                           TagCase{"NoGenre", 0, 7, nullptr, "7/32"},
                                           // Genre number 147, named by ffprobe's own table;
                                           // track: the low 8 bits (263 = 0x107).
                                           TagCase{"LastGenre", 148, 263, "Synthpop", "7/32"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the year as typed, and a tag written over a tag ----

// A tool this test needs: in CI its absence fails the test, elsewhere it skips.
#define REQUIRE_TOOL(ok, what)                                          \
  do {                                                                  \
    if (!(ok)) {                                                        \
      if (std::getenv("CI") != nullptr) FAIL() << what << " missing";   \
      GTEST_SKIP() << what << " missing";                               \
    }                                                                   \
  } while (0)

// The ID3v2 tag as mutagen reads it, frames untranslated (an ID3v2.3 tag
// keeps its TYER): "version" (e.g. "2.3.0") and per frame key its texts
// joined by '|', line feeds as "\n". Empty when mutagen failed.
std::map<std::string, std::string> ReadWithMutagen(const std::string& path) {
  static const char* kScript = R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1], translate=False)
print("version=" + ".".join(str(v) for v in t.version))
for key, frame in sorted(t.items()):
    texts = [str(x) for x in getattr(frame, "text", [])]
    print(key + "=" + "|".join(texts).replace("\n", "\\n"))
)PY";
  const test::CommandResult r = test::RunCommand({SystemPython(), "-c", kScript, path});
  std::map<std::string, std::string> frames;
  if (r.exitCode != 0) {
    ADD_FAILURE() << "mutagen: " << r.out;
    return frames;
  }
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) frames[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return frames;
}

bool HaveMutagen() { return test::HavePythonModule("mutagen.id3"); }

std::string Escaped(std::string s) {
  for (size_t at = 0; (at = s.find('\n', at)) != std::string::npos; at += 2) s.replace(at, 1, "\\n");
  return s;
}

// ffprobe names a TYER of four digits "date" and keeps any other under its
// own name.
std::string FfprobeYear(const test::Probe& p) {
  if (p.tags.count("date") != 0) return p.tags.at("date");
  return p.tags.count("TYER") != 0 ? p.tags.at("TYER") : "";
}

// Whatever the user typed in the Year field comes back unchanged, from
// ffprobe and from mutagen, in the tag's one TYER frame.
TEST_F(Mp3EncoderTest, YearIsWrittenAsTyped) {
  REQUIRE_TOOL(test::HaveTool("ffprobe"), "ffprobe");
  REQUIRE_TOOL(HaveMutagen(), "python3-mutagen");
  Start(kDiscAudioCd);
  Encode(test::StereoSine(44100, 11025, {440, 0.5}, {440, 0.5}));
  const std::vector<uint8_t> encoded = test::ReadFileBytes(g_mp3Job.path);
  for (const char* year : {"99", "'99", "2004/05", "1999", "1999-12-31", ""}) {
    const std::string path = (dir_ / "year.mp3").string();
    test::WriteFileBytes(path, encoded);  // tagged once by the encoder already
    ItemTags tags;
    tags.year = year;
    tags.title = "Year";
    ASSERT_TRUE(WriteId3v2Tag(path, tags)) << year;

    const test::Probe p = test::ProbeWithFfprobe(path);
    ASSERT_TRUE(p.ok) << year;
    EXPECT_EQ(FfprobeYear(p), year) << "ffprobe, year " << year;
    const auto frames = ReadWithMutagen(path);
    EXPECT_EQ(frames.count("version") ? frames.at("version") : "", "2.3.0");
    EXPECT_EQ(frames.count("TYER") ? frames.at("TYER") : "", year) << "mutagen, year " << year;
    EXPECT_EQ(frames.count("TDRC") + frames.count("TDAT") + frames.count("TIME"), 0u) << year;
    EXPECT_EQ(frames.count("TYER"), *year != '\0' ? 1u : 0u) << year;
  }
}

// A tag written over the file's own earlier tag (a re-rip into the same
// folder, a second job on the same file) replaces it: one comment with our
// description, one year, the new texts, other comments kept.
TEST_F(Mp3EncoderTest, TagWrittenOverAnEarlierTagReplacesIt) {
  REQUIRE_TOOL(test::HaveTool("ffprobe"), "ffprobe");
  REQUIRE_TOOL(HaveMutagen(), "python3-mutagen");
  // Every pass writes the same file: replacing was chosen.
  SetReplaceExistingFiles(true);
  struct Restore {
    ~Restore() { SetReplaceExistingFiles(false); }
  } restore;
  Start(kDiscAudioCd);
  g_itemTags[0].year = "'99";
  g_itemTags[0].comment = DefaultComment();
  Encode(test::StereoSine(44100, 11025, {440, 0.5}, {440, 0.5}));
  ASSERT_EQ(ReadWithMutagen(g_mp3Job.path).count("TYER"), 1u);

  // Someone else's comment, added with mutagen, must survive.
  ASSERT_EQ(test::RunCommand({SystemPython(), "-c",
                              "import sys\nfrom mutagen.id3 import ID3, COMM\nt = ID3(sys.argv[1])\n"
                              "t.add(COMM(encoding=0, lang='eng', desc='other', text=['kept']))\n"
                              "t.save(v2_version=3)\n",
                              g_mp3Job.path})
                .exitCode,
            0);

  struct Pass {
    const char* year;
    std::string comment;
  };
  const Pass passes[] = {{"2004/05", "second pass"}, {"2004/05", "second pass"}, {"1999", DefaultComment()}};
  for (const Pass& pass : passes) {
    ItemTags tags;
    tags.year = pass.year;
    tags.comment = pass.comment;
    tags.title = "Again";
    ASSERT_TRUE(WriteId3v2Tag(g_mp3Job.path, tags));
    const auto frames = ReadWithMutagen(g_mp3Job.path);
    size_t ours = 0, comments = 0;
    for (const auto& [key, text] : frames) {
      if (!key.starts_with("COMM")) continue;
      ++comments;
      if (key.starts_with(std::string("COMM:") + kId3CommentDescription + ":")) {
        ++ours;
        EXPECT_EQ(text, Escaped(pass.comment));
      }
    }
    EXPECT_EQ(ours, 1u) << pass.comment;
    EXPECT_EQ(comments, 2u) << "the other comment is kept";
    EXPECT_EQ(frames.count("TYER") ? frames.at("TYER") : "", pass.year);
    EXPECT_EQ(frames.count("TIT2") ? frames.at("TIT2") : "", "Again");
    const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.tags.count(kId3CommentDescription) ? p.tags.at(kId3CommentDescription) : "", pass.comment);
    EXPECT_EQ(FfprobeYear(p), pass.year);
  }

  // A re-rip of the item into the same file.
  Start(kDiscAudioCd);
  g_itemTags[0].year = "2004/05";
  g_itemTags[0].comment = DefaultComment();
  Encode(test::StereoSine(44100, 11025, {440, 0.5}, {440, 0.5}));
  const auto frames = ReadWithMutagen(g_mp3Job.path);
  EXPECT_EQ(frames.count(std::string("COMM:") + kId3CommentDescription + ":eng"), 1u);
  EXPECT_EQ(frames.count("TYER") ? frames.at("TYER") : "", "2004/05");
  const Decoded d = test::DecodeWithFfmpeg(g_mp3Job.path);
  EXPECT_TRUE(d.ok) << d.log;
}

// ---- stop and failures ----

TEST_F(Mp3EncoderTest, StopLeavesAShorterPlayableTaggedFile) {
  Start(kDiscAudioCd);
  g_itemTags[0].title = "Stopped";
  // 10 s planned; the job is stopped after 5 s have gone into the ring.
  Encode(test::StereoSine(44100, 441000, {440, 0.5}, {1000, 0.25}), false, size_t{44100 * 4 * 5});
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());
  const Decoded d = test::DecodeWithFfmpeg(g_mp3Job.path);
  ASSERT_TRUE(d.ok) << d.log;
  const double seconds = static_cast<double>(d.frames()) / d.rate;
  EXPECT_GT(seconds, 3.0);
  EXPECT_LT(seconds, 5.1);
  EXPECT_NEAR(test::ChannelFrequency(d, 0), 440, 4.4);
  const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
  EXPECT_EQ(p.tags.count("title") ? p.tags.at("title") : "", "Stopped");
  // The info frame counts what the file holds.
  EXPECT_NEAR(p.duration, seconds, 2 * 1152.0 / d.rate);
}

// A source that ends before its first byte still gives a whole, tagged file.
// An item without audio is no valid MP3: no file is made and the outcome
// says why.
TEST_F(Mp3EncoderTest, EmptyItemLeavesNoFile) {
  Start(kDiscAudioCd);
  Encode({});
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());
  EXPECT_FALSE(std::filesystem::exists(g_mp3Job.path));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "no temporary file is left";
  EXPECT_EQ(g_mp3Job.outcome.status, ItemStatus::kFailed);
  EXPECT_EQ(g_mp3Job.outcome.reason, "no audio");
}

TEST_F(Mp3EncoderTest, UncreatablePathMakesNoFileAndReleasesTheWriter) {
  Start(kDiscAudioCd);
  g_mp3Job.path = (dir_ / "missing" / "Track 01.mp3").string();
  // More than the ring holds: the writer must not wait for a reader that is gone.
  Encode(test::StereoSine(44100, 44100 * 60, {440, 0.5}, {440, 0.5}));
  EXPECT_FALSE(writerFinished_);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());
  EXPECT_NE(Log().find("cannot create"), std::string::npos);
}

TEST_F(Mp3EncoderTest, WithoutTheLibraryTheItemIsSkipped) {
  UnloadMp3Encoder();
  Start(kDiscAudioCd);
  Encode(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}));
  ASSERT_TRUE(LoadMp3Encoder());
  EXPECT_FALSE(std::filesystem::exists(g_mp3Job.path));
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());
}

// A full disk fails the item: the file that held the name before is kept
// as it was, and the temporary file is removed.
TEST_F(Mp3EncoderTest, FullDiskFailsTheItemAndKeepsThePreviousFile) {
  Start(kDiscAudioCd);
  const std::vector<uint8_t> previous = {'g', 'o', 'o', 'd'};
  test::WriteFileBytes(g_mp3Job.path, previous);
  constexpr uint64_t kLimit = 100 * 1024;
  {
    test::FileSizeLimit limit(kLimit);
    // 10 s at 128 kbps is 160 KB.
    Encode(test::StereoSine(44100, 441000, {440, 0.5}, {440, 0.5}));
  }
  EXPECT_EQ(g_encoderDone.load(), 1);
  EXPECT_TRUE(ReportedEnd());
  EXPECT_NE(Log().find("the file size limit was reached"), std::string::npos) << Log();
  EXPECT_EQ(test::ReadFileBytes(g_mp3Job.path), previous);
  EXPECT_EQ(g_mp3Job.outcome.status, ItemStatus::kFailed);
  EXPECT_EQ(g_mp3Job.outcome.reason, "cannot write the file: the file size limit was reached");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

// The tag is written after the audio and moves it back to make room: when
// that meets the file size limit the item fails with the reason and no file
// takes the final name. The same item without a limit is complete.
TEST_F(Mp3EncoderTest, TagThatDoesNotFitFailsTheItem) {
  struct Case {
    uint64_t limit;  // 0: none
    ItemStatus status;
    const char* reason;
  };
  // 2 s at 128 kbps is about 32 KB of audio; the comment alone is 60 KB.
  const Case cases[] = {
      {0, ItemStatus::kComplete, ""},
      {64 * 1024, ItemStatus::kFailed, "cannot write the ID3 tag: the file size limit was reached"},
      {40 * 1024, ItemStatus::kFailed, "cannot write the ID3 tag: the file size limit was reached"},
  };
  for (const Case& c : cases) {
    Start(kDiscAudioCd);
    g_itemTags[0].comment = std::string(60000, 'x');
    g_itemTags[0].title = "Long";
    const std::vector<uint8_t> previous = {'g', 'o', 'o', 'd'};
    test::WriteFileBytes(g_mp3Job.path, previous);
    {
      std::optional<test::FileSizeLimit> limit;
      if (c.limit != 0) limit.emplace(c.limit);
      Encode(test::StereoSine(44100, 88200, {440, 0.5}, {440, 0.5}));
    }
    EXPECT_EQ(g_mp3Job.outcome.status, c.status) << c.limit;
    EXPECT_EQ(g_mp3Job.outcome.reason, c.reason) << c.limit;
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left, limit " << c.limit;
    if (c.status != ItemStatus::kComplete) {
      EXPECT_EQ(test::ReadFileBytes(g_mp3Job.path), previous) << c.limit;
      continue;
    }
    const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
    ASSERT_TRUE(p.ok);
    EXPECT_NEAR(p.duration, 2.0, 0.06);
    EXPECT_EQ(p.tags.count(kId3CommentDescription) ? p.tags.at(kId3CommentDescription).size() : 0u, 60000u);
    const Decoded d = test::DecodeWithFfmpeg(g_mp3Job.path);
    ASSERT_TRUE(d.ok) << d.log;
    EXPECT_NEAR(static_cast<double>(d.frames()), 88200.0, 1152);
  }
}

// The bytes after the old leading block come out unchanged behind the new
// one, whatever the sizes (across the 64 KiB blocks the move works in).
TEST(Id3LeadingBytes, RestOfTheFileFollowsTheNewBytes) {
  struct Case {
    size_t fileSize, oldLength, newLength;
  };
  const Case cases[] = {
      {1000, 0, 10},       {1000, 100, 100},       {1000, 100, 2000},       {200000, 0, 70000},
      {200000, 10, 65536}, {131072, 65536, 65537}, {300000, 4096, 200000},  {10, 10, 30},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    std::vector<uint8_t> before(c.fileSize);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 7 + i / 251);
    const std::string path = (dir / "f.bin").string();
    test::WriteFileBytes(path, before);
    std::vector<uint8_t> lead(c.newLength, 0xA5);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReplaceLeadingBytes(fd, c.oldLength, lead.data(), lead.size(), c.fileSize), 0);
    ::close(fd);
    std::vector<uint8_t> expect = lead;
    expect.insert(expect.end(), before.begin() + static_cast<std::ptrdiff_t>(c.oldLength), before.end());
    EXPECT_TRUE(test::ReadFileBytes(path) == expect)
        << c.fileSize << " " << c.oldLength << " " << c.newLength;
  }
}

// Under a file size limit the move fails with EFBIG before the old bytes
// are touched where the file would grow.
TEST(Id3LeadingBytes, SizeLimitIsReported) {
  test::TempDir dir;
  const std::string path = (dir / "f.bin").string();
  test::WriteFileBytes(path, std::vector<uint8_t>(50000, 1));
  std::vector<uint8_t> lead(20000, 2);
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  int err = 0;
  {
    test::FileSizeLimit limit(60000);
    err = ReplaceLeadingBytes(fd, 0, lead.data(), lead.size(), 50000);
  }
  ::close(fd);
  EXPECT_EQ(err, EFBIG);
}

// A long tag replaced by a short one keeps the audio where it is (the rest
// becomes padding); a short one replaced by a long one moves it back.
// Either way the audio bytes are unchanged and the file plays.
TEST_F(Mp3EncoderTest, RetaggingKeepsTheAudioBytes) {
  Start(kDiscAudioCd);
  g_itemTags[0].comment = "short";
  Encode(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}));
  ASSERT_EQ(g_mp3Job.outcome.status, ItemStatus::kComplete);
  const auto audioOf = [](const std::vector<uint8_t>& file) {
    EXPECT_GE(file.size(), 10u);
    const size_t tag = 10 + (size_t{file[6]} << 21 | size_t{file[7]} << 14 | size_t{file[8]} << 7 | file[9]);
    return std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(tag), file.end());
  };
  const std::vector<uint8_t> audio = audioOf(test::ReadFileBytes(g_mp3Job.path));
  ASSERT_GT(audio.size(), 10000u);
  for (size_t length : {30000u, 5u, 100000u, 0u}) {
    ItemTags tags;
    tags.title = "Again";
    tags.comment = std::string(length, 'c');
    std::string reason;
    ASSERT_TRUE(WriteId3v2Tag(g_mp3Job.path, tags, &reason)) << reason;
    const auto file = test::ReadFileBytes(g_mp3Job.path);
    EXPECT_TRUE(audioOf(file) == audio) << length;
    const test::Probe p = test::ProbeWithFfprobe(g_mp3Job.path);
    ASSERT_TRUE(p.ok) << length;
    EXPECT_EQ(p.tags.count("title") ? p.tags.at("title") : "", "Again") << length;
    EXPECT_EQ(p.tags.count(kId3CommentDescription) ? p.tags.at(kId3CommentDescription).size() : 0u, length);
  }
}

}  // namespace
}  // namespace tavik
