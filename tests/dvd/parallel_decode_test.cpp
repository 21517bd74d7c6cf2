// SPDX-License-Identifier: GPL-3.0-or-later
// The two decoder workers against one decoder in line: the same samples up
// to liba52's dither noise, the same length and time, over streams of every
// layout and rate, lengths around the run boundaries, clips cut inside runs,
// a stream that changes its channel mode, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "dvd/a52_api.h"
#include "dvd/ac3_decoder.h"
#include "dvd/dvd_test_support.h"
#include "dvd/staging_buffer.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Bytes;

// The largest difference between a sample from the workers and the same
// sample from one decoder, for tone streams: each run starts on a fresh
// decoder, so liba52's dither generator (used for mantissas sent with no
// bits) stands at another point than in one decoder running through.
// Measured over the cases below: up to 7 at 48 kHz, 9 at 32 kHz (where the
// rate conversion's own dither adds up to 2); a little room on top.
constexpr int kToneDitherBound = 12;

// Frames of an elementary stream, split by their headers.
std::vector<Bytes> SplitFrames(const Bytes& es) {
  std::vector<Bytes> frames;
  size_t at = 0;
  while (at + 7 <= es.size()) {
    int flags = 0, rate = 0, bitrate = 0;
    const int length = a52_syncinfo(const_cast<uint8_t*>(&es[at]), &flags, &rate, &bitrate);
    if (length <= 0 || at + static_cast<size_t>(length) > es.size()) break;
    frames.emplace_back(es.begin() + static_cast<long>(at), es.begin() + static_cast<long>(at) + length);
    at += static_cast<size_t>(length);
  }
  return frames;
}

Bytes Join(const std::vector<Bytes>& frames, size_t from, size_t count) {
  Bytes es;
  for (size_t i = from; i < from + count && i < frames.size(); ++i) es.insert(es.end(), frames[i].begin(), frames[i].end());
  return es;
}

class ParallelDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PrepareClip();
    g_settings.normalGain = 0;
    g_settings.inverseSquaredGain = 0;
    g_settings.centerLevel = 1;
    g_settings.rearLevel = 1;
    g_settings.lfeLevel = 1;
  }
  void TearDown() override {
    SetClipDecodeThreads(0);
    ReleaseStagingBuffer();
    ResetSharedState();
  }

  // The frames of a generated disc's first audio stream; empty (and the
  // test ends) when the fixture cannot be made.
  std::vector<Bytes> DiscFrames(const std::string& audio) {
    std::string error;
    const std::string root = test::DvdFixture({"-d", "8", "-c", "1", "-a", audio}, &error);
    EXPECT_FALSE(root.empty()) << error;
    if (root.empty()) return {};
    test::PrepareClip();
    return SplitFrames(test::ElementaryStream(test::ReadTitleSetVobs(root, 1)));
  }

  // Pink noise in every channel, 6 s, encoded by ffmpeg: every band needs
  // its bits, and many mantissas go with none (dithered).
  std::vector<Bytes> NoiseFrames(int channels, const std::string& bitrate) {
    std::string filter;
    std::string inputs;
    for (int c = 0; c < channels; ++c) {
      filter += "anoisesrc=d=6:c=pink:a=0.3:r=48000:s=" + std::to_string(c + 1) + "[n" + std::to_string(c) + "];";
      inputs += "[n" + std::to_string(c) + "]";
    }
    filter += inputs + "amerge=inputs=" + std::to_string(channels);
    if (channels == 6) filter += ",aformat=channel_layouts=5.1";
    const std::string out = (dir / ("noise" + std::to_string(channels) + ".ac3")).string();
    const auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-filter_complex", filter, "-c:a", "ac3",
                                     "-b:a", bitrate, "-f", "ac3", out});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return SplitFrames(test::ReadFileBytes(out));
  }

  struct Decoded {
    std::vector<int16_t> samples;
    uint32_t seconds = 0;
  };
  Decoded Decode(const Bytes& es, unsigned threads, ClipDecodeStart start = {}) {
    SetClipDecodeThreads(threads);
    const std::string path = (dir / "clip.wav").string();
    std::filesystem::remove(path);
    BeginClipDecode(start);
    test::FeedSectorRing(test::InSectors(es));
    DecodeClip(path);
    return {test::ReadDvdWav(path).samples, g_decodedSeconds.load()};
  }

  // Decodes `es` in line and on the workers and compares: the same length
  // and time, and samples within `bound` of each other, but for the stream's
  // last two frames (the encoder ends the tones abruptly: a broadband
  // transient, where the dither differs by some hundreds). At 48 kHz (no
  // rate conversion, whose own dither is seeded afresh by every clip) the
  // first run is the same decoder's work on both sides, bit for bit, and
  // the workers give the same samples every time.
  void ExpectWorkersMatchOneDecoder(const Bytes& es, int bound, bool at48k, ClipDecodeStart start = {}) {
    const Decoded one = Decode(es, 1, start);
    const Decoded two = Decode(es, 2, start);
    ASSERT_FALSE(one.samples.empty());
    ASSERT_EQ(two.samples.size(), one.samples.size());
    EXPECT_EQ(two.seconds, one.seconds);
    const size_t tail = 2 * 2 * 1536 * 48000 / 32000;
    const size_t compared = one.samples.size() > tail ? one.samples.size() - tail : 0;
    int worst = 0;
    for (size_t i = 0; i < compared; ++i) worst = std::max(worst, std::abs(one.samples[i] - two.samples[i]));
    EXPECT_LE(worst, bound);
    if (!at48k) return;
    const size_t firstRun = std::min(one.samples.size(), kDecodeRunFrames * 1536 * 2);
    const size_t from = static_cast<size_t>(std::max<int64_t>(start.skipMs, 0)) * 48 * 2;
    if (from < firstRun) {
      EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.begin() + static_cast<long>(firstRun - from),
                             two.samples.begin()));
    }
    EXPECT_TRUE(Decode(es, 2, start).samples == two.samples);
  }

  // Signal to difference ratio in dB of b against a (a is the signal).
  static double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b, double bScale = 1.0) {
    double signal = 0;
    double error = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      signal += static_cast<double>(a[i]) * a[i];
      const double e = a[i] - std::trunc(b[i] * bScale);
      error += e * e;
    }
    return 10 * std::log10(signal / std::max(error, 1.0));
  }

  test::TempDir dir;
};

TEST_F(ParallelDecodeTest, LengthsAroundTheRunsMatchOneDecoder) {
  constexpr size_t kRun = kDecodeRunFrames;
  struct Source {
    const char* audio;
    std::vector<size_t> frames;  // stream lengths in frames; 0 = the whole stream
    bool at48k = true;
  };
  const Source sources[] = {
      {"stereo:tones=440/1000:amp=0.7", {1, kRun - 1, kRun, kRun + 1, 2 * kRun + 1, 0}},
      {"mono:tones=500", {1, kRun + 1, 0}},
      {"5.1", {2, kRun, 3 * kRun - 1, 0}},
      {"stereo:tones=1000/1200:rate=44100", {kRun + 1, 0}, false},
      {"stereo:tones=1000/1200:rate=32000", {kRun - 1, 0}, false},
  };
  for (const Source& source : sources) {
    const auto frames = DiscFrames(source.audio);
    ASSERT_GT(frames.size(), 3 * kRun) << source.audio;
    for (const size_t n : source.frames) {
      SCOPED_TRACE(std::string(source.audio) + ", frames " + std::to_string(n));
      ExpectWorkersMatchOneDecoder(Join(frames, 0, n == 0 ? frames.size() : n), kToneDitherBound, source.at48k);
    }
  }
}

// In noise many mantissas go with no bits and the dither is loud: there the
// workers differ from one decoder about as much as ffmpeg's decoder (which
// dithers the same mantissas with its own generator) does, some 15 dB below
// the signal at 192 kbit/s, and no more.
TEST_F(ParallelDecodeTest, NoiseDiffersFromOneDecoderOnlyByTheDither) {
  if (!test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg is not installed");
  const auto frames = NoiseFrames(2, "192k");
  ASSERT_GT(frames.size(), 100u);
  const Bytes es = Join(frames, 0, frames.size());
  const Decoded one = Decode(es, 1);
  const Decoded two = Decode(es, 2);
  ASSERT_EQ(two.samples.size(), one.samples.size());
  EXPECT_EQ(two.seconds, one.seconds);
  int channels = 0;
  std::string error;
  const auto ffmpeg = test::FfmpegDecode((dir / "noise2.ac3").string(), 0, &channels, &error);
  ASSERT_EQ(channels, 2) << error;
  const double ffmpegSnr = Snr(one.samples, ffmpeg, 32000.0 / 32768);
  const double workersSnr = Snr(one.samples, two.samples);
  EXPECT_GT(ffmpegSnr, 10.0);  // the comparison itself is sound
  EXPECT_GE(workersSnr, ffmpegSnr - 1.0) << "ffmpeg " << ffmpegSnr << " dB";
  // The first run is the same decoder's work on both sides.
  EXPECT_TRUE(std::equal(one.samples.begin(), one.samples.begin() + kDecodeRunFrames * 1536 * 2, two.samples.begin()));
}

// The clip's marks cut the output inside runs (1 s = 31.25 frames).
TEST_F(ParallelDecodeTest, ClipMarksInsideRunsMatchOneDecoder) {
  const auto frames = DiscFrames("stereo:tones=440/1000:amp=0.7");
  ASSERT_FALSE(frames.empty());
  struct Marks {
    int32_t begin;
    uint32_t end;
  };
  for (const Marks m : {Marks{0, 1}, Marks{1, 3}, Marks{3, 0}, Marks{7, 100}}) {
    SCOPED_TRACE(std::to_string(m.begin) + ".." + std::to_string(m.end));
    ClipDecodeStart start;
    start.skipMs = int64_t{m.begin} * 1000;
    start.endMs = uint64_t{m.end} * 1000;
    ExpectWorkersMatchOneDecoder(Join(frames, 0, frames.size()), kToneDitherBound, true, start);
  }
}

// Stereo, then 5.1, then mono: the changes fall inside runs and on a run's
// first frame, where the worker's lead-in frame has the other mode.
TEST_F(ParallelDecodeTest, ChannelModeChangesMatchOneDecoder) {
  const auto stereo = DiscFrames("stereo:tones=440/1000:amp=0.7");
  const auto surround = DiscFrames("5.1");
  const auto mono = DiscFrames("mono:tones=500");
  ASSERT_FALSE(stereo.empty() || surround.empty() || mono.empty());
  const size_t run = kDecodeRunFrames;
  ExpectWorkersMatchOneDecoder(
      test::Concat({Join(stereo, 0, run + 8), Join(surround, 0, run - 8), Join(mono, 0, run)}), kToneDitherBound, true);
}

// Damage in every 10th frame of a noise stream, as the damage benchmark
// makes it: the workers keep and lose the same frames as one decoder, and
// differ from it by no more than on the undamaged stream. A frame whose CRCs fail is still decoded when liba52 takes it
// whole (a flipped byte in the mantissas); one that liba52 refuses is lost
// and the search goes on behind its sync word (a false sync word in front of
// a real frame, a frame cut short by the next one).
TEST_F(ParallelDecodeTest, DamagedFramesAreKeptOrLostAsByOneDecoder) {
  if (!test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg is not installed");
  const auto frames = NoiseFrames(2, "192k");
  ASSERT_GT(frames.size(), 100u);
  const std::vector<int16_t> cleanOne = Decode(Join(frames, 0, frames.size()), 1).samples;
  const size_t clean = cleanOne.size();
  // How far the workers are from one decoder on the undamaged stream.
  const double cleanSnr = Snr(cleanOne, Decode(Join(frames, 0, frames.size()), 2).samples);
  enum Kind { kFlippedByte, kFalseSyncWord, kCutShort };
  for (const Kind kind : {kFlippedByte, kFalseSyncWord, kCutShort}) {
    SCOPED_TRACE(kind);
    Bytes es;
    for (size_t i = 0; i < frames.size(); ++i) {
      Bytes f = frames[i];
      if (i % 10 == 5) {
        if (kind == kFlippedByte) f[f.size() / 2] ^= 0xFF;
        if (kind == kFalseSyncWord) {
          Bytes fake(f.begin(), f.begin() + 7);
          fake.resize(7 + 64, 0xFF);
          es.insert(es.end(), fake.begin(), fake.end());
        }
        if (kind == kCutShort) f.resize(f.size() * 6 / 10);
      }
      es.insert(es.end(), f.begin(), f.end());
    }
    const Decoded one = Decode(es, 1);
    const Decoded two = Decode(es, 2);
    ASSERT_EQ(two.samples.size(), one.samples.size());
    EXPECT_EQ(two.seconds, one.seconds);
    EXPECT_GE(Snr(one.samples, two.samples), cleanSnr - 1.0);
    const size_t damaged = two.samples.size();
    if (kind == kCutShort) {
      // The cut frames are lost, the frames after them are not.
      EXPECT_LT(damaged, clean);
      EXPECT_GE(damaged + (frames.size() / 10 + 1) * 1536 * 2, clean);
    } else if (kind == kFlippedByte) {
      EXPECT_EQ(damaged, clean);  // liba52 takes them whole: kept
    } else {
      // No real frame is lost behind a false sync word (liba52 may output a
      // block or two of the false frame before it refuses it).
      EXPECT_GE(damaged, clean);
      EXPECT_LE(damaged, clean + (frames.size() / 10 + 1) * 1536 * 2);
    }
  }
}

}  // namespace
}  // namespace tavik
