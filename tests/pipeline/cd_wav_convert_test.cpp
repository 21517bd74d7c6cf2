// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion of CD audio to the WAV settings, fed in awkward pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pipeline/cd_wav_convert.h"

namespace tavik {
namespace {

// Packs each (left, right) pair as CD audio: two 16-bit samples, low byte first. For example, 256
// becomes 00 01 and -1 becomes FF FF.
std::vector<uint8_t> Frames(const std::vector<std::pair<int16_t, int16_t>>& lr) {
  std::vector<uint8_t> out;
  for (auto [l, r] : lr) {
    for (int16_t v : {l, r}) {
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
      out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  }
  return out;
}

// Converts `in` fed in pieces of `piece` bytes.
std::vector<uint8_t> Convert(const WavFormat& f, const std::vector<uint8_t>& in, size_t piece) {
  CdAudioConverter c;
  EXPECT_TRUE(c.Open(f));
  std::vector<uint8_t> out;
  // The last piece is cut short by min, so the input does not need to be a whole number of pieces.
  for (size_t at = 0; at < in.size(); at += piece) c.Convert(in.data() + at, std::min(piece, in.size() - at), out);
  c.Finish(out);
  return out;
}

// Covers zero, both extremes, left and right sums that are odd or negative, and values next to a
// byte boundary.
const std::vector<std::pair<int16_t, int16_t>> kSamples = {
    {0, 0}, {1, 2}, {-1, -2}, {32767, 32767}, {-32768, -32768}, {32767, -32768}, {-3, 0}, {255, 256}, {-256, -257}};

TEST(CdAudioConverter, CdFormatPassesThroughUntouched) {
  const auto in = Frames(kSamples);
  CdAudioConverter c;
  ASSERT_TRUE(c.Open(kCdAudioFormat));
  EXPECT_TRUE(c.Passthrough());
  EXPECT_EQ(Convert(kCdAudioFormat, in, 3), in);
}

TEST(CdAudioConverter, MonoIsTheMeanRoundedDown) {
  const auto out = Convert({44100, 1, 16}, Frames(kSamples), 3);  // pieces that split frames
  // Each expected value is floor((l + r) / 2). For example, (-1 - 2) / 2 = -1.5 becomes -2, (32767
  // - 32768) / 2 = -0.5 becomes -1, and (255 + 256) / 2 = 255.5 becomes 255.
  const int16_t want[] = {0, 1, -2, 32767, -32768, -1, -2, 255, -257};
  ASSERT_EQ(out.size(), 2 * std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8), want[i]) << i;
  }
}

TEST(CdAudioConverter, EightBitIsUnsignedHighByte) {
  const auto out = Convert({44100, 2, 8}, Frames(kSamples), 5);
  // Each expected byte is the sample's high byte with its sign bit flipped. For example, 0 gives
  // 128, -1 gives 0xFF ^ 0x80 = 127, 256 gives 129, and -257 (high byte 0xFE) gives 126.
  const uint8_t want[] = {128, 128, 128, 128, 127, 127, 255, 255, 0, 0, 255, 0, 127, 128, 128, 129, 127, 126};
  ASSERT_EQ(out.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(out[i], want[i]) << i;
}

// A 1 kHz tone resampled in pieces keeps its length and its frequency.
TEST(CdAudioConverter, ResamplingKeepsLengthAndPitch) {
  for (uint32_t rate : {32000u, 48000u}) {
    std::vector<std::pair<int16_t, int16_t>> tone;
    for (int i = 0; i < 44100; ++i) {
      const auto v = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * 1000 * i / 44100.0)));
      tone.emplace_back(v, v);
    }
    // 61152 bytes is 15288 frames, so one second of input arrives in three calls.
    const auto out = Convert({rate, 1, 16}, Frames(tone), 61152);
    // One second of input should yield about `rate` frames, within 2.
    ASSERT_NEAR(static_cast<double>(out.size() / 2), rate, 2) << rate;
    // Correlate with the ideal tone at the new rate, away from the edges.
    double dot = 0, norm = 0;
    for (size_t i = 1000; i + 1000 < out.size() / 2; ++i) {
      const double v = static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8);
      const double ideal = 10000 * std::sin(2 * M_PI * 1000 * static_cast<double>(i) / rate);
      dot += v * ideal;
      norm += ideal * ideal;
    }
    // A ratio near 1 means the output is the ideal tone in amplitude and phase. A changed pitch
    // would drift out of phase and lower the ratio.
    EXPECT_NEAR(dot / norm, 1.0, 0.01) << rate;
  }
}

}  // namespace
}  // namespace tavik
