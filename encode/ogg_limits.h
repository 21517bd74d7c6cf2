// SPDX-License-Identifier: GPL-3.0-or-later
// What the Ogg Vorbis library can encode: it has no encoder set-up for some
// combinations of channels, sample rate and bit rate (mono at 32,000 Hz and
// 192 kbps or more, for one). The options page asks before the user makes
// a file the encoder would refuse.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace tavik {

// True when the encoder can be set up for `settings` with this channel
// count and rate, in the mode the encoder picks (variable bit rate when on,
// else burstable when on, else constant).
bool OggSettingsEncodable(const Settings& settings, unsigned channels, uint32_t rate);

// The same for a bit-rate triple in managed mode (kbps).
bool OggBitratesEncodable(unsigned channels, uint32_t rate, long maxKbps, long nominalKbps, long minKbps);

}  // namespace tavik
