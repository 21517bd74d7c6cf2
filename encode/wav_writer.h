// SPDX-License-Identifier: GPL-3.0-or-later
// The 44-byte RIFF WAVE header of CD tracks written as WAV.
//
// The header always describes the data exactly: byte rate = rate x channels
// x bytes per sample and block alignment = channels x bytes per sample. The
// CD job converts the drive's 44,100 Hz 16-bit stereo audio to the WAV
// settings before writing it (with the defaults nothing changes).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

#include "core/state.h"
#include "platform/output_file.h"

namespace tavik {

struct WavFormat {
  uint32_t sampleRate;
  uint16_t channels;
  uint16_t bitsPerSample;
};

inline constexpr std::size_t kWavHeaderSize = 44;

// The format chosen on the WAV options page (g_settings).
WavFormat WavFormatFromSettings();
WavFormat WavFormatFromSettings(const Settings& settings);

// Header bytes for the format and a data size.
std::array<uint8_t, kWavHeaderSize> BuildWavHeader(const WavFormat& format, uint32_t dataSize);

// The same header with an 18-byte format chunk (its extra-size field 0):
// 46 bytes, the form DVD clips are written in.
inline constexpr std::size_t kWavHeaderSizeWithExtraSize = 46;
std::array<uint8_t, kWavHeaderSizeWithExtraSize> BuildWavHeaderWithExtraSize(const WavFormat& format,
                                                                             uint32_t dataSize);

// Writes the header for the current settings at offset 0 of the file. Does
// nothing for a null file. Returns false when the seek or write failed.
bool WriteWavHeader(std::FILE* file, uint32_t dataSize);
// The same for an output file: the header goes to offset 0 without moving
// the append position.
bool WriteWavHeader(OutputFile& file, uint32_t dataSize);

// Little-endian stores, shared by the writers of the program's file headers.
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace tavik
