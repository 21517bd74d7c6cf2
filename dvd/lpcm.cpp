// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/lpcm.h"

#include <algorithm>
#include <cstring>

namespace tavik {

// Returns 0 only for a depth ParseLpcmHeader never produces. Decode divides by this value, so the
// format it uses must always come from a parsed header.
size_t LpcmFormat::GroupBytes() const {
  switch (bits) {
    case 16: return size_t{channels} * 2;
    case 20: return size_t{channels} * 10;  // 4 frames of 2.5 bytes
    case 24: return size_t{channels} * 12;  // 4 frames of 3 bytes
    default: return 0;
  }
}

bool ParseLpcmHeader(const uint8_t* p, size_t size, LpcmHeader* h) {
  if (p == nullptr || size < kLpcmHeaderSize) return false;
  if (p[0] < 0xA0 || p[0] > 0xA7) return false;
  // Example: p[5] = 0x81 gives quantization 2 (24 bits), rate 0 (48 kHz) and channels (1 & 7) + 1
  // = 2.
  const unsigned quantization = p[5] >> 6;
  const unsigned rate = (p[5] >> 4) & 0x03;
  // Quantization code 3 and rate codes 2 and 3 are refused, so kBits below is never indexed past
  // its three entries.
  if (quantization == 3 || rate > 1) return false;
  h->substream = p[0];
  h->frameCount = p[1];
  h->firstAccessUnit = static_cast<uint16_t>(p[2] << 8 | p[3]);
  h->emphasis = (p[4] & 0x80) != 0;
  h->mute = (p[4] & 0x40) != 0;
  h->frameNumber = p[4] & 0x1F;
  h->dynamicRange = p[6];
  static constexpr uint8_t kBits[3] = {16, 20, 24};
  h->format.bits = kBits[quantization];
  h->format.sampleRate = rate == 1 ? 96000 : 48000;
  h->format.channels = static_cast<uint8_t>((p[5] & 0x07) + 1);
  return true;
}

// 16-bit samples only need each big-endian pair swapped. For 20 and 24 bits, `units` whole units
// fill the groups exactly. With 24-bit stereo, a unit is 4 samples in 12 bytes, so a 24-byte group
// is 2 units. With 20-bit mono, a unit is 2 samples in 5 bytes, so a 10-byte group is again 2
// units.
void ConvertLpcmGroups(const LpcmFormat& f, const uint8_t* in, size_t groups, uint8_t* out) {
  const size_t ch = f.channels;
  if (f.bits == 16) {
    for (size_t i = 0, n = groups * ch; i < n; ++i) {
      out[2 * i] = in[2 * i + 1];
      out[2 * i + 1] = in[2 * i];
    }
    return;
  }
  // A group is 4 x ch samples: whole units of four (two for mono)
  // samples, each unit's top 16 bits first, then its low bits.
  const size_t unit = ch == 1 ? 2 : 4;
  const size_t unitBytes = unit * f.bits / 8;
  const size_t units = groups * 4 * ch / unit;
  if (f.bits == 24) {
    // The usual stream: one loop without a choice per sample.
    for (size_t u = 0; u < units; ++u, in += unitBytes, out += unit * 3) {
      // The low bytes of the unit follow its 2 x unit high bytes. Each output sample is written
      // little-endian: the low byte, then the high word's low byte, then its high byte.
      const uint8_t* lo = in + 2 * unit;
      for (size_t s = 0; s < unit; ++s) {
        out[3 * s] = lo[s];
        out[3 * s + 1] = in[2 * s + 1];
        out[3 * s + 2] = in[2 * s];
      }
    }
    return;
  }
  for (size_t u = 0; u < units; ++u) {
    const uint8_t* hi = in + u * unitBytes;
    const uint8_t* lo = hi + 2 * unit;
    uint8_t* o = out + u * unit * 3;
    for (size_t s = 0; s < unit; ++s) {
      // Two 20-bit samples share a low byte, and the even one takes its high nibble. Example: pair
      // 0x5A gives 0x50 for sample 0 and 0xA0 for sample 1, which leaves the bottom nibble zero.
      const uint8_t pair = lo[s / 2];
      o[3 * s] = static_cast<uint8_t>((s % 2 == 0 ? pair : pair << 4) & 0xF0);
      o[3 * s + 1] = hi[2 * s + 1];
      o[3 * s + 2] = hi[2 * s];
    }
  }
}

// format_ is kept, so a later payload of the same format is not reported as a change.
void LpcmDecoder::Resync() {
  synced_ = false;
  carryBytes_ = 0;
}

LpcmDecoder::Result LpcmDecoder::Decode(const uint8_t* payload, size_t size, std::vector<uint8_t>* out) {
  Result r;
  LpcmHeader h;
  if (!ParseLpcmHeader(payload, size, &h)) {
    // Only the carried part group is counted as dropped.
    r.droppedBytes = carryBytes_;
    Resync();
    return r;
  }
  r.accepted = true;
  if (!(h.format == format_)) {
    // Before the first accepted payload channels is 0, so the first format is not reported as a
    // change.
    r.formatChanged = format_.channels != 0;
    r.droppedBytes += carryBytes_;
    format_ = h.format;
    Resync();
  }
  const uint8_t* data = payload + kLpcmHeaderSize;
  size_t avail = size - kLpcmHeaderSize;
  if (!synced_) {
    // Start at the first frame that begins in this packet; without one the
    // packet's bytes cannot be placed in a group.
    const size_t start = size_t{h.firstAccessUnit} + 3;
    if (h.frameCount == 0 || start < kLpcmHeaderSize || start > size) {
      r.droppedBytes += avail;
      return r;
    }
    r.droppedBytes += start - kLpcmHeaderSize;
    data = payload + start;
    avail = size - start;
    synced_ = true;
  }
  const size_t groupBytes = format_.GroupBytes();
  const size_t groupOut = format_.GroupFrames() * format_.OutputFrameBytes();
  // Carried bytes count toward the groups. Example: 24-bit stereo (24-byte groups) with 10 carried
  // and 100 new bytes gives 4 groups.
  const size_t totalGroups = (carryBytes_ + avail) / groupBytes;
  size_t at = out->size();
  out->resize(at + totalGroups * groupOut);
  uint8_t* o = out->data() + at;
  if (carryBytes_ != 0) {
    const size_t need = groupBytes - carryBytes_;
    // Here carry plus avail is under one group, so totalGroups was 0 and the output did not grow.
    if (avail < need) {
      std::memcpy(carry_ + carryBytes_, data, avail);
      carryBytes_ += avail;
      return r;
    }
    std::memcpy(carry_ + carryBytes_, data, need);
    ConvertLpcmGroups(format_, carry_, 1, o);
    o += groupOut;
    data += need;
    avail -= need;
    carryBytes_ = 0;
  }
  const size_t groups = avail / groupBytes;
  ConvertLpcmGroups(format_, data, groups, o);
  const size_t rest = avail - groups * groupBytes;
  // The leftover is less than one group, at most 95 bytes, so it fits in carry_ for the next
  // payload.
  std::memcpy(carry_, data + groups * groupBytes, rest);
  carryBytes_ = rest;
  r.frames = totalGroups * format_.GroupFrames();
  framesDecoded_ += r.frames;
  return r;
}

}  // namespace tavik
