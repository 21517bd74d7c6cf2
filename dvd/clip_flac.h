// SPDX-License-Identifier: GPL-3.0-or-later
// A clip's FLAC file written by the clip's output stage itself, from the
// samples it would put into a WAV file: a lossless stream (LPCM) at its own
// depth, rate and channels, or every channel of a decoded stream ("Keep all
// channels"). 20-bit samples (carried top-aligned in 3 bytes) are stored as
// 20-bit FLAC, so the file says what the disc holds. Channels come in WAV
// order, which is the order FLAC keeps too; a set of speakers other than
// FLAC's default for the count (its 5.1 has side surrounds, a DVD's are at
// the back) is named by the WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment that
// FLAC decoders read. The stream is encoded in chunks on several threads:
// the same file a single encoder writes, in less time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvd/flac_chunks.h"
#include "encode/flac_encoder.h"
#include "encode/vorbis_comments.h"
#include "encode/wav_writer.h"
#include "platform/output_file.h"

namespace tavik {

// The speakers FLAC assigns to 1..8 channels when no mask is named (0
// otherwise): as WAV's usual ones, but 5 and 6 channels have their
// surrounds at the sides.
uint32_t FlacDefaultChannelMask(uint16_t channels);

// The comments of a clip's FLAC file: the item's tags, and the channel mask
// when `mask` is not FLAC's default for `channels` (0 = the default).
CommentList ClipFlacComments(const CommentList& tags, uint16_t channels, uint32_t mask);

class ClipFlacFile {
 public:
  explicit ClipFlacFile(OutputFile& file) : writer_(file) {}

  // `container` is the shape of the samples to come (16 or 24 bits in 2 or
  // 3 bytes, little-endian, interleaved); `validBits` 20 for 20-bit samples
  // in 24-bit containers (0 = all bits). False with error() set when the
  // encoder refuses.
  bool Open(const WavFormat& container, uint16_t validBits, uint32_t mask, unsigned level, const CommentList& tags);
  // Whether the encoders check every frame they make (before Open; on
  // unless turned off).
  void SetVerify(bool on) { writer_.SetVerify(on); }
  // Whole frames of the opened shape.
  bool Write(const uint8_t* bytes, size_t frames);
  // Ends the stream (length and MD5 in its STREAMINFO).
  bool Finish() { return writer_.Finish(); }
  const std::string& error() const { return writer_.error(); }

 private:
  ChunkedFlacWriter writer_;  // encodes on worker threads while the clip is read
  unsigned width_ = 2;  // bytes per sample in
  unsigned shift_ = 0;  // low bits that carry nothing (4 for 20-bit)
};

}  // namespace tavik
