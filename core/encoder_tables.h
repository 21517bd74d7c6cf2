// SPDX-License-Identifier: GPL-3.0-or-later
// The choices behind the index settings, shared by both front ends (the
// options pages list them, tavik-rip's options name them) and read by the
// encoders: sample rates, MP3 and Ogg bit rates, the MP3 quality presets and
// the approximate rate of each Ogg quality step.
#pragma once

#include <array>
#include <cstdint>

namespace tavik {

inline constexpr std::array<uint32_t, 3> kSampleRates = {32000, 44100, 48000};
inline constexpr std::array<uint16_t, 14> kMp3Bitrates = {32, 40, 48, 56, 64, 80, 96,
                                                          112, 128, 160, 192, 224, 256, 320};
inline constexpr std::array<uint16_t, 5> kOggBitrates = {128, 160, 192, 256, 350};

// The 23 MP3 quality presets in list order (mp3QualityIndex 0..22).
inline constexpr const char* kMp3PresetNames[23] = {
    "Normal", "Low",   "High", "Voice", "R3mix", "Very high", "Standard", "Fast standard",
    "Extreme", "Fast extreme", "Insane", "ABR", "CBR", "Phone", "SW", "AM", "FM",
    "Voice (new)", "Radio", "Tape", "HiFi", "CD", "Studio"};

// Approximate bit rate (kbps) of each Ogg variable-bit-rate step 0..20.
inline constexpr std::array<uint16_t, 21> kOggVbrApproxKbps = {58,  73,  81,  85,  90,  95,  104,
                                                               114, 127, 141, 155, 169, 183, 196,
                                                               210, 225, 245, 274, 317, 382, 477};

// The number shown for a step: its table entry, 0 outside 0..20.
constexpr int OggVbrApproxKbps(int step) {
  return step >= 0 && step < static_cast<int>(kOggVbrApproxKbps.size())
             ? kOggVbrApproxKbps[static_cast<size_t>(step)]
             : 0;
}

}  // namespace tavik
