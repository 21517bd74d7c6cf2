// SPDX-License-Identifier: GPL-3.0-or-later
// One FLAC stream encoded by several threads at once. FLAC frames stand
// alone, so the samples are cut into chunks of whole blocks; each chunk is
// encoded by its own libFLAC encoder (in verify mode unless turned off: every
// frame decoded again and compared with its input) on a worker thread, its
// frames are
// renumbered to their place in the whole stream (header CRC-8 and frame
// CRC-16 made again), and the chunks are written in order. The header comes
// from a libFLAC encoder given the same settings and comments; the
// STREAMINFO's frame sizes, length and MD5 are filled in at the end. The
// file is the one a single libFLAC encoder writes, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encode/flac_encoder.h"
#include "encode/vorbis_comments.h"
#include "platform/output_file.h"

namespace tavik {

class ChunkedFlacWriter {
 public:
  // `threads` encoders at once (0: one per core, 2..4).
  explicit ChunkedFlacWriter(OutputFile& file, unsigned threads = 0);
  // Stops the workers; an unfinished stream is left as it is (the caller
  // discards the file).
  ~ChunkedFlacWriter();
  ChunkedFlacWriter(const ChunkedFlacWriter&) = delete;
  ChunkedFlacWriter& operator=(const ChunkedFlacWriter&) = delete;

  // Whether each chunk's encoder decodes its frames again and compares them
  // with its input (on unless turned off before Open). The file is the same
  // either way.
  void SetVerify(bool on);
  // Writes the stream's header (STREAMINFO, the comments, padding) and
  // starts the workers. `level` is 0..8 (clamped). False with error() set
  // when libFLAC refuses or the file cannot be written.
  bool Open(const FlacPcmFormat& format, unsigned level, const CommentList& comments);
  // Interleaved samples, each in the low `bits` bits of an int32 (sign
  // extended). False once an encoder, a check or a write has failed.
  bool WriteInt32(const int32_t* interleaved, size_t frames);
  // Packed little-endian signed samples of `width` bytes (2 or 3),
  // interleaved, whose lowest `shift` bits carry nothing (4 for 20-bit
  // samples in 3 bytes): converted straight into the chunk being filled.
  bool WritePacked(const uint8_t* bytes, size_t frames, unsigned width, unsigned shift);
  // Encodes what is left, writes every chunk and the final STREAMINFO.
  bool Finish();
  const std::string& error() const;

  // The samples in one chunk for a stream of `blocksize`-sample frames.
  static size_t ChunkFrames(unsigned blocksize) { return static_cast<size_t>(blocksize) * 64; }

 private:
  struct State;
  template <typename Fill>
  bool Append(size_t frames, Fill fill);
  std::unique_ptr<State> state_;
};

// Appends to `out` a FLAC frame of a fixed-blocksize stream (`frame`,
// whole, with its CRC-16) given the frame number `number`: header CRC-8 and
// frame CRC-16 computed again. False (nothing appended) when the bytes are
// not such a frame.
bool RenumberFlacFrame(const uint8_t* frame, size_t size, uint32_t number, std::vector<uint8_t>& out);

}  // namespace tavik
