// SPDX-License-Identifier: GPL-3.0-or-later
// FLAC output: the PCM of one item, losslessly, with the item's tags as
// Vorbis comments. Unless the settings turn it off (flacVerify), libFLAC runs
// in verify mode: every frame is decoded again while encoding and compared
// with its input; a mismatch fails the item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "encode/cover_picture.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"
#include "encode/vorbis_comments.h"
#include "platform/output_file.h"

namespace tavik {

struct FlacJob {
  std::string path;                    // output file, ends in ".flac"
  const ItemSource* source = nullptr;  // what the item's reader lost; null: nothing
  ItemOutcome outcome;                 // how the item ended, set by EncodeFlac
  EncoderFeed feed;                    // ring and item; defaults: g_pcmRing, g_currentItem
};
extern FlacJob g_flacJob;

// Encodes the item's PCM from g_pcmRing (16-bit stereo at PcmRingRate:
// 44,100 Hz for a CD, 48,000 Hz for a DVD) at the compression level of the
// settings (checked as flacVerify says), tagged with the tags of item g_currentItem, by the rules of
// RunRingEncoder.
void EncodeFlac(WindowHandle progressWnd, FlacJob& job);

// The shape of PCM a FlacWriter takes.
struct FlacPcmFormat {
  uint32_t rate = 44100;   // 1..655,350 Hz (FLAC's limit)
  unsigned channels = 2;   // 1..8, in the order FLAC defines for the count
  unsigned bits = 16;      // 16 or 24 (also 8, 12, 20: any of FLAC's 4..24)
};

// One FLAC stream written into an OutputFile; for callers with PCM of any
// of FLAC's shapes (DVD LPCM: 16/24 bits, 48/96 kHz, 1..8 channels).
class FlacWriter {
 public:
  explicit FlacWriter(OutputFile& file);
  ~FlacWriter();
  FlacWriter(const FlacWriter&) = delete;
  FlacWriter& operator=(const FlacWriter&) = delete;

  // Whether libFLAC decodes every frame again and compares it with its
  // input (on unless turned off before Open). The file is the same either way.
  void SetVerify(bool on) { verify_ = on; }
  // Starts the stream: STREAMINFO, the comments, the picture as a front
  // cover PICTURE block when there is one, a little padding. `level` is 0..8
  // (clamped). False with error() set when libFLAC refuses.
  bool Open(const FlacPcmFormat& format, unsigned level, const CommentList& comments,
            const CoverPicture* picture = nullptr);
  // Interleaved samples, each in the low `bits` bits of an int32 (sign
  // extended). False on an encoder or write error.
  bool WriteInt32(const int32_t* interleaved, size_t frames);
  // Packed little-endian signed samples of the stream's width (2 bytes for
  // 16 bits, 3 for 24), interleaved.
  bool WritePacked(const uint8_t* bytes, size_t frames);
  // Ends the stream and writes the final STREAMINFO (length, MD5). False on
  // a verify mismatch or a write error.
  bool Finish();
  const std::string& error() const { return error_; }

  // Callbacks of libFLAC; public for the C glue only.
  bool WriteBytes(const uint8_t* data, size_t len);
  bool Seek(uint64_t offset);
  uint64_t position() const { return position_; }

 private:
  struct State;
  bool AddPicture(const CoverPicture& picture);
  OutputFile& file_;
  std::unique_ptr<State> state_;
  uint64_t position_ = 0;
  unsigned channels_ = 2;
  unsigned bits_ = 16;
  bool verify_ = true;
  std::string error_;
};

}  // namespace tavik
