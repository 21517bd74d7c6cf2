// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <cstring>
#include <random>

#include "core/state.h"
#include "encode/item_file.h"
#include "dvd/a52_api.h"
#include "dvd/ac3_decoder.h"
#include "dvd/disc_files.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Bytes;

constexpr double kRate = 48000;

// Settings with every level and gain switched off.
void LevelsAndGainsOff() {
  g_settings.normalGain = 0;
  g_settings.inverseSquaredGain = 0;
  g_settings.centerLevel = 1;
  g_settings.rearLevel = 1;
  g_settings.lfeLevel = 1;
}

class DecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PrepareClip();
    LevelsAndGainsOff();
    SetReplaceExistingFiles(true);  // every decode is read back from one file name
  }
  void TearDown() override {
    SetReplaceExistingFiles(false);
    ReleaseStagingBuffer();
    ResetSharedState();
  }

  // The first title set's sectors of a generated disc.
  Bytes Disc(const std::vector<std::string>& args, std::string* vobPath = nullptr) {
    std::string error;
    const std::string root = test::DvdFixture(args, &error);
    EXPECT_FALSE(root.empty()) << error;
    if (root.empty()) return {};
    if (vobPath != nullptr) *vobPath = root + "/VIDEO_TS/VTS_01_1.VOB";
    return test::ReadTitleSetVobs(root, 1);
  }

  // Runs one clip over `sectors` (through g_sectorRing) into a WAV file.
  test::DvdWav Decode(const Bytes& sectors, ClipDecodeStart start = {}) {
    const std::string path = (dir / "clip.wav").string();
    BeginClipDecode(start);
    test::FeedSectorRing(sectors);
    DecodeClip(path);
    return test::ReadDvdWav(path);
  }

  test::TempDir dir;
};

// Largest difference between our samples and ffmpeg's scaled by `scale`
// (32000/32768 for a stereo stream), over frames [from, to) of both; `to` 0
// means up to the end minus `from`.
int MaxDifference(const std::vector<int16_t>& ours, const std::vector<int16_t>& ffmpeg, int ffmpegChannels,
                  int ffmpegChannel, int ourChannel, double scale, size_t from = 0) {
  const size_t frames = std::min(ours.size() / 2, ffmpeg.size() / ffmpegChannels);
  int worst = 0;
  for (size_t i = from; i + from < frames; ++i) {
    const double expected = std::trunc(ffmpeg[i * ffmpegChannels + ffmpegChannel] * scale);
    worst = std::max(worst, static_cast<int>(std::fabs(ours[2 * i + ourChannel] - expected)));
  }
  return worst;
}

// Our decode of a stereo stream against ffmpeg's: a couple of LSB in steady
// state; the abrupt start and end of the test tones (broadband transients,
// where the two decoders' dither and rounding differ most) a few more.
void ExpectCloseToFfmpeg(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, int refChannels,
                         double scale) {
  for (int c = 0; c < 2; ++c) {
    const int refChannel = refChannels == 1 ? 0 : c;
    EXPECT_LE(MaxDifference(ours, ref, refChannels, refChannel, c, scale, 2 * 1536), 2) << "channel " << c;
    EXPECT_LE(MaxDifference(ours, ref, refChannels, refChannel, c, scale), 5) << "channel " << c;
  }
}

TEST_F(DecodeTest, StereoMatchesFfmpeg) {
  std::string vob;
  const Bytes sectors = Disc({"-d", "6", "-c", "3", "-a", "stereo:tones=440/1000:amp=0.7"}, &vob);
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav wav = Decode(sectors);
  ASSERT_TRUE(wav.ok);
  int channels = 0;
  std::string error;
  const auto ref = test::FfmpegDecode(vob, 0, &channels, &error);
  ASSERT_FALSE(ref.empty()) << error;
  ASSERT_EQ(channels, 2);
  EXPECT_EQ(wav.samples.size(), ref.size());
  ExpectCloseToFfmpeg(wav.samples, ref, 2, 32000.0 / 32768);
  // The last frame is not counted while it is output.
  const size_t frames = wav.samples.size() / 2 / 1536;
  EXPECT_EQ(g_decodedSeconds.load(), static_cast<uint32_t>((frames - 1) * 1536 / kRate));
}

TEST_F(DecodeTest, DolbySurroundStereoDecodesLikeStereo) {
  std::string vob;
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo:tones=300/700:dsur=on"}, &vob);
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav wav = Decode(sectors);
  int channels = 0;
  std::string error;
  const auto ref = test::FfmpegDecode(vob, 0, &channels, &error);
  ASSERT_EQ(channels, 2) << error;
  EXPECT_EQ(wav.samples.size(), ref.size());
  ExpectCloseToFfmpeg(wav.samples, ref, 2, 32000.0 / 32768);
}

TEST_F(DecodeTest, MonoGoesToBothSidesAtTheCentreWeight) {
  std::string vob;
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "mono:tones=500:amp=0.8"}, &vob);
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav wav = Decode(sectors);
  int channels = 0;
  std::string error;
  const auto ref = test::FfmpegDecode(vob, 0, &channels, &error);
  ASSERT_EQ(channels, 1) << error;
  // Centre weight 0.707 x 0.707 x 32000 = 16000 per unit sample.
  EXPECT_EQ(wav.samples.size(), ref.size() * 2);
  ExpectCloseToFfmpeg(wav.samples, ref, 1, 16000.0 / 32768);
}

// Complex amplitude of `hz` in one channel of our stereo output.
std::complex<double> Tone(const std::vector<int16_t>& s, int channel, double hz) {
  std::complex<double> sum;
  const size_t from = 24000;  // skip the first half second
  const size_t count = 48000 * 2;
  for (size_t i = from; i < from + count && 2 * i + 1 < s.size(); ++i) {
    sum += std::polar(s[2 * i + channel] / 32768.0, -2 * M_PI * hz * static_cast<double>(i) / kRate);
  }
  return 2.0 * sum / static_cast<double>(count);
}

TEST_F(DecodeTest, FiveOneToneDiscMixesEveryChannelAsTheTableSays) {
  // FL 500, FR 600, C 700, LFE 80, Ls 900, Rs 1000 Hz at 0.5; the mix
  // levels come from the stream: centre 0.5 (code 2), surround 0.707 (code 0).
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "5.1:tones=500/600/700/80/900/1000:cmix=0.5:smix=0.707"});
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav wav = Decode(sectors);
  ASSERT_TRUE(wav.ok);
  const auto level = [&](int ch, double hz) { return std::abs(Tone(wav.samples, ch, hz)); };
  // Front: only their own side, (0.5 x 32000) / 4 = 4000.
  EXPECT_NEAR(level(0, 500), 4000 / 32768.0, 0.004);
  EXPECT_LT(level(1, 500), 0.001);
  EXPECT_NEAR(level(1, 600), 4000 / 32768.0, 0.004);
  EXPECT_LT(level(0, 600), 0.001);
  // Centre: equally in both, same phase, at 0.707.
  const auto cl = Tone(wav.samples, 0, 700);
  const auto cr = Tone(wav.samples, 1, 700);
  EXPECT_NEAR(std::abs(cl), 2000 / 32768.0, 0.004);
  EXPECT_NEAR(std::abs(cl - cr), 0.0, 0.002);
  // Surrounds: both in both sides with opposite signs.
  for (double hz : {900.0, 1000.0}) {
    const auto l = Tone(wav.samples, 0, hz);
    const auto r = Tone(wav.samples, 1, hz);
    EXPECT_NEAR(std::abs(l), 2828 / 32768.0, 0.004) << hz;
    EXPECT_NEAR(std::abs(l + r), 0.0, 0.002) << hz;
  }
  // LFE: equally in both.
  EXPECT_GT(level(0, 80), 0.05);
  EXPECT_NEAR(std::abs(Tone(wav.samples, 0, 80) - Tone(wav.samples, 1, 80)), 0.0, 0.002);
}

TEST_F(DecodeTest, ChannelsSwitchedOffAreSilent) {
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "5.1:tones=500/600/700/80/900/1000"});
  ASSERT_FALSE(sectors.empty());
  g_settings.centerLevel = 1000;
  g_settings.rearLevel = 1000;
  g_settings.lfeLevel = 1000;
  const test::DvdWav wav = Decode(sectors);
  for (double hz : {700.0, 80.0, 900.0, 1000.0}) {
    EXPECT_LT(std::abs(Tone(wav.samples, 0, hz)), 0.001) << hz;
    EXPECT_LT(std::abs(Tone(wav.samples, 1, hz)), 0.001) << hz;
  }
  EXPECT_GT(std::abs(Tone(wav.samples, 0, 500)), 0.1);
}

TEST_F(DecodeTest, ChosenSubstreamIsDecodedAndAutoGoesBackTo0x80) {
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo:tones=400/400", "-a", "mono:tones=1200"});
  ASSERT_FALSE(sectors.empty());
  g_settings.dvdStreamIndex = 2;  // "0x81"
  test::DvdWav wav = Decode(sectors);
  EXPECT_EQ(g_audioSubstreamId.load(), 0x81);
  EXPECT_GT(std::abs(Tone(wav.samples, 0, 1200)), 0.1);
  EXPECT_LT(std::abs(Tone(wav.samples, 0, 400)), 0.001);
  g_settings.dvdStreamIndex = 0;  // "Auto"
  wav = Decode(sectors);
  EXPECT_EQ(g_audioSubstreamId.load(), 0x80);
  EXPECT_GT(std::abs(Tone(wav.samples, 0, 400)), 0.1);
  EXPECT_LT(std::abs(Tone(wav.samples, 0, 1200)), 0.001);
}

TEST_F(DecodeTest, StreamRatesAreConvertedTo48k) {
  for (const char* rate : {"44100", "32000"}) {
    SCOPED_TRACE(rate);
    std::string vob;
    const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", std::string("stereo:tones=1000/1000:rate=") + rate}, &vob);
    ASSERT_FALSE(sectors.empty());
    const test::DvdWav wav = Decode(sectors);
    ASSERT_TRUE(wav.ok);
    EXPECT_EQ(wav.sampleRate, 48000u);
    int channels = 0;
    std::string error;
    const auto ref = test::FfmpegDecode(vob, 0, &channels, &error);
    ASSERT_FALSE(ref.empty()) << error;
    // The same length in time, and the tone where it was.
    const double ours = wav.samples.size() / 2 / 48000.0;
    const double theirs = ref.size() / 2 / std::atof(rate);
    EXPECT_NEAR(ours, theirs, 0.005);
    EXPECT_NEAR(std::abs(Tone(wav.samples, 0, 1000)), 0.5 * 32000 / 32768, 0.01);
    EXPECT_LT(std::abs(Tone(wav.samples, 0, 1000 * 48000 / std::atof(rate))), 0.01);
  }
}

// A clip from B to E seconds after the chapter's start is the decoded output
// from frame B x 48,000 to frame E x 48,000: the same samples as the whole
// stream's output at those positions, exactly (E - B) x 48,000 frames, or
// up to the stream's end when that comes first.
TEST_F(DecodeTest, BeginAndEndMarksCutTheOutputToTheSample) {
  const Bytes sectors = Disc({"-d", "6", "-c", "3", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav all = Decode(sectors);
  const size_t allFrames = all.samples.size() / 2;
  ASSERT_GT(allFrames, 5u * 48000);
  struct Case {
    int32_t begin;  // ms after the chapter's start
    uint32_t end;   // ms; 0 = to the end
  };
  // Whole seconds, and marks between samples' milliseconds: a millisecond is
  // 48 output frames, whatever the fraction.
  for (const Case c : {Case{0, 1000}, Case{2000, 0}, Case{1000, 4000}, Case{5000, 6000}, Case{3000, 100000},
                       Case{-2000, 2000}, Case{100, 200}, Case{1234, 3587}, Case{0, 2350}, Case{-150, 1}}) {
    SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end) + " ms");
    const size_t from = static_cast<size_t>(std::max(c.begin, 0)) * 48;
    const size_t to = c.end == 0 ? allFrames : std::min<size_t>(allFrames, size_t{c.end} * 48);
    ClipDecodeStart start;
    start.skipMs = c.begin;
    start.endMs = c.end;
    const test::DvdWav cut = Decode(sectors, start);
    ASSERT_TRUE(cut.ok);
    ASSERT_EQ(cut.samples.size(), (to - from) * 2);
    EXPECT_EQ(cut.dataCount, (to - from) * 4);
    EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.end(), all.samples.begin() + static_cast<long>(from * 2)));
  }
}

TEST_F(DecodeTest, FirstFrameWithReservedRateIsPassedOver) {
  Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav all = Decode(sectors);
  // The first AC-3 sync word in a sub-stream 0x80 packet: its frame gets
  // sample-rate code 3 (reserved).
  size_t at = 0;
  for (size_t i = 0; i + 16 < sectors.size(); ++i) {
    if (sectors[i] == 0 && sectors[i + 1] == 0 && sectors[i + 2] == 1 && sectors[i + 3] == 0xBD) {
      const size_t payload = i + 9 + sectors[i + 8];
      if (sectors[payload] != 0x80) continue;
      for (at = payload + 4; !(sectors[at] == 0x0B && sectors[at + 1] == 0x77); ++at) {
      }
      break;
    }
  }
  ASSERT_GT(at, 0u);
  sectors[at + 4] |= 0xC0;
  const test::DvdWav rest = Decode(sectors);
  ASSERT_TRUE(rest.ok);
  EXPECT_EQ(rest.sampleRate, 48000u);
  EXPECT_EQ(rest.samples.size() + 1536 * 2, all.samples.size());
}

TEST_F(DecodeTest, WavHeaderCountsMatchTheFile) {
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "5.1"});
  ASSERT_FALSE(sectors.empty());
  g_settings = DefaultSettings();  // default levels and gains on
  const test::DvdWav wav = Decode(sectors);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_EQ(wav.sampleRate, 48000u);
  EXPECT_GT(wav.dataCount, 0u);
  EXPECT_EQ(wav.fileSize, uint64_t{wav.dataCount} + 46);
  EXPECT_EQ(wav.riffSize, wav.dataCount + 38);
  EXPECT_EQ(wav.dataCount % 4, 0u);
  EXPECT_EQ(ClipOutputBytes(), wav.dataCount);
}

TEST_F(DecodeTest, RingTargetsGetTheSameBytesAsTheFile) {
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav wav = Decode(sectors);
  if (g_pcmRing.storage == nullptr) g_pcmRing.Allocate(kRingMebibytes);
  for (uint8_t target : {uint8_t{kPcmToMp3}, uint8_t{kPcmToOgg}}) {
    ClipDecodeStart start;
    start.target = target;
    BeginClipDecode(start);
    test::FeedSectorRing(sectors);
    DecodeClip((dir / "unused.wav").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "unused.wav"));
    g_pcmRing.endOfStream = 1;
    Bytes pcm(g_pcmRing.capacity);
    const int32_t n = g_pcmRing.Read(pcm.data(), g_pcmRing.capacity - 1);
    ASSERT_EQ(static_cast<size_t>(n), wav.samples.size() * 2) << int(target);
    EXPECT_EQ(std::memcmp(pcm.data(), wav.samples.data(), static_cast<size_t>(n)), 0);
  }
}

TEST_F(DecodeTest, UnwritableFileStillFinishesTheClip) {
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  BeginClipDecode({});
  test::FeedSectorRing(sectors);
  const std::string path = (dir / "missing" / "clip.wav").string();
  DecodeClip(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_GT(g_decodedSeconds.load(), 2u);
}

TEST_F(DecodeTest, FullDiskEndsTheFileButNotTheClip) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  BeginClipDecode({});
  test::FeedSectorRing(sectors);
  DecodeClip("/dev/full");  // every write fails with "no space"
  EXPECT_GE(g_decodedSeconds.load(), 3u);
}

TEST_F(DecodeTest, GarbageGivesLittleOrNoOutputAndEnds) {
  std::mt19937 rng(3);
  for (int round = 0; round < 5; ++round) {
    Bytes junk(64 * 2048);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    if (round % 2 == 1) {
      // Valid packs carrying random audio bytes with sync words sprinkled in.
      Bytes stream;
      for (int i = 0; i < 60; ++i) {
        Bytes audio(1900);
        for (auto& b : audio) b = static_cast<uint8_t>(rng());
        audio[0] = 0x0B;
        audio[1] = 0x77;
        stream = test::Concat({stream, test::ToSectors(test::Concat({test::PackHeader(), test::AudioPacket(0x80, audio)}))});
      }
      junk = stream;
    }
    const test::DvdWav wav = Decode(junk);
    if (wav.ok) {
      EXPECT_EQ(wav.fileSize, uint64_t{wav.dataCount} + 46);
    }
  }
}

TEST_F(DecodeTest, EmptyInputEndsAtOnceWithoutAFile) {
  const test::DvdWav wav = Decode({});
  EXPECT_FALSE(wav.ok);
  EXPECT_EQ(wav.fileSize, 0u);
  EXPECT_EQ(g_decodedSeconds.load(), 0u);
}

TEST_F(DecodeTest, LargeInputThroughTheMemorySupplier) {
  // The same stream as through the ring, handed out from memory.
  const Bytes sectors = Disc({"-d", "4", "-c", "2", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  const test::DvdWav viaRing = Decode(sectors);
  test::DvdWav viaMemory;
  {
    test::MemorySectors supplier(sectors);
    viaMemory = Decode({});
  }
  EXPECT_EQ(viaMemory.samples, viaRing.samples);
}

// A false sync word with a plausible header (the real frame's own) whose
// "frame" liba52 refuses: the search goes on at the byte after it and finds
// the real frame that starts inside the refused bytes.
TEST_F(DecodeTest, RealFrameBehindAFalseSyncWordIsDecoded) {
  const Bytes sectors = Disc({"-d", "2", "-c", "1", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  test::PrepareClip();
  const Bytes es = test::ElementaryStream(sectors);
  ASSERT_GT(es.size(), 8u);
  int flags = 0, rate = 0, bitrate = 0;
  const int length = a52_syncinfo(const_cast<uint8_t*>(es.data()), &flags, &rate, &bitrate);
  ASSERT_GT(length, 7 + 64);
  // Header copied from the real frame, then bytes whose exponents no frame
  // can have (grouped values of 127): block 0 is refused.
  Bytes fake(es.begin(), es.begin() + 7);
  fake.resize(7 + 64, 0xFF);
  const test::DvdWav clean = Decode(test::InSectors(es));
  const test::DvdWav withFake = Decode(test::InSectors(test::Concat({fake, es})));
  ASSERT_TRUE(clean.ok);
  ASSERT_GT(clean.samples.size(), 1536u * 2 * 10);
  EXPECT_EQ(withFake.samples.size(), clean.samples.size());
  EXPECT_TRUE(withFake.samples == clean.samples);
}

// Frames at a bit offset (a stream shifted by whole bits after damage), in
// front of them bytes that look like the middle of a sync word at each
// offset: the search finds every sync word wherever it starts, on one
// thread and on the workers, and the audio is the aligned stream's.
TEST_F(DecodeTest, FramesAtEveryBitOffsetAreFound) {
  const Bytes sectors = Disc({"-d", "2", "-c", "1", "-a", "stereo"});
  ASSERT_FALSE(sectors.empty());
  test::PrepareClip();
  const Bytes es = test::ElementaryStream(sectors);
  ASSERT_GT(es.size(), 8u);
  const Bytes decoys = {0x00, 0x77, 0xBB, 0xDD, 0x6E, 0xB7, 0x5B, 0x2D, 0x16, 0x0B, 0x00, 0x77, 0x0B, 0x0B, 0x76};
  const Bytes aligned = test::Concat({decoys, es});
  for (const unsigned threads : {1u, 2u}) {
    SetClipDecodeThreads(threads);
    const test::DvdWav clean = Decode(test::InSectors(es));
    ASSERT_TRUE(clean.ok);
    ASSERT_GT(clean.samples.size(), 1536u * 2 * 10);
    for (int shift = 0; shift < 8; ++shift) {
      SCOPED_TRACE(testing::Message() << threads << " thread(s), " << shift << " bit(s)");
      Bytes shifted(aligned.size() + 1, 0);
      for (size_t i = 0; i < aligned.size(); ++i) {
        shifted[i] |= static_cast<uint8_t>(aligned[i] >> shift);
        if (shift != 0) shifted[i + 1] |= static_cast<uint8_t>(aligned[i] << (8 - shift));
      }
      const test::DvdWav got = Decode(test::InSectors(shifted));
      EXPECT_EQ(got.samples.size(), clean.samples.size());
      EXPECT_TRUE(got.samples == clean.samples);
    }
  }
  SetClipDecodeThreads(0);
}

}  // namespace
}  // namespace tavik
