// SPDX-License-Identifier: GPL-3.0-or-later
// DTS audio (private-stream-1 sub-streams 0x88-0x8F) decoded with libdca.
//
// The decoder takes the stream's bytes in any pieces (FeedPayload strips the
// four-byte sub-stream header of a DVD packet first), finds each frame by
// its sync word and header, and decodes it in the stream's own channel
// mode: no downmix, level 1, no dynamic range compression. Each frame gives
// blocks of 256 sample frames, written as interleaved floats (full scale
// +-1) in the standard WAV channel order (L R C LFE Ls Rs for 5.1) with the
// layout in layout(). Bytes that are not a frame the library accepts are
// skipped a byte at a time until the next frame, so damage costs the frames
// it touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct dca_state_s;  // libdca's decoder state

namespace tavik {

struct DtsLayout {
  uint8_t channels = 0;      // including the LFE channel
  uint32_t channelMask = 0;  // WAV speaker mask of the channels, in order
  uint32_t sampleRate = 0;
  bool operator==(const DtsLayout&) const = default;
};

class DtsDecoder {
 public:
  DtsDecoder();
  ~DtsDecoder();
  DtsDecoder(const DtsDecoder&) = delete;
  DtsDecoder& operator=(const DtsDecoder&) = delete;

  // False when libdca could not be set up (then nothing decodes).
  bool ok() const { return state_ != nullptr; }

  // Appends the samples of every frame completed by these bytes to *out.
  // Returns the sample frames appended. A frame whose layout differs from
  // the previous one's changes layout() and sets layoutChanged().
  size_t Feed(const uint8_t* data, size_t size, std::vector<float>* out);
  // The same for a DVD packet payload: sub-stream id (0x88-0x8F), frame
  // count and a two-byte first access unit pointer, then stream bytes. A
  // payload of another sub-stream or shorter than four bytes gives nothing.
  size_t FeedPayload(const uint8_t* payload, size_t size, std::vector<float>* out);
  // Forget the bytes of a frame not yet complete (after a gap).
  void Reset();

  // Called with every frame decoded, as it stands in the stream, with the
  // sample frames it holds and its rate (for copying the stream itself).
  using FrameSink = std::function<void(const uint8_t* frame, size_t bytes, size_t samples, uint32_t rate)>;
  void SetFrameSink(FrameSink sink) { sink_ = std::move(sink); }

  const DtsLayout& layout() const { return layout_; }
  bool layoutChanged() const { return layoutChanged_; }
  uint64_t framesDecoded() const { return framesDecoded_; }
  uint64_t bytesSkipped() const { return bytesSkipped_; }
  uint64_t dtsFrames() const { return dtsFrames_; }

 private:
  size_t DecodeFrame(const uint8_t* frame, int flags, int sampleRate, std::vector<float>* out);

  ::dca_state_s* state_ = nullptr;
  std::vector<uint8_t> pending_;
  size_t start_ = 0;  // first unused byte of pending_
  DtsLayout layout_;
  bool layoutChanged_ = false;
  uint64_t framesDecoded_ = 0;
  uint64_t bytesSkipped_ = 0;
  uint64_t dtsFrames_ = 0;
  FrameSink sink_;
};

}  // namespace tavik
