// SPDX-License-Identifier: GPL-3.0-or-later
// The WAVE_FORMAT_EXTENSIBLE header for WAV files of more than two channels
// (and for samples whose valid bits are fewer than their container's, such
// as 20-bit samples in 3 bytes). Its format chunk carries the valid bits per
// sample, a speaker mask naming the channels in the standard WAV order
// (front left, front right, front centre, LFE, back left, back right, ...,
// side left, side right) and the PCM sub-format GUID.
//
// Layout: RIFF header (12 bytes), "fmt " chunk of 40 bytes (8 + 40), then
// the "data" chunk header (8): 68 bytes before the samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "encode/wav_writer.h"

namespace tavik {

inline constexpr std::size_t kWavExtensibleHeaderSize = 68;

// Speaker positions of the channel mask.
enum WavSpeaker : uint32_t {
  kWavFrontLeft = 0x1,
  kWavFrontRight = 0x2,
  kWavFrontCenter = 0x4,
  kWavLowFrequency = 0x8,
  kWavBackLeft = 0x10,
  kWavBackRight = 0x20,
  kWavBackCenter = 0x100,
  kWavSideLeft = 0x200,
  kWavSideRight = 0x400,
};

// The usual mask for a channel count, the channels standing in the standard
// order: 1 front centre, 2 stereo, 3 L R C, 4 L R Ls Rs (quad), 5 L R C Ls Rs,
// 6 L R C LFE Ls Rs (5.1), 7 L R C LFE Cs SL SR (6.1), 8 L R C LFE BL BR SL SR
// (7.1). 0 for other counts.
uint32_t DefaultWavChannelMask(uint16_t channels);

// Header bytes for `format` (bitsPerSample is the container: 8, 16, 24 or
// 32), `validBits` (0 = the container's size), the mask (0 = the default for
// the channel count) and a data size.
std::array<uint8_t, kWavExtensibleHeaderSize> BuildWavExtensibleHeader(const WavFormat& format, uint16_t validBits,
                                                                       uint32_t channelMask, uint32_t dataSize);

// Whether a file of this format needs the extensible header: more than two
// channels, more than 16 bits per sample (readers take the plain header's
// 24-bit samples only with a warning), or valid bits that fill no whole
// container.
bool WavNeedsExtensibleHeader(const WavFormat& format, uint16_t validBits);

}  // namespace tavik
