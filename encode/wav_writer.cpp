// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/wav_writer.h"

#include <cstring>

#include "core/state.h"

namespace tavik {

WavFormat WavFormatFromSettings() { return WavFormatFromSettings(g_settings); }

WavFormat WavFormatFromSettings(const Settings& settings) {
  // An index past the rate table falls back to entry 1 rather than reading out of range.
  const uint8_t rateIndex = settings.wavSampleRateIndex < kSampleRates.size() ? settings.wavSampleRateIndex : 1;
  WavFormat f{};
  f.sampleRate = kSampleRates[rateIndex];
  // Index 0 means mono and any other value means stereo. Likewise, bits index 0 gives 8-bit and
  // any other value gives 16-bit, so the container is always whole bytes.
  f.channels = settings.wavChannelsIndex == 0 ? 1 : 2;
  f.bitsPerSample = settings.wavBitsIndex == 0 ? 8 : 16;
  return f;
}

std::array<uint8_t, kWavHeaderSize> BuildWavHeader(const WavFormat& format, uint32_t dataSize) {
  std::array<uint8_t, kWavHeaderSize> h{};
  const uint16_t blockAlign = static_cast<uint16_t>(format.channels * (format.bitsPerSample / 8));
  std::memcpy(&h[0], "RIFF", 4);
  // 36 is the 44-byte header minus the 8 bytes of the RIFF id and size field.
  PutLe32(&h[4], dataSize + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe32(&h[16], 16);
  PutLe16(&h[20], 1);
  PutLe16(&h[22], format.channels);
  PutLe32(&h[24], format.sampleRate);
  PutLe32(&h[28], format.sampleRate * blockAlign);
  PutLe16(&h[32], blockAlign);
  PutLe16(&h[34], format.bitsPerSample);
  std::memcpy(&h[36], "data", 4);
  PutLe32(&h[40], dataSize);
  return h;
}

// The plain header's first 36 bytes are copied, then everything after them shifts by the 2-byte
// extra-size field. Both sizes grow by 2 (38 and 18), and the data chunk header moves to offset
// 38.
std::array<uint8_t, kWavHeaderSizeWithExtraSize> BuildWavHeaderWithExtraSize(const WavFormat& format,
                                                                             uint32_t dataSize) {
  const auto plain = BuildWavHeader(format, dataSize);
  std::array<uint8_t, kWavHeaderSizeWithExtraSize> h{};
  std::memcpy(h.data(), plain.data(), 36);  // RIFF, WAVE and the 16 bytes of format
  PutLe32(&h[4], dataSize + 38);
  PutLe32(&h[16], 18);
  PutLe16(&h[36], 0);  // no extra format bytes
  std::memcpy(&h[38], "data", 4);
  PutLe32(&h[42], dataSize);
  return h;
}

bool WriteWavHeader(std::FILE* file, uint32_t dataSize) {
  if (file == nullptr) return false;
  const auto header = BuildWavHeader(WavFormatFromSettings(), dataSize);
  // Seeking to 0 lets the header be rewritten at any time, for instance once the data size is
  // known. The stdio position is left at byte 44 afterwards, so a caller that appends more must
  // seek to the end first.
  if (std::fseek(file, 0, SEEK_SET) != 0) return false;
  return std::fwrite(header.data(), 1, header.size(), file) == header.size();
}

bool WriteWavHeader(OutputFile& file, uint32_t dataSize) {
  const auto header = BuildWavHeader(WavFormatFromSettings(), dataSize);
  return file.WriteAt(0, header.data(), header.size());
}

}  // namespace tavik
