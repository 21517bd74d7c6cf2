// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/state.h"
#include "encode/wav_writer.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// Same little-endian readers as in the extensible test; the cast keeps the top byte out of the int
// sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Settings indexes go in; the rest are the header fields expected from them.
struct HeaderCase {
  uint8_t rateIndex, channelsIndex, bitsIndex;
  uint32_t dataSize;
  uint16_t channels;
  uint32_t rate;
  uint32_t byteRate;
  uint16_t blockAlign;
  uint16_t bits;
};

class WavHeaderTable : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeaderTable, HeaderDescribesTheChosenFormat) {
  const HeaderCase& c = GetParam();
  // g_settings is shared, so it is reset before the indexes are set, keeping earlier tests' values
  // out.
  ResetSharedState();
  g_settings.wavSampleRateIndex = c.rateIndex;
  g_settings.wavChannelsIndex = c.channelsIndex;
  g_settings.wavBitsIndex = c.bitsIndex;
  const auto h = BuildWavHeader(WavFormatFromSettings(), c.dataSize);
  EXPECT_EQ(std::memcmp(&h[0], "RIFF", 4), 0);
  // The plain header is 44 bytes, so the RIFF size is data plus 36.
  EXPECT_EQ(Le32(&h[4]), c.dataSize + 36);
  EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
  EXPECT_EQ(Le32(&h[16]), 16u);
  EXPECT_EQ(Le16(&h[20]), 1);
  EXPECT_EQ(Le16(&h[22]), c.channels);
  EXPECT_EQ(Le32(&h[24]), c.rate);
  EXPECT_EQ(Le32(&h[28]), c.byteRate);
  EXPECT_EQ(Le16(&h[32]), c.blockAlign);
  EXPECT_EQ(Le16(&h[34]), c.bits);
  EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
  EXPECT_EQ(Le32(&h[40]), c.dataSize);
}

// Going by the table, rate index 0/1/2 gives 32000/44100/48000, and channel or bit index 0/1 gives
// 1/2 channels and 8/16 bits. The byte rate is rate * channels * bits/8, for example 48000 * 2 * 2
// = 192000. The first case's 2352 * 75 = 176400 bytes is one second of CD audio.
INSTANTIATE_TEST_SUITE_P(
    Settings, WavHeaderTable,
    ::testing::Values(
        // defaults: CD audio as it is
        HeaderCase{1, 1, 1, 2352u * 75, 2, 44100, 176400, 4, 16},
        // mono 32 kHz 8 bit: the counts follow the format, not the CD's
        HeaderCase{0, 0, 0, 1000, 1, 32000, 32000, 1, 8},
        HeaderCase{2, 1, 1, 0, 2, 48000, 192000, 4, 16},
        HeaderCase{2, 0, 1, 7, 1, 48000, 96000, 2, 16},
        HeaderCase{1, 1, 0, 61152, 2, 44100, 88200, 2, 8}));

// A null file writes nothing and reports failure.
TEST(WavWriter, NullFileDoesNothing) { EXPECT_FALSE(WriteWavHeader(nullptr, 100)); }

TEST(WavWriter, FileWrittenInPiecesHasMatchingSizes) {
  ResetSharedState();
  test::TempDir dir;
  const auto path = dir / "Track 01.wav";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // A header with size 0 goes first. The second call, after the data, must overwrite it in place:
  // the size check below fails if it appends.
  ASSERT_TRUE(WriteWavHeader(f, 0));
  // 61152 bytes is 26 sectors of 2352 bytes.
  std::vector<uint8_t> block(61152, 0x5a);
  uint32_t total = 0;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f), block.size());
    total += static_cast<uint32_t>(block.size());
  }
  ASSERT_TRUE(WriteWavHeader(f, total));
  std::fclose(f);

  const auto bytes = test::ReadFileBytes(path);
  // Exactly one 44-byte header plus the three blocks, 183456 bytes.
  ASSERT_EQ(bytes.size(), 44u + 3 * 61152);
  EXPECT_EQ(Le32(&bytes[4]), bytes.size() - 8);
  EXPECT_EQ(Le32(&bytes[40]), bytes.size() - 44);
  EXPECT_EQ(bytes[44], 0x5a);
  if (test::HaveTool("ffprobe")) {
    const auto r = test::RunCommand({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=sample_rate,channels,duration_ts", "-of", "csv=p=0", path.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // 3 blocks of 26 frames of 588 stereo samples each.
    EXPECT_NE(r.out.find("44100,2,45864"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace tavik
