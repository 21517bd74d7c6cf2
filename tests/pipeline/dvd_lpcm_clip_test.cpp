// SPDX-License-Identifier: GPL-3.0-or-later
// LPCM streams in the clip pipeline: to WAV the samples go out unchanged
// (depth, rate, channels; the extensible header where the format needs it),
// byte for byte the PCM a generated disc was authored from; to Ogg through
// the downmix and the rate conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "dvd/clip_decode.h"
#include "dvd/ac3_decoder.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "dvd/staging_buffer.h"
#include "encode/item_file.h"
#include "pipeline/dvd_job.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// 4 s in two chapters (0 and 2 s): a stereo and a mono LPCM stream.
const std::vector<std::string> kLpcmDisc = {"-d", "4", "-c", "2", "-a", "stereo:codec=lpcm:amp=0.9",
                                            "-a", "mono:codec=lpcm:tones=440"};

class DvdLpcmClipTest : public test::DvdJobTest {
 protected:
  void SetUp() override {
    std::string error;
    root_ = test::DvdFixture(kLpcmDisc, &error);
    if (root_.empty()) TAVIK_SKIP_OR_FAIL(error);
    DvdJobTest::SetUp();
    g_drivePath = root_;
    ScanTitleSets();
  }
  void Run(const std::vector<ClipMark>& clips, uint8_t format) {
    SetClipTable(clips, format);
    StartAndWait();
  }
  Bytes Authored(int stream) const {
    return test::ReadFileBytes(fs::path(root_) / "pcm" / ("title1_stream" + std::to_string(stream) + ".raw"));
  }

  std::string root_;
};

TEST_F(DvdLpcmClipTest, ToWavTheAuthoredSamplesByteForByte) {
  struct Case {
    unsigned streamIndex;  // 17 = 0xA0
    int stream;
    uint16_t channels;
    ClipMark mark;
    const char* file;
  };
  const Case cases[] = {
      {17, 0, 2, {1, 1, 0, 0, 4000, kClipWholeTitle}, "Title 01.wav"},
      {17, 0, 2, {1, 2, 0, 2000, 4000, kClipWholeChapter}, "Title 01 - Chapter 02.wav"},
      {17, 0, 2, {1, 1, 0, 500, 1750, kClipMarked}, "DVD Clip 01.wav"},
      {18, 1, 1, {1, 1, 0, 1250, 3500, kClipMarked}, "DVD Clip 01.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " from " + std::to_string(c.mark.beginMs));
    fs::remove_all(out_);
    g_settings.dvdStreamIndex = static_cast<uint8_t>(c.streamIndex);
    Run({c.mark}, kFormatWav);
    const Bytes authored = Authored(c.stream);
    const Bytes wav = test::ReadFileBytes(out_ / c.file);
    ASSERT_GE(wav.size(), 46u);
    EXPECT_EQ(test::Le16(wav, 22), c.channels);
    EXPECT_EQ(test::Le32(wav, 24), 48000u);
    EXPECT_EQ(test::Le16(wav, 34), 16);
    const size_t frameBytes = 2u * c.channels;
    const size_t from = size_t{c.mark.beginMs} * 48 * frameBytes;
    const size_t to = size_t{c.mark.endMs} * 48 * frameBytes;
    ASSERT_LE(to, authored.size());
    EXPECT_EQ(test::Le32(wav, 42), to - from);
    const Bytes expected(authored.begin() + static_cast<long>(from), authored.begin() + static_cast<long>(to));
    const Bytes samples(wav.begin() + 46, wav.end());
    ASSERT_EQ(samples.size(), expected.size());
    size_t diff = 0;
    while (diff < samples.size() && samples[diff] == expected[diff]) ++diff;
    EXPECT_EQ(diff, samples.size()) << "first differing byte";
    EXPECT_EQ(LastDvdJobSummary().itemsFailed, 0u);
  }
}

// A marked clip counted from chapter 2 starts from that chapter's own first
// sectors: its samples are still the authored ones byte for byte, from
// where the first whole sample group in those sectors stands (within a few
// tens of milliseconds of the chapter's start in the tables).
TEST_F(DvdLpcmClipTest, AClipCountedFromItsChapterIsLosslessToo) {
  g_settings.dvdStreamIndex = 17;
  Run({{1, 2, 2000, 2345, 3001, kClipMarked}}, kFormatWav);
  const Bytes authored = Authored(0);
  const Bytes wav = test::ReadFileBytes(out_ / "DVD Clip 01.wav");
  ASSERT_GT(wav.size(), 46u);
  const Bytes samples(wav.begin() + 46, wav.end());
  EXPECT_EQ(samples.size(), size_t{656} * 48 * 4);
  const long nominal = 2345 * 48;
  long found = -1;
  for (long lag = -48 * 40; lag <= 48 * 40 && found < 0; ++lag) {
    const size_t at = static_cast<size_t>(nominal + lag) * 4;
    if (at + samples.size() <= authored.size() && std::equal(samples.begin(), samples.end(), authored.begin() + static_cast<long>(at))) {
      found = lag;
    }
  }
  ASSERT_GE(found, -48 * 40) << "the clip's bytes are nowhere in the authored samples near its mark";
  RecordProperty("chapter_start_lag_frames", std::to_string(found));
}

// To Ogg: mixed down, converted and encoded; the decoded file has the
// clip's length and the authored level (the stereo path scales full scale
// to 32,000).
TEST_F(DvdLpcmClipTest, ToOggThroughTheDownmix) {
  if (!test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg is not installed");
  g_settings.dvdStreamIndex = 17;
  Run({{1, 1, 0, 500, 3500, kClipMarked}}, kFormatOgg);
  ASSERT_TRUE(fs::exists(out_ / "DVD Clip 01.ogg"));
  const std::string raw = (dir_.path() / "ogg.raw").string();
  const auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", (out_ / "DVD Clip 01.ogg").string(), "-f",
                                   "s16le", "-ac", "2", "-ar", "48000", "-y", raw});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Bytes ogg = test::ReadFileBytes(raw);
  const Bytes authored = Authored(0);
  EXPECT_NEAR(ogg.size() / 4.0, 3.0 * 48000, 48 * 5);
  auto rms = [](const Bytes& b, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i + 1 < to; i += 2) {
      const double v = static_cast<int16_t>(b[i] | b[i + 1] << 8);
      sum += v * v;
    }
    return std::sqrt(sum / ((to - from) / 2.0));
  };
  const double ours = rms(ogg, 4 * 4800, 4 * 48000 * 2);
  const double theirs = rms(authored, 4 * (24000 + 4800), 4 * (24000 + 48000 * 2)) * 32000.0 / 32768;
  EXPECT_NEAR(ours / theirs, 1.0, 0.05) << ours << " against " << theirs;
}

// Hand-made 24-bit and 20-bit streams (a disc can carry them; ffmpeg's
// muxer cannot author them): to WAV at their own rate and depth, with the
// extensible header for 5.1 and for 20 valid bits.
Bytes Encode24(const std::vector<int32_t>& samples) {
  Bytes b;
  for (size_t u = 0; u + 4 <= samples.size(); u += 4) {
    for (size_t i = 0; i < 4; ++i) {
      b.push_back(static_cast<uint8_t>(samples[u + i] >> 16));
      b.push_back(static_cast<uint8_t>(samples[u + i] >> 8));
    }
    for (size_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(samples[u + i]));
  }
  return b;
}
Bytes Encode20(const std::vector<int32_t>& samples) {  // 20-bit values in the top of 24
  Bytes b;
  for (size_t u = 0; u + 4 <= samples.size(); u += 4) {
    for (size_t i = 0; i < 4; ++i) {
      b.push_back(static_cast<uint8_t>(samples[u + i] >> 16));
      b.push_back(static_cast<uint8_t>(samples[u + i] >> 8));
    }
    b.push_back(static_cast<uint8_t>((samples[u] & 0xF0) | (samples[u + 1] >> 4 & 0x0F)));
    b.push_back(static_cast<uint8_t>((samples[u + 2] & 0xF0) | (samples[u + 3] >> 4 & 0x0F)));
  }
  return b;
}

// The sectors of stream 0xA0 carrying `samples` (24-bit values; 20-bit
// ones with their low 4 bits clear) with LPCM header byte 5 `b5`.
Bytes HandMadeLpcmSectors(uint8_t b5, bool twenty, unsigned channels, const std::vector<int32_t>& samples) {
  const Bytes stream = twenty ? Encode20(samples) : Encode24(samples);
  // Packets of 40 groups (whole groups: the first access unit at the data's start).
  const size_t group = (twenty ? 10u : 12u) * channels;
  Bytes sectors;
  for (size_t at = 0; at < stream.size(); at += 20 * group) {
    const size_t n = std::min(20 * group, stream.size() - at);
    Bytes lpcm = {0x00, 0x04, 0x00, b5, 0x80};  // after the id and frame count
    Bytes payload = {0x01};
    payload.insert(payload.end(), lpcm.begin(), lpcm.end());
    payload.insert(payload.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
    Bytes body = {0xA0};
    body.insert(body.end(), payload.begin(), payload.end());
    sectors = test::Concat({sectors, test::ToSectors(test::Concat({test::PackHeader(), test::Pes(0xBD, body)}))});
  }
  return sectors;
}

// `frames` frames of a ramp per channel, distinct in every byte (20-bit
// values with their low 4 bits clear).
std::vector<int32_t> RampSamples(size_t frames, unsigned channels, bool twenty) {
  std::vector<int32_t> samples;
  for (size_t f = 0; f < frames; ++f) {
    for (unsigned ch = 0; ch < channels; ++ch) {
      int32_t v = static_cast<int32_t>((f * 7919 + ch * 104729) % 0xFFFFFF) - 0x800000;
      if (twenty) v &= ~0xF;
      samples.push_back(v);
    }
  }
  return samples;
}

TEST(LpcmClipDecode, DeepAndMultichannelStreamsKeepTheirFormat) {
  struct Case {
    const char* name;
    uint8_t b5;  // quantization, rate, channels - 1
    uint16_t bits, channels;
    uint32_t rate;
    bool twenty;
    size_t header;
    uint32_t mask;  // of the 68-byte extensible header every deep stream gets
  };
  const Case cases[] = {
      {"24-bit 5.1 96 kHz", 0x80 | 0x10 | 5, 24, 6, 96000, false, 68, 0x3F},
      {"20-bit stereo 48 kHz", 0x40 | 1, 24, 2, 48000, true, 68, 0x3},
      {"24-bit stereo 48 kHz", 0x80 | 1, 24, 2, 48000, false, 68, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    // 0.1 s of a ramp per channel.
    const std::vector<int32_t> samples = RampSamples(c.rate / 10, c.channels, c.twenty);
    const Bytes sectors = HandMadeLpcmSectors(c.b5, c.twenty, c.channels, samples);
    test::PrepareClip();
    g_settings.dvdStreamIndex = 17;
    const std::string path = (dir.path() / "clip.wav").string();
    ClipDecodeStart start;
    start.target = kPcmToWav;
    BeginClipDecode(start);
    test::FeedSectorRing(sectors);
    DecodeClip(path);
    const Bytes wav = test::ReadFileBytes(path);
    ASSERT_GT(wav.size(), c.header);
    EXPECT_EQ(test::Le16(wav, 22), c.channels);
    EXPECT_EQ(test::Le32(wav, 24), c.rate);
    EXPECT_EQ(test::Le16(wav, 34), c.bits);
    EXPECT_EQ(test::Le16(wav, 20), 0xFFFE);              // WAVE_FORMAT_EXTENSIBLE
    EXPECT_EQ(test::Le16(wav, 38), c.twenty ? 20 : 24);  // valid bits
    EXPECT_EQ(test::Le32(wav, 40), c.mask);
    Bytes expected;
    for (int32_t v : samples) {
      expected.push_back(static_cast<uint8_t>(v));
      expected.push_back(static_cast<uint8_t>(v >> 8));
      expected.push_back(static_cast<uint8_t>(v >> 16));
    }
    const Bytes got(wav.begin() + static_cast<long>(c.header), wav.end());
    EXPECT_EQ(test::Le32(wav, c.header - 4), expected.size());
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    ReleaseStagingBuffer();
    ResetSharedState();
  }
}

// The same streams to FLAC: the file holds the stream's own depth (20 bits
// stay 20), rate and channels, and ffmpeg decodes it to the very samples.
TEST(LpcmClipDecode, DeepAndMultichannelStreamsToFlacLosslessly) {
  if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffmpeg is not installed");
  struct Case {
    const char* name;
    uint8_t b5;
    unsigned channels;
    bool twenty;
    const char* probe;  // ffprobe: rate, channels, layout, bits
  };
  const Case cases[] = {
      {"24-bit 5.1 96 kHz", 0x80 | 0x10 | 5, 6, false, "96000,6,5.1,24\n"},
      {"20-bit stereo 48 kHz", 0x40 | 1, 2, true, "48000,2,stereo,20\n"},
      {"20-bit 5.1 48 kHz", 0x40 | 5, 6, true, "48000,6,5.1,20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::vector<int32_t> samples = RampSamples((c.b5 & 0x10 ? 96000 : 48000) / 10, c.channels, c.twenty);
    const Bytes sectors = HandMadeLpcmSectors(c.b5, c.twenty, c.channels, samples);
    test::PrepareClip();
    g_settings.dvdStreamIndex = 17;
    const std::string path = (dir.path() / "clip.flac").string();
    ClipDecodeStart start;
    start.target = kPcmToWav;
    start.flac = true;
    BeginClipDecode(start);
    test::FeedSectorRing(sectors);
    DecodeClip(path);
    const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=sample_rate,channels,channel_layout,bits_per_raw_sample", "-of",
                                         "csv=p=0", path});
    EXPECT_EQ(probe.out, c.probe);
    const std::string raw = (dir.path() / "out.raw").string();
    const auto r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s32le", "-c:a",
                                     "pcm_s32le", "-y", raw});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Bytes got = test::ReadFileBytes(raw);
    ASSERT_EQ(got.size(), samples.size() * 4);
    size_t same = 0;
    while (same < samples.size() && static_cast<int32_t>(test::Le32(got, 4 * same)) == samples[same] * 256) ++same;
    EXPECT_EQ(same, samples.size()) << "first differing sample";
    ReleaseStagingBuffer();
    ResetSharedState();
  }
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

// A DTS stream through the job: the clip's exact length, and the audio of
// ffmpeg's decode of the same stream (level, and sample by sample at the
// best alignment, within a small tolerance: two decoders).
TEST(DtsClip, TheJobsDecodeAgainstFfmpegs) {
  std::string error;
  const std::string root = test::DvdFixture({"-d", "4", "-c", "2", "-a", "stereo:codec=dts:tones=440/660"}, &error);
  if (root.empty()) TAVIK_SKIP_OR_FAIL(error);
  int channels = 0;
  const std::vector<int16_t> ref = test::FfmpegDecode(root + "/VIDEO_TS/VTS_01_1.VOB", 0, &channels, &error);
  if (ref.empty()) TAVIK_SKIP_OR_FAIL(error);
  ASSERT_EQ(channels, 2);
  ResetSharedState();
  test::TempDir dir;
  test::RecordingWindow window;
  g_discKind = kDiscDvd;
  g_settings.normalGain = 0;
  g_settings.inverseSquaredGain = 0;
  g_settings.dvdStreamIndex = 9;  // 0x88
  g_outputFolder = (dir.path() / "out").string() + "/";
  g_mainWnd = &window;
  g_trackListWnd = &window;
  g_drivePath = root;
  ScanTitleSets();
  g_clips[0] = ClipMark{1, 1, 0, 250, 3750, kClipMarked};
  g_itemFormat[0] = kFormatWav;
  g_clipCount = 1;
  ASSERT_TRUE(StartDvdJob(&window));
  ASSERT_TRUE(test::WaitUntil([] { return !DvdJobActive(); }, 120));
  const test::DvdWav wav = test::ReadDvdWav((dir.path() / "out" / "DVD Clip 01.wav").string());
  g_mainWnd = nullptr;
  g_trackListWnd = nullptr;
  FreeTitleSetRuns();
  ResetSharedState();
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.samples.size() / 2, size_t{3500} * 48);
  // ffmpeg's samples from 0.25 s on, scaled as our stereo output is.
  const double scale = 32000.0 / 32768;
  const long from = 250 * 48;
  auto rmsDiff = [&](long lag, long frames) {
    double sum = 0;
    for (long i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const double d = wav.samples[size_t(2 * i + c)] - ref[size_t(2 * (from + lag + i) + c)] * scale;
        sum += d * d;
      }
    }
    return std::sqrt(sum / (2.0 * frames));
  };
  long best = 0;
  double bestDiff = 1e18;
  for (long lag = -1024; lag <= 1024; ++lag) {
    const double d = rmsDiff(lag, 2048);
    if (d < bestDiff) {
      bestDiff = d;
      best = lag;
    }
  }
  RecordProperty("dts_lag_frames", std::to_string(best));
  double level = 0;
  const long frames = 48000 * 3;
  ASSERT_GE(ref.size(), size_t(2 * (from + best + frames)));
  for (long i = 0; i < frames; ++i) level += double(wav.samples[size_t(2 * i)]) * wav.samples[size_t(2 * i)];
  level = std::sqrt(level / frames);
  double refLevel = 0;
  for (long i = 0; i < frames; ++i) {
    const double v = ref[size_t(2 * (from + best + i))] * scale;
    refLevel += v * v;
  }
  refLevel = std::sqrt(refLevel / frames);
  EXPECT_GT(refLevel, 3000);
  EXPECT_NEAR(level / refLevel, 1.0, 0.05);
  EXPECT_LT(rmsDiff(best, frames), refLevel * 0.02) << "lag " << best;
}

}  // namespace
}  // namespace tavik
