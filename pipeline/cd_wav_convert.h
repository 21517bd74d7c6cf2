// SPDX-License-Identifier: GPL-3.0-or-later
// Turns CD audio (44,100 Hz, 16-bit signed little-endian, stereo) into the
// format chosen for WAV files: mono as the mean of both channels, another
// sample rate through the resampler, 8 bits as unsigned bytes. With the CD's
// own format the bytes pass through untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/wav_writer.h"
#include "platform/resampler.h"

namespace tavik {

inline constexpr WavFormat kCdAudioFormat{44100, 2, 16};

class CdAudioConverter {
 public:
  // False (logged) when the target cannot be produced.
  bool Open(const WavFormat& target);
  bool Passthrough() const { return passthrough_; }

  // Appends the converted form of `len` bytes of CD audio to `out`. Input of
  // any length is accepted; an incomplete stereo frame waits for the next call.
  void Convert(const uint8_t* in, size_t len, std::vector<uint8_t>& out);
  // Appends what the resampler still holds; call once at the end.
  void Finish(std::vector<uint8_t>& out);

 private:
  void Emit(const int16_t* samples, size_t count, std::vector<uint8_t>& out) const;
  void EmitResampled(std::vector<uint8_t>& out);

  WavFormat target_{kCdAudioFormat};
  bool passthrough_ = true;
  Resampler resampler_;
  uint8_t pending_[4]{};
  size_t pendingBytes_ = 0;
  std::vector<int16_t> samples_;
  std::vector<uint8_t> resampled_;
};

}  // namespace tavik
