// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/clip_flac.h"

#include <cstdio>

#include "encode/wav_extensible.h"

namespace tavik {

// Any count outside 1..8 gives 0.
uint32_t FlacDefaultChannelMask(uint16_t channels) {
  switch (channels) {
    case 1: return kWavFrontCenter;
    case 2: return kWavFrontLeft | kWavFrontRight;
    case 3: return kWavFrontLeft | kWavFrontRight | kWavFrontCenter;
    case 4: return kWavFrontLeft | kWavFrontRight | kWavBackLeft | kWavBackRight;
    // For 5 and 6 channels the surrounds are the side speakers, not the back ones.
    case 5: return kWavFrontLeft | kWavFrontRight | kWavFrontCenter | kWavSideLeft | kWavSideRight;
    case 6: return kWavFrontLeft | kWavFrontRight | kWavFrontCenter | kWavLowFrequency | kWavSideLeft | kWavSideRight;
    case 7:
      return kWavFrontLeft | kWavFrontRight | kWavFrontCenter | kWavLowFrequency | kWavBackCenter | kWavSideLeft |
             kWavSideRight;
    case 8:
      return kWavFrontLeft | kWavFrontRight | kWavFrontCenter | kWavLowFrequency | kWavBackLeft | kWavBackRight |
             kWavSideLeft | kWavSideRight;
    default: return 0;
  }
}

CommentList ClipFlacComments(const CommentList& tags, uint16_t channels, uint32_t mask) {
  CommentList comments = tags;
  // The WAV order's usual speakers for the count (what a mask of 0 means
  // here) differ from FLAC's for 5 and 6 channels: surrounds at the back,
  // not the sides.
  if (mask == 0) mask = DefaultWavChannelMask(channels);
  // A mask that is 0 even after the WAV default adds no comment. For 6 channels with the WAV
  // default mask, the back surrounds differ from FLAC's side ones, so the comment is added.
  if (mask != 0 && mask != FlacDefaultChannelMask(channels)) {
    char text[16];
    // Written as 0x and upper-case hex, padded to at least four digits. Sixteen bytes hold any
    // 32-bit value.
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(mask));
    comments.emplace_back("WAVEFORMATEXTENSIBLE_CHANNEL_MASK", text);
  }
  return comments;
}

bool ClipFlacFile::Open(const WavFormat& container, uint16_t validBits, uint32_t mask, unsigned level,
                        const CommentList& tags) {
  // A 24-bit container with validBits 20 gives bits 20 and shift 4. A validBits of 0, or of at
  // least the container's width, gives all bits and shift 0.
  width_ = container.bitsPerSample / 8u;
  const unsigned bits = validBits != 0 && validBits < container.bitsPerSample ? validBits : container.bitsPerSample;
  shift_ = container.bitsPerSample - bits;
  FlacPcmFormat format;
  format.rate = container.sampleRate;
  format.channels = container.channels;
  format.bits = bits;
  // The encoder is opened at the valid depth. Write hands the shift to WritePacked along with the
  // container width.
  return writer_.Open(format, level, ClipFlacComments(tags, container.channels, mask));
}

bool ClipFlacFile::Write(const uint8_t* bytes, size_t frames) {
  return writer_.WritePacked(bytes, frames, width_, shift_);
}

}  // namespace tavik
