// SPDX-License-Identifier: GPL-3.0-or-later
// What the Ogg encoder can be set up for, as the options page asks it.
#include <gtest/gtest.h>

#include "core/state.h"
#include "encode/ogg_limits.h"

namespace tavik {
namespace {

TEST(OggLimits, RefusedCombinationsAreFoundInTheModeInEffect) {
  struct Case {
    unsigned channels;
    uint32_t rate;
    bool vbr, bbr;
    uint8_t cbr;  // index into 128, 160, 192, 256, 350
    bool encodable;
  } cases[] = {
      {1, 32000, false, false, 1, true},  {1, 32000, false, false, 2, false}, {1, 32000, false, false, 4, false},
      {1, 44100, false, false, 2, true},  {1, 44100, false, false, 3, false}, {2, 32000, false, false, 4, true},
      {6, 32000, false, false, 0, false}, {6, 44100, false, false, 0, true},  {2, 48000, false, false, 4, true},
      // Variable bit rate wins over the constant rate, and works everywhere here.
      {1, 32000, true, false, 4, true},   {6, 32000, true, true, 0, true},
  };
  for (const Case& c : cases) {
    Settings s = DefaultSettings();
    s.oggVbrEnabled = c.vbr;
    s.oggBbrEnabled = c.bbr;
    s.oggCbrIndex = c.cbr;
    EXPECT_EQ(OggSettingsEncodable(s, c.channels, c.rate), c.encodable)
        << c.channels << " ch " << c.rate << " Hz vbr " << c.vbr << " cbr " << int(c.cbr);
  }
  // Burstable: the triple decides.
  Settings s = DefaultSettings();
  s.oggVbrEnabled = false;
  s.oggBbrEnabled = true;
  s.oggBbrNominalIndex = 0;
  s.oggBbrMinIndex = 0;
  s.oggBbrMaxIndex = 3;
  EXPECT_TRUE(OggSettingsEncodable(s, 2, 44100));
  EXPECT_EQ(OggSettingsEncodable(s, 1, 32000), OggBitratesEncodable(1, 32000, 256, 128, 128));
}

}  // namespace
}  // namespace tavik
