// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming sample-rate conversion of interleaved PCM over libsoxr, block by
// block, with a flush at the end so no tail is lost. Equal rates pass the
// samples through unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik {

class Resampler {
 public:
  enum class SampleType { kInt16, kFloat32 };
  // kHigh: libsoxr's high quality (20 bits); kVeryHigh: its very high
  // quality (28 bits) without dither, so that the same input always gives
  // the same samples (for a change of rate that is meant to be heard and
  // for clips that must join exactly).
  enum class Quality { kHigh, kVeryHigh };

  Resampler() = default;
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // False (logged) when the conversion cannot be opened.
  bool Open(double inRate, double outRate, unsigned channels, SampleType type, Quality quality = Quality::kHigh);
  void Close();
  bool IsOpen() const { return open_; }
  // Open with equal rates: every frame comes out as it went in, at once.
  bool PassesThrough() const { return open_ && passthrough_; }

  // Converts `frames` input frames; appends the output frames to `out` (as
  // bytes of the same sample type). Returns the number of frames appended.
  size_t Process(const void* in, size_t frames, std::vector<uint8_t>& out);
  // Drains the converter's delay line into `out`; call once at the end.
  size_t Flush(std::vector<uint8_t>& out);

  size_t FrameBytes() const { return frameBytes_; }

 private:
  void* soxr_ = nullptr;  // soxr_t, kept opaque so users need no soxr header
  bool open_ = false;
  bool passthrough_ = false;
  double ratio_ = 1.0;
  unsigned channels_ = 0;
  size_t frameBytes_ = 0;
};

}  // namespace tavik
