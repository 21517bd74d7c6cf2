// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/wav_extensible.h"

#include <cstring>

namespace tavik {

namespace {

// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00AA00389B71, as stored.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

// Each count sets as many mask bits as it has channels, and readers map channel n to the n-th set
// bit in ascending order. For example, 6 gives 0x3F (L R C LFE BL BR), and 7 swaps the back pair
// for back centre plus the side pair. Any count outside 1 to 8 yields 0.
uint32_t DefaultWavChannelMask(uint16_t channels) {
  constexpr uint32_t kFront = kWavFrontLeft | kWavFrontRight;
  switch (channels) {
    case 1: return kWavFrontCenter;
    case 2: return kFront;
    case 3: return kFront | kWavFrontCenter;
    case 4: return kFront | kWavBackLeft | kWavBackRight;
    case 5: return kFront | kWavFrontCenter | kWavBackLeft | kWavBackRight;
    case 6: return kFront | kWavFrontCenter | kWavLowFrequency | kWavBackLeft | kWavBackRight;
    case 7: return kFront | kWavFrontCenter | kWavLowFrequency | kWavBackCenter | kWavSideLeft | kWavSideRight;
    case 8:
      return kFront | kWavFrontCenter | kWavLowFrequency | kWavBackLeft | kWavBackRight | kWavSideLeft | kWavSideRight;
    default: return 0;
  }
}

// Any one condition is enough. Stereo 24-bit needs the header, and so does 16-bit data with
// validBits 12. A validBits of 0, or one equal to the container, never triggers it alone.
bool WavNeedsExtensibleHeader(const WavFormat& format, uint16_t validBits) {
  return format.channels > 2 || format.bitsPerSample > 16 || (validBits != 0 && validBits != format.bitsPerSample);
}

std::array<uint8_t, kWavExtensibleHeaderSize> BuildWavExtensibleHeader(const WavFormat& format, uint16_t validBits,
                                                                       uint32_t channelMask, uint32_t dataSize) {
  std::array<uint8_t, kWavExtensibleHeaderSize> h{};
  // The division by 8 assumes whole-byte containers. For example, 6 channels of 24 bits give
  // blockAlign 18, and at 48000 Hz the byte rate written below is 864000.
  const uint16_t blockAlign = static_cast<uint16_t>(format.channels * (format.bitsPerSample / 8));
  if (validBits == 0) validBits = format.bitsPerSample;
  if (channelMask == 0) channelMask = DefaultWavChannelMask(format.channels);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size saturates rather than wrap for data near 4 GiB.
  const uint64_t riff = uint64_t{dataSize} + (kWavExtensibleHeaderSize - 8);
  // The RIFF size counts everything after its own 8 bytes: the 60 further header bytes plus the
  // data.
  PutLe32(&h[4], riff > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(riff));
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  // The 40 bytes are the 16 plain PCM fields, a 2-byte extension size and 22 extension bytes
  // (valid bits, mask, sub-format). Tag 0xFFFE marks the chunk as extensible.
  PutLe32(&h[16], 40);
  PutLe16(&h[20], 0xFFFE);
  PutLe16(&h[22], format.channels);
  PutLe32(&h[24], format.sampleRate);
  PutLe32(&h[28], format.sampleRate * blockAlign);
  PutLe16(&h[32], blockAlign);
  PutLe16(&h[34], format.bitsPerSample);
  PutLe16(&h[36], 22);  // extension size
  PutLe16(&h[38], validBits);
  PutLe32(&h[40], channelMask);
  std::memcpy(&h[44], kPcmSubFormat, sizeof kPcmSubFormat);
  std::memcpy(&h[60], "data", 4);
  // Unlike the RIFF size, the data size is stored exactly as given.
  PutLe32(&h[64], dataSize);
  return h;
}

}  // namespace tavik
