// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC files that the clip's output stage writes itself: an LPCM stream at
// its own depth, rate and channels (decoded again by ffmpeg, byte for byte
// the authored PCM), every channel of an AC-3 stream with "Keep all
// channels" (5.1 in FLAC's order; a layout that is not FLAC's default for
// its count named by the channel-mask comment), and, with 44,100 Hz chosen,
// LPCM made into CD audio (16-bit stereo at 44,100 Hz) for WAV and FLAC.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/state.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// What ffprobe says of a file's first audio stream: "rate,channels,layout,bits".
std::string Probe(const fs::path& file) {
  const auto r = test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                   "stream=sample_rate,channels,channel_layout,bits_per_raw_sample", "-of",
                                   "csv=p=0", file.string()});
  return r.out;
}

class DvdFlacClipTest : public test::DvdJobTest {
 protected:
  void SetUp() override {
    if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffmpeg is not installed");
    DvdJobTest::SetUp();
  }
};

// 4 s in two chapters: a 16-bit stereo and a 16-bit mono LPCM stream.
const std::vector<std::string> kLpcmDisc = {"-d", "4", "-c", "2", "-a", "stereo:codec=lpcm:amp=0.9",
                                            "-a", "mono:codec=lpcm:tones=440"};

TEST_F(DvdFlacClipTest, LpcmToFlacIsTheAuthoredPcm) {
  std::string error;
  const std::string disc = test::DvdFixture(kLpcmDisc, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  struct Case {
    unsigned streamIndex;  // 17 = 0xA0
    int stream;
    unsigned channels;
    ClipMark mark;
    const char* file;
    const char* probe;
  };
  const Case cases[] = {
      {17, 0, 2, {1, 1, 0, 0, 4000, kClipWholeTitle}, "Title 01.flac", "48000,2,stereo,16\n"},
      {17, 0, 2, {1, 2, 0, 2000, 4000, kClipWholeChapter}, "Title 01 - Chapter 02.flac", "48000,2,stereo,16\n"},
      {18, 1, 1, {1, 1, 0, 1250, 3500, kClipMarked}, "DVD Clip 01.flac", "48000,1,mono,16\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    g_settings.dvdStreamIndex = static_cast<uint8_t>(c.streamIndex);
    RunClips(disc, {c.mark}, kFormatFlac);
    const fs::path file = out_ / c.file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Probe(file), c.probe);
    const Bytes authored =
        test::ReadFileBytes(fs::path(disc) / "pcm" / ("title1_stream" + std::to_string(c.stream) + ".raw"));
    const size_t frameBytes = 2u * c.channels;
    const size_t from = size_t{c.mark.beginMs} * 48 * frameBytes;
    const size_t to = size_t{c.mark.endMs} * 48 * frameBytes;
    ASSERT_LE(to, authored.size());
    const Bytes expected(authored.begin() + static_cast<long>(from), authored.begin() + static_cast<long>(to));
    const Bytes decoded = test::DecodeRaw(file, "s16le", &error);
    ASSERT_EQ(decoded.size(), expected.size()) << error;
    EXPECT_EQ(test::FirstDifference(decoded, expected), expected.size()) << "first differing byte";
    EXPECT_EQ(LastDvdJobSummary().itemsFailed, 0u);
  }
}

// A generated disc with a 24-bit LPCM stream: WAV and FLAC both hold the
// authored 24-bit samples, the whole title and a chapter.
TEST_F(DvdFlacClipTest, TwentyFourBitLpcmDiscToWavAndFlac) {
  std::string error;
  const std::string disc = test::DvdFixture({"-d", "4", "-c", "2", "-a", "stereo:codec=lpcm:bits=24:amp=0.9"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  const Bytes authored = test::ReadFileBytes(fs::path(disc) / "pcm" / "title1_stream0.raw");
  ASSERT_EQ(authored.size(), 4u * 48000 * 6);
  g_settings.dvdStreamIndex = 17;
  struct Case {
    uint8_t format;
    ClipMark mark;
    const char* file;
  };
  const Case cases[] = {
      {kFormatFlac, {1, 1, 0, 0, 4000, kClipWholeTitle}, "Title 01.flac"},
      {kFormatFlac, {1, 2, 0, 2000, 4000, kClipWholeChapter}, "Title 01 - Chapter 02.flac"},
      {kFormatWav, {1, 1, 0, 0, 4000, kClipWholeTitle}, "Title 01.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunClips(disc, {c.mark}, c.format);
    const fs::path file = out_ / c.file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Probe(file).substr(0, 8), "48000,2,");  // 48 kHz, two channels
    const Bytes decoded = test::DecodeRaw(file, "s24le", &error);
    const size_t from = size_t{c.mark.beginMs} * 48 * 6;
    const size_t to = size_t{c.mark.endMs} * 48 * 6;
    const Bytes expected(authored.begin() + static_cast<long>(from), authored.begin() + static_cast<long>(to));
    ASSERT_EQ(decoded.size(), expected.size()) << error;
    EXPECT_EQ(test::FirstDifference(decoded, expected), expected.size()) << "first differing byte";
    if (c.format == kFormatWav) {
      // The reference FLAC tool takes the 24-bit WAV as it is: no warning
      // about its header, and the samples unchanged.
      const test::CommandResult flac =
          test::RunCommand({"flac", "-f", "-s", "-o", (out_ / "again.flac").string(), file.string()});
      EXPECT_EQ(flac.exitCode, 0) << flac.out;
      EXPECT_EQ(flac.out.find("WARNING"), std::string::npos) << flac.out;
      EXPECT_EQ(test::FirstDifference(test::DecodeRaw(out_ / "again.flac", "s24le", &error), expected),
                expected.size());
    }
  }
}

// With 44,100 Hz chosen the clips are for an audio CD: LPCM is converted to
// 16-bit stereo at 44,100 Hz for WAV and FLAC alike (the mono stream on
// both channels), round((E - B) x 44,100) frames, at the stream's level.
TEST_F(DvdFlacClipTest, At44100LpcmBecomesCdAudio) {
  std::string error;
  const std::string disc = test::DvdFixture(kLpcmDisc, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  g_settings.dvdOutputRateIndex = 1;
  struct Case {
    unsigned streamIndex;
    uint8_t format;
    const char* file;
  };
  const Case cases[] = {
      {17, kFormatWav, "DVD Clip 01.wav"},
      {17, kFormatFlac, "DVD Clip 01.flac"},
      {18, kFormatFlac, "DVD Clip 01.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + std::to_string(c.streamIndex));
    g_settings.dvdStreamIndex = static_cast<uint8_t>(c.streamIndex);
    RunClips(disc, {{1, 1, 0, 250, 3001, kClipMarked}}, c.format);
    const fs::path file = out_ / c.file;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Probe(file).substr(0, 8), "44100,2,");
    const Bytes pcm = test::DecodeRaw(file, "s16le", &error);
    ASSERT_EQ(pcm.size() / 4, (2751u * 441 + 5) / 10) << error;
    // A second in: the stereo stream's 0.9 full-scale tones keep their
    // level through the conversion; the mono stream is on both channels
    // (mixed as a centre channel).
    double sum = 0;
    size_t unequal = 0;
    for (size_t i = 44100; i < 88200; ++i) {
      const double v = static_cast<int16_t>(test::Le16(pcm, 4 * i));
      sum += v * v;
      if (test::Le16(pcm, 4 * i) != test::Le16(pcm, 4 * i + 2)) ++unequal;
    }
    const double level = std::sqrt(sum / 44100);
    if (c.streamIndex == 17) {
      const double expected = 0.9 * 32768 / std::sqrt(2.0);
      EXPECT_NEAR(level, expected, expected * 0.03);
    } else {
      EXPECT_EQ(unequal, 0u);
      EXPECT_GT(level, 0.1 * 32768);  // the tone, at the downmix's centre level
    }
  }
}

// "Keep all channels" to FLAC: 5.1 as FLAC's six channels (ffprobe: 5.1),
// each channel at ffmpeg's level for it; a 3/1 stream (L R C S) as four
// channels whose mask is named in the comment, so that flac's own decoder
// writes the same speakers into its WAV file.
TEST_F(DvdFlacClipTest, KeepAllChannelsToFlac) {
  struct Case {
    const char* name;
    const char* spec;
    int channels;
    const char* probe;
    uint32_t flacMask;  // the mask flac -d writes (0: not checked)
  };
  const Case cases[] = {
      {"5.1", "5.1:tones=500/600/700/80/900/1000", 6, "48000,6,5.1,16\n", 0x3F},
      {"3/1", "4.0:tones=500/600/700/900", 4, nullptr, 0x107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::StreamDisc disc = test::MakeStreamDisc(c.spec);
    if (disc.root.empty()) TAVIK_SKIP_OR_FAIL(disc.error);
    ASSERT_EQ(disc.channels, c.channels) << disc.error;
    std::string error;
    g_settings.dvdStreamIndex = 0;
    g_settings.dvdKeepAllChannels = true;
    RunClips(disc.root, {{1, 1, 0, 200, 1800, kClipMarked}}, kFormatFlac);
    const fs::path file = out_ / "DVD Clip 01.flac";
    ASSERT_TRUE(fs::exists(file));
    if (c.probe != nullptr) {
      EXPECT_EQ(Probe(file), c.probe);
    }
    const Bytes pcm = test::DecodeRaw(file, "s16le", &error);
    ASSERT_EQ(pcm.size(), 1600u * 48 * 2 * size_t(c.channels)) << error;
    ASSERT_NO_FATAL_FAILURE(test::ExpectChannelLevelsLike(reinterpret_cast<const int16_t*>(pcm.data()), disc.reference,
                                                          200 * 48, 48000, c.channels));
    if (test::HaveTool("flac")) {
      const fs::path wav = dir_.path() / "flac.wav";
      const auto r = test::RunCommand({"flac", "-d", "-s", "-f", "-o", wav.string(), file.string()});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const Bytes w = test::ReadFileBytes(wav);
      ASSERT_GT(w.size(), 44u);
      // flac writes the extensible header for more than two channels.
      ASSERT_EQ(test::Le16(w, 20), 0xFFFE);
      EXPECT_EQ(test::Le32(w, 40), c.flacMask);
    } else if (test::InCi()) {
      ADD_FAILURE() << "flac is not installed";
    }
  }
}

}  // namespace
}  // namespace tavik
