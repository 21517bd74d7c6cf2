// SPDX-License-Identifier: GPL-3.0-or-later
// DVD linear PCM: the audio of private-stream-1 sub-streams 0xA0-0xA7.
//
// Each packet's payload starts with a seven-byte header:
//   0  sub-stream id (0xA0 + stream number)
//   1  number of audio frames that start in this packet
//   2  first access unit pointer (16 bits, big-endian), counted from byte 3:
//      the first frame starting here begins at payload offset 3 + pointer
//   4  emphasis (bit 7), mute (6), frame number (4-0)
//   5  quantization (7-6: 16, 20, 24 bits), sample rate (5-4: 48, 96 kHz),
//      channels - 1 (2-0)
//   6  dynamic range control
// then big-endian samples, channels interleaved. 16-bit samples stand one
// after the other. 20- and 24-bit samples, taken in interleaved order, come
// in units of four: first the top 16 bits of the four samples, then their
// low bits, two samples to a byte (20-bit, high nibble first) or a byte each
// (24-bit); mono streams use units of two samples. The decoder works in
// groups of four sample frames (whole frames and whole units whatever the
// channel count); a group can straddle packets.
//
// LpcmDecoder turns a sequence of such payloads into interleaved
// little-endian PCM at the stream's own depth: 16-bit samples as 2 bytes,
// 20- and 24-bit samples as 3 bytes (20-bit ones left-justified, low nibble
// zero), so the samples reach a WAV or FLAC file unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik {

constexpr size_t kLpcmHeaderSize = 7;

struct LpcmFormat {
  uint8_t bits = 0;  // 16, 20 or 24
  uint32_t sampleRate = 0;
  uint8_t channels = 0;  // 1..8
  bool operator==(const LpcmFormat&) const = default;

  // Bytes of one group as stored in the stream (one sample frame for
  // 16-bit, four for 20/24-bit) and the sample frames it holds.
  size_t GroupBytes() const;
  unsigned GroupFrames() const { return bits == 16 ? 1 : 4; }
  // Bytes of one decoded sample frame (2 or 3 bytes per channel).
  size_t OutputFrameBytes() const { return size_t{channels} * (bits == 16 ? 2u : 3u); }
};

struct LpcmHeader {
  uint8_t substream = 0;
  uint8_t frameCount = 0;
  uint16_t firstAccessUnit = 0;
  bool emphasis = false;
  bool mute = false;
  uint8_t frameNumber = 0;
  uint8_t dynamicRange = 0;
  LpcmFormat format;
};

// Reads the header of one payload (starting at the sub-stream id). False
// when the payload is shorter than the header, the id is not 0xA0-0xA7, or
// the quantization or sample-rate code is not defined.
bool ParseLpcmHeader(const uint8_t* payload, size_t size, LpcmHeader* header);

// Converts whole groups: `groups` groups of `format` from `in` to `out`
// (which must hold groups x GroupFrames() x OutputFrameBytes() bytes).
void ConvertLpcmGroups(const LpcmFormat& format, const uint8_t* in, size_t groups, uint8_t* out);

class LpcmDecoder {
 public:
  struct Result {
    size_t frames = 0;           // sample frames appended to the output
    bool accepted = false;       // the payload's header was valid
    bool formatChanged = false;  // the payload starts a new format (see format())
    size_t droppedBytes = 0;     // stream bytes left out (partial groups, misalignment)
  };

  // Decodes one payload (sub-stream id first) and appends its samples to
  // *out. A payload whose header is invalid is dropped whole and the next
  // valid one starts afresh at its first access unit, so a damaged packet
  // costs its own samples and the ones sharing its groups, nothing more.
  // When the format changes, the part group of the old format is dropped and
  // the new one decoded from the payload's first access unit.
  Result Decode(const uint8_t* payload, size_t size, std::vector<uint8_t>* out);

  // Forget the part group carried over: the next payload starts at its
  // first access unit (after a gap in the packets, such as a seek).
  void Resync();

  // The format of the last accepted payload (all zero before the first).
  const LpcmFormat& format() const { return format_; }
  uint64_t framesDecoded() const { return framesDecoded_; }

 private:
  LpcmFormat format_;
  bool synced_ = false;
  uint8_t carry_[96] = {};  // a part group: at most 8 channels x 12 bytes
  size_t carryBytes_ = 0;
  uint64_t framesDecoded_ = 0;
};

}  // namespace tavik
