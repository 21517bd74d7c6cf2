// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "dvd/ac3_decoder.h"

namespace tavik {
namespace {

// Every sample of position p gets s[p], so each frame of the block carries the same six values and
// any output frame can be checked against one expected pair.
DecodedBlock BlockOf(const float (&s)[6]) {
  DecodedBlock b;
  for (int p = 0; p < 6; ++p) {
    for (float& x : b.s[p]) x = s[p];
  }
  return b;
}

// Sets only the four fields the downmix reads; the other fields keep a default BitStreamInfo's
// values. The mix level codes default to 0.
BitStreamInfo Info(uint8_t acmod, uint8_t lfeon, uint8_t cmixlev = 0, uint8_t surmixlev = 0) {
  BitStreamInfo b;
  b.acmod = acmod;
  b.lfeon = lfeon;
  b.cmixlev = cmixlev;
  b.surmixlev = surmixlev;
  return b;
}

// --------------------------------------------------------------- downmix

struct MixCase {
  const char* name;
  BitStreamInfo bsi;
  float s[6];
  // Expected first output samples after mixing and conversion to 16 bits, left then right.
  int left;
  int right;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }


class Downmix : public ::testing::TestWithParam<MixCase> {};

TEST_P(Downmix, FollowsTheTable) {
  const MixCase& c = GetParam();
  // Holds the block's interleaved left/right output; the test reads only the first and the last
  // frame.
  int16_t out[512];
  DownmixToStereo(BlockOf(c.s), c.bsi, out);
  EXPECT_EQ(out[0], c.left);
  EXPECT_EQ(out[1], c.right);
  EXPECT_EQ(out[510], c.left);  // every frame of the block the same
  EXPECT_EQ(out[511], c.right);
}

// Used by not_a_number, which expects a NaN left sample to come out as 0 while the right side
// converts normally (0.25 gives 8000).
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The lambda turns each case's name into the test name. In the table, a 0.5 left sample gives
// 16000 in 2/0 but 4000 once LFE is on, so the quartering in 2/0 depends on the LFE flag.
INSTANTIATE_TEST_SUITE_P(
    Table, Downmix,
    ::testing::Values(
        // Worked examples: (16000 + 2) >> 2 = 4000 in 3/2; 2/0 is not divided without LFE.
        MixCase{"m32_left", Info(7, 0), {0.5f, 0, 0, 0, 0, 0}, 4000, 0},
        MixCase{"m20", Info(2, 0), {0.5f, 0, 0, 0, 0, 0}, 16000, 0},
        MixCase{"m20_lfe", Info(2, 1), {0.5f, 0, 0, 0, 0, 0}, 4000, 0},
        // Centre at mix level 0.5 into both sides.
        MixCase{"m32_centre", Info(7, 0, 2), {0, 0.5f, 0, 0, 0, 0}, 2000, 2000},
        // Surround code 2 mixes at 1.0, subtracted left, added right;
        // -15998 >> 2 rounds toward minus infinity.
        MixCase{"m32_surround_full", Info(7, 0, 0, 2), {0, 0, 0, 0.5f, 0, 0}, -4000, 4000},
        MixCase{"m32_surround_3db", Info(7, 0, 0, 0), {0, 0, 0, 0, 0.5f, 0}, -2828, 2828},
        MixCase{"m21_surround", Info(4, 0, 0, 1), {0, 0, 0.5f, 0, 0, 0}, -1414, 1414},
        MixCase{"m30_lfe", Info(3, 1), {0.5f, 0.5f, 0, 0, 0, 0.1f}, 8617, 4617},
        MixCase{"m10", Info(1, 0), {0.5f, 0, 0, 0, 0, 0}, 7999, 7999},
        MixCase{"m11_dual", Info(0, 0), {0.5f, -0.25f, 0, 0, 0, 0}, 11313, -5656},
        MixCase{"m22", Info(6, 0, 0, 1), {0.25f, 0, 0.5f, 0.5f, 0, 0}, (8000 - 16000 + 2) >> 2, (16000 + 2) >> 2},
        MixCase{"m31", Info(5, 0, 1, 0), {0, 0.5f, 0, 0, 0, 0}, 2383, 2383},
        // Outside 16 bits: saturated, never wrapped.
        MixCase{"saturates", Info(2, 0), {1.5f, -1.5f, 0, 0, 0, 0}, 32767, -32768},
        MixCase{"not_a_number", Info(2, 0), {kNaN, 0.25f, 0, 0, 0, 0}, 0, 8000}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------- channel levels

TEST(ChannelLevel, ShapesSamples) {
  // Expected shaping: levels 0 and 1 leave the sample alone, 1000 silences it, 95 takes 0.5 down
  // to 0.24375, 200 lifts 0.25 to 0.421875, and a negative input keeps its sign.
  struct Case {
    uint32_t level;
    float in;
    float out;
  } cases[] = {{95, 0.5f, 0.24375f}, {1, 0.5f, 0.5f}, {0, 0.5f, 0.5f}, {1000, 0.5f, 0.0f},
               {200, 0.25f, 0.421875f}, {95, -0.5f, -0.24375f}};
  for (const auto& c : cases) {
    float s = c.in;
    // Uses a count of 1, so only the level's effect on a single sample is under test.
    ApplyChannelLevel(&s, 1, c.level);
    EXPECT_NEAR(s, c.out, 1e-6) << c.level << " " << c.in;
  }
}

TEST(ChannelLevel, LevelsActOnTheRightChannelsOfEveryMode) {
  // Positions silenced when all three levels are "off" (1000).
  const std::set<int> silenced[8] = {{}, {0}, {}, {1}, {2}, {1, 3}, {2, 3}, {1, 3, 4}};
  // Level 1000 silences a sample, as ShapesSamples shows. With all three levels at 1000, only the
  // positions listed for the mode, plus position 5 when LFE is on, should become 0.
  DecoderSettings off;
  off.centerLevel = off.rearLevel = off.lfeLevel = 1000;
  for (uint8_t acmod = 0; acmod < 8; ++acmod) {
    for (uint8_t lfe = 0; lfe < 2; ++lfe) {
      // A fresh block for each mode and LFE flag, so no earlier run leaves changes behind.
      DecodedBlock b = BlockOf({0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f});
      AdjustChannelLevels(b, Info(acmod, lfe), off);
      for (int p = 0; p < 6; ++p) {
        const bool expectSilent = silenced[acmod].count(p) > 0 || (p == 5 && lfe);
        // Sample 17 stands for the whole position, since BlockOf fills all its samples alike.
        EXPECT_EQ(b.s[p][17], expectSilent ? 0.0f : 0.5f) << "acmod " << int(acmod) << " lfe " << int(lfe) << " pos " << p;
      }
    }
  }
}

// ------------------------------------------------------------ output gains

TEST(OutputGain, WorkedExamples) {
  // Gain 95 takes 16000 to 15600 for either sign, and gain 0 leaves the value unchanged in both
  // functions.
  EXPECT_EQ(ApplyNormalGain(16000, 95), 15600);
  EXPECT_EQ(ApplyNormalGain(-16000, 95), -15600);
  // The inverse squared gain at 205 takes 16000 to 12200, again symmetric in sign.
  EXPECT_EQ(ApplyInverseSquaredGain(16000, 205), 12200);
  EXPECT_EQ(ApplyInverseSquaredGain(-16000, 205), -12200);
  EXPECT_EQ(ApplyNormalGain(1234, 0), 1234);
  EXPECT_EQ(ApplyInverseSquaredGain(1234, 0), 1234);
  EXPECT_EQ(ApplyNormalGain(10000, 50), 10312);  // 10000 * 1.5 * 22000 / 32000 = 10312.5
}

TEST(OutputGain, NeverFlipsTheSign) {
  // In the loop the normal gain is capped at 100, while the inverse squared gain gets the full
  // list up to 500.
  for (uint32_t gain : {1u, 50u, 95u, 100u, 205u, 500u}) {
    // Stepping by 7 from -32768 covers the int16 range, including -32768, the one value whose
    // negation does not fit.
    for (int x = -32768; x <= 32767; x += 7) {
      const int16_t v = static_cast<int16_t>(x);
      const int16_t n = ApplyNormalGain(v, std::min(gain, 100u));
      const int16_t i = ApplyInverseSquaredGain(v, gain);
      // A result of 0 is accepted; any other result must have the input's sign.
      ASSERT_TRUE(n == 0 || (n > 0) == (x > 0)) << x << " gain " << gain;
      ASSERT_TRUE(i == 0 || (i > 0) == (x > 0)) << x << " gain " << gain;
    }
  }
}

// -------------------------------------------------------------- headers

TEST(DvdWavHeader, Layout) {
  // The header built for a data length of 1000 must match this 46-byte layout byte for byte.
  const auto h = BuildDvdWavHeader(1000);
  const uint8_t expected[46] = {'R', 'I', 'F', 'F', 0x0E, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                18, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0,
                                4, 0, 16, 0, 0, 0, 'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
  EXPECT_EQ(std::memcmp(h.data(), expected, 46), 0);
}

TEST(BitStreamInfoParse, FieldsDependOnTheChannelMode) {
  // sync, crc, fscod 0 / frmsizecod 30, bsid 8 / bsmod 0, then the mode fields.
  struct Case {
    uint8_t b6, b7;
    uint8_t acmod, cmix, smix, dsur, lfe;
  } cases[] = {
      {0xE9, 0x80, 7, 1, 0, 0, 1},                // 111 01 00 1
      {0x40 | 0x10, 0x00, 2, 0, 0, 2, 0},         // 010 10 0
      {0x20 | 0x10, 0x00, 1, 0, 0, 0, 1},         // 001 1
      {0xC0 | 0x10 | 0x04, 0x00, 6, 0, 2, 0, 1},  // 110 10 1
  };
  for (const auto& c : cases) {
    // Only bytes 6 and 7 vary between cases. The table shows which fields are read per mode: acmod
    // 7 has both mix levels, 6 only the surround level, 2 the dsurmod, and 1 none before lfeon.
    const uint8_t frame[8] = {0x0B, 0x77, 0, 0, 30, 8 << 3, c.b6, c.b7};
    BitStreamInfo b;
    ASSERT_TRUE(ParseBitStreamInfo(frame, sizeof frame, &b));
    EXPECT_EQ(b.acmod, c.acmod);
    EXPECT_EQ(b.cmixlev, c.cmix);
    EXPECT_EQ(b.surmixlev, c.smix);
    EXPECT_EQ(b.dsurmod, c.dsur);
    EXPECT_EQ(b.lfeon, c.lfe);
    EXPECT_EQ(b.bsid, 8);
    EXPECT_EQ(b.frmsizecod, 30);
  }
  // With no 0x0B 0x77 sync word at the start, the parse must fail.
  const uint8_t noSync[8] = {};
  BitStreamInfo b;
  EXPECT_FALSE(ParseBitStreamInfo(noSync, 8, &b));
}

}  // namespace
}  // namespace tavik
