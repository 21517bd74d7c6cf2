// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS decoder over libdca against ffmpeg's decode of the same stream:
// length, the level of each channel's tone and the channel order, and a
// damaged frame costing only itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dvd/dts_decoder.h"
#include "dvd/dvd_test_support.h"
#include "dvd/substream_payloads.h"
#include "support/test_support.h"

namespace tavik {
namespace {

std::vector<int16_t> ToInt16(const std::vector<float>& f) {
  std::vector<int16_t> out(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const float v = std::clamp(f[i] * 32768.0f, -32768.0f, 32767.0f);
    out[i] = static_cast<int16_t>(std::lrint(v));
  }
  return out;
}

std::vector<float> DecodePayloads(const std::vector<std::vector<uint8_t>>& payloads, DtsDecoder* d) {
  std::vector<float> out;
  for (const auto& p : payloads) d->FeedPayload(p.data(), p.size(), &out);
  return out;
}

// 5.1 in ffmpeg's (= WAV) order: L R C LFE Ls Rs, each with its own tone.
const double kTones[6] = {500, 700, 900, 80, 1300, 1700};

TEST(DtsDecoder, MatchesFfmpegOnAGeneratedDisc) {
  std::string error;
  const std::string root =
      test::DvdFixture({"-d", "3", "-c", "1", "-a", "5.1:codec=dts:tones=500/700/900/80/1300/1700:amp=0.3"}, &error);
  if (root.empty()) TAVIK_SKIP_OR_FAIL(error);
  int channels = 0;
  const std::string vob = root + "/VIDEO_TS/VTS_01_1.VOB";
  const std::vector<int16_t> theirs = test::FfmpegDecode(vob, 0, &channels, &error);
  if (theirs.empty()) TAVIK_SKIP_OR_FAIL(error);
  ASSERT_EQ(channels, 6);

  const auto payloads = test::SubstreamPayloads(test::ReadTitleSetVobs(root, 1), 0x88);
  ASSERT_GT(payloads.size(), 10u);
  DtsDecoder d;
  ASSERT_TRUE(d.ok());
  const std::vector<float> decoded = DecodePayloads(payloads, &d);
  EXPECT_EQ(d.layout(), (DtsLayout{6, 0x3F, 48000}));
  EXPECT_FALSE(d.layoutChanged());
  EXPECT_EQ(d.bytesSkipped(), 0u);
  const std::vector<int16_t> ours = ToInt16(decoded);
  const size_t frames = ours.size() / 6;
  EXPECT_EQ(frames, theirs.size() / 6);
  EXPECT_NEAR(static_cast<double>(frames), 3.0 * 48000, 1024);  // whole 512-sample frames

  // Each channel holds its own tone at ffmpeg's level, and nothing of the others'.
  const size_t from = 4800, count = 96000;
  for (int c = 0; c < 6; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const double our = test::ToneLevel(ours, 6, c, kTones[c], 48000, from, count);
    const double their = test::ToneLevel(theirs, 6, c, kTones[c], 48000, from, count);
    EXPECT_GT(their, 0.05);
    EXPECT_NEAR(our, their, their * 0.05);
    for (int other = 0; other < 6; ++other) {
      if (other == c) continue;
      EXPECT_LT(test::ToneLevel(ours, 6, c, kTones[other], 48000, from, count), 0.01) << other;
    }
  }

  // Bytes overwritten inside one frame: that frame is lost (or decodes to
  // something else), the frames before are untouched and the rest decode.
  std::vector<std::vector<uint8_t>> damaged = payloads;
  const size_t k = payloads.size() / 2;
  for (size_t i = 4; i < damaged[k].size(); i += 3) damaged[k][i] ^= 0x5A;
  DtsDecoder d2;
  const std::vector<float> rest = DecodePayloads(damaged, &d2);
  EXPECT_LE(rest.size(), decoded.size());
  EXPECT_GE(rest.size() + 6 * 512 * 4, decoded.size());  // a packet spans at most a few frames
  size_t same = 0;
  while (same < rest.size() && rest[same] == decoded[same]) ++same;
  EXPECT_GT(same, decoded.size() / 3);
  const std::vector<int16_t> rest16 = ToInt16(rest);
  const size_t tail = rest16.size() / 6 - 48000;
  for (int c = 0; c < 6; ++c) {
    EXPECT_NEAR(test::ToneLevel(rest16, 6, c, kTones[c], 48000, tail, 38400),
                test::ToneLevel(ours, 6, c, kTones[c], 48000, frames - 48000, 38400), 0.01);
  }
}

TEST(DtsDecoder, GarbageAndPiecesOfAnyLength) {
  DtsDecoder d;
  ASSERT_TRUE(d.ok());
  std::vector<float> out;
  std::vector<uint8_t> noise(20000);
  uint32_t x = 12345;
  for (auto& b : noise) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  EXPECT_EQ(d.Feed(noise.data(), noise.size(), &out), 0u);
  EXPECT_TRUE(out.empty());
  EXPECT_GT(d.bytesSkipped(), 19000u);
  // Payloads of other sub-streams and short ones are refused.
  const std::vector<uint8_t> ac3 = {0x80, 1, 0, 1, 0x7F, 0xFE, 0x80, 0x01};
  EXPECT_EQ(d.FeedPayload(ac3.data(), ac3.size(), &out), 0u);
  EXPECT_EQ(d.FeedPayload(ac3.data(), 3, &out), 0u);
}

}  // namespace
}  // namespace tavik
