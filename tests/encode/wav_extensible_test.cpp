// SPDX-License-Identifier: GPL-3.0-or-later
// The WAVE_FORMAT_EXTENSIBLE header: its bytes, the masks for 1-8
// channels, and ffprobe/ffmpeg reading the layout and the samples back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "encode/wav_extensible.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// The top byte is cast to uint32_t before the shift, so a value of 0x80 or more cannot land in the
// sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(WavExtensible, HeaderBytes) {
  // Header for a 96 kHz, 6-channel, 24-bit container with 20 valid bits, mask 0 and 1234560 data
  // bytes. The whole header is 68 bytes, so the RIFF size is data plus 60. Block align is 6 * 3 =
  // 18, and the byte rate is 96000 * 18 = 1728000.
  const auto h = BuildWavExtensibleHeader({96000, 6, 24}, 20, 0, 1234560);
  EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
  EXPECT_EQ(Le32(&h[4]), 1234560u + 60);
  EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
  // A fmt chunk of 40 bytes: the 16-byte basic format, the 2-byte extension size and the 22-byte
  // extension.
  EXPECT_EQ(Le32(&h[16]), 40u);
  EXPECT_EQ(Le16(&h[20]), 0xFFFE);
  EXPECT_EQ(Le16(&h[22]), 6);
  EXPECT_EQ(Le32(&h[24]), 96000u);
  EXPECT_EQ(Le32(&h[28]), 96000u * 18);
  EXPECT_EQ(Le16(&h[32]), 18);
  EXPECT_EQ(Le16(&h[34]), 24);
  // Extension size 22: valid bits (2), channel mask (4) and the 16-byte sub-format.
  EXPECT_EQ(Le16(&h[36]), 22);
  EXPECT_EQ(Le16(&h[38]), 20);
  // Mask 0 asks for the default, which for 6 channels is 0x3F, the same value as the table in the
  // next test.
  EXPECT_EQ(Le32(&h[40]), 0x3Fu);
  // The 16-byte sub-format field takes offsets 44..59, just before the data chunk at 60.
  const uint8_t pcm[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  EXPECT_EQ(std::memcmp(&h[44], pcm, 16), 0);
  EXPECT_EQ(std::memcmp(&h[60], "data", 4), 0);
  EXPECT_EQ(Le32(&h[64]), 1234560u);
  // An explicit mask and valid bits 0 (= the container).
  const auto g = BuildWavExtensibleHeader({48000, 2, 16}, 0, 0x600, 8);
  // Valid bits 0 is written as the container size, 16 here.
  EXPECT_EQ(Le16(&g[38]), 16);
  EXPECT_EQ(Le32(&g[40]), 0x600u);
  // Data near 4 GiB: the RIFF size saturates.
  EXPECT_EQ(Le32(&BuildWavExtensibleHeader({48000, 6, 16}, 0, 0, 0xFFFFFFF0u)[4]), 0xFFFFFFFFu);
}

TEST(WavExtensible, MasksAndWhenNeeded) {
  // Indexed by channel count; counts 0 and 9 get mask 0, so only 1..8 channels have a default.
  const uint32_t masks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F, 0};
  for (uint16_t ch = 0; ch <= 9; ++ch) EXPECT_EQ(DefaultWavChannelMask(ch), masks[ch]) << ch;
  // These cases show that mono or stereo with a 16-bit container keeps the plain header. A 24-bit
  // container, valid bits below the container, or three or more channels need the extensible one.
  EXPECT_FALSE(WavNeedsExtensibleHeader({48000, 2, 16}, 16));
  EXPECT_FALSE(WavNeedsExtensibleHeader({44100, 1, 16}, 0));
  EXPECT_TRUE(WavNeedsExtensibleHeader({48000, 1, 24}, 0));
  EXPECT_TRUE(WavNeedsExtensibleHeader({96000, 2, 24}, 24));
  EXPECT_TRUE(WavNeedsExtensibleHeader({48000, 2, 24}, 20));
  EXPECT_TRUE(WavNeedsExtensibleHeader({48000, 3, 16}, 16));
  EXPECT_TRUE(WavNeedsExtensibleHeader({48000, 6, 16}, 0));
}

// Files of 3-8 channels, each channel a distinct constant, read by ffprobe
// (layout name) and ffmpeg (samples per channel, in the order written).
TEST(WavExtensible, FfprobeReadsTheLayoutsAndFfmpegTheChannels) {
  if (!test::HaveTool("ffprobe") || !test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg/ffprobe missing");
  const test::TempDir dir;
  // Indexed by channel count, so the first three entries are never read, since the loop starts at
  // 3.
  const char* layouts[] = {"", "", "", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
  for (uint16_t ch = 3; ch <= 8; ++ch) {
    for (uint16_t bits : {16, 24}) {
      SCOPED_TRACE(std::to_string(ch) + " channels, " + std::to_string(bits) + " bits");
      const uint32_t frames = 4800;
      // For example, 8 channels at 24 bits give 4800 * 8 * 3 = 115200 bytes.
      const uint32_t bytes = frames * ch * (bits / 8);
      // Valid bits equal to the container and mask 0, so ffprobe sees the default mask for each
      // count.
      const auto header = BuildWavExtensibleHeader({48000, ch, bits}, bits, 0, bytes);
      std::vector<uint8_t> file(header.begin(), header.end());
      for (uint32_t f = 0; f < frames; ++f) {
        for (uint16_t c = 0; c < ch; ++c) {
          // 24-bit values are scaled by 256 so that, cut to 16 bits by ffmpeg, channel c still
          // reads (c+1)*1000. For example, channel 2 writes 768000 and reads back 3000.
          const int32_t v = (c + 1) * 1000 * (bits == 24 ? 256 : 1);
          // Little-endian: the lowest byte first, bits/8 bytes per sample.
          for (int b = 0; b < bits / 8; ++b) file.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
      }
      const auto path = dir / ("x" + std::to_string(ch) + "_" + std::to_string(bits) + ".wav");
      test::WriteFileBytes(path, file);
      auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=channels,channel_layout,sample_rate",
                                 "-of", "default=nw=1", path.string()});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      EXPECT_NE(r.out.find("channels=" + std::to_string(ch) + "\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(std::string("channel_layout=") + layouts[ch] + "\n"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("sample_rate=48000\n"), std::string::npos) << r.out;
      const auto raw = dir / "out.raw";
      r = test::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path.string(), "-f", "s16le", "-c:a",
                            "pcm_s16le", raw.string()});
      ASSERT_EQ(r.exitCode, 0) << r.out;
      const auto pcm = test::ReadFileBytes(raw);
      // s16le output holds 2 bytes per sample for every channel of every frame.
      ASSERT_EQ(pcm.size(), size_t{frames} * ch * 2);
      for (uint16_t c = 0; c < ch; ++c) {
        // Only the first frame is decoded, since every frame holds the same values.
        const int16_t v = static_cast<int16_t>(pcm[2 * c] | pcm[2 * c + 1] << 8);
        EXPECT_EQ(v, (c + 1) * 1000) << "channel " << c;
      }
    }
  }
}

}  // namespace
}  // namespace tavik
