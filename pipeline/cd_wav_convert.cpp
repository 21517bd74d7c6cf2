// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/cd_wav_convert.h"

#include <cstring>

#include "core/log.h"

namespace tavik {

// Each stream starts here with no carried partial frame and a closed resampler; passthrough needs
// the rate, channel count and bit depth all equal to the CD's, and then no other check is made.
bool CdAudioConverter::Open(const WavFormat& target) {
  target_ = target;
  pendingBytes_ = 0;
  passthrough_ = target.sampleRate == kCdAudioFormat.sampleRate && target.channels == kCdAudioFormat.channels &&
                 target.bitsPerSample == kCdAudioFormat.bitsPerSample;
  resampler_.Close();
  if (passthrough_) return true;
  if ((target.channels != 1 && target.channels != 2) || (target.bitsPerSample != 8 && target.bitsPerSample != 16)) {
    LogLine("WAV: cannot write %u channels of %u bits", target.channels, target.bitsPerSample);
    return false;
  }
  // The resampler is opened even when only channels or bits differ; Convert and Finish bypass it
  // whenever the rate is 44,100 Hz.
  return resampler_.Open(kCdAudioFormat.sampleRate, target.sampleRate, target.channels,
                         Resampler::SampleType::kInt16);
}

// For 8 bits only the high byte is kept and offset by 128, e.g. -32768 gives 0, 0 gives 128 and
// 32767 gives 255; for 16 bits each sample is written low byte first.
void CdAudioConverter::Emit(const int16_t* samples, size_t count, std::vector<uint8_t>& out) const {
  const size_t old = out.size();
  if (target_.bitsPerSample == 8) {
    out.resize(old + count);
    for (size_t i = 0; i < count; ++i) out[old + i] = static_cast<uint8_t>((samples[i] >> 8) + 128);
  } else {
    out.resize(old + 2 * count);
    for (size_t i = 0; i < count; ++i) {
      const auto v = static_cast<uint16_t>(samples[i]);
      out[old + 2 * i] = static_cast<uint8_t>(v);
      out[old + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
}

void CdAudioConverter::EmitResampled(std::vector<uint8_t>& out) {
  // The resampler hands back native 16-bit samples as bytes.
  samples_.resize(resampled_.size() / 2);
  std::memcpy(samples_.data(), resampled_.data(), samples_.size() * 2);
  Emit(samples_.data(), samples_.size(), out);
}

void CdAudioConverter::Convert(const uint8_t* in, size_t len, std::vector<uint8_t>& out) {
  if (passthrough_) {
    out.insert(out.end(), in, in + len);
    return;
  }
  // Whole stereo frames, completing one left over from the last call.
  samples_.clear();
  auto takeFrame = [this](const uint8_t* f) {
    const auto left = static_cast<int16_t>(static_cast<uint16_t>(f[0] | f[1] << 8));
    const auto right = static_cast<int16_t>(static_cast<uint16_t>(f[2] | f[3] << 8));
    if (target_.channels == 1) {
      // The mean of both channels, rounded down.
      samples_.push_back(static_cast<int16_t>((static_cast<int32_t>(left) + right) >> 1));
    } else {
      samples_.push_back(left);
      samples_.push_back(right);
    }
  };
  size_t pos = 0;
  // For example, a 6-byte call leaves 2 bytes pending, and the next call's first 2 bytes complete
  // that frame before the aligned loop runs.
  if (pendingBytes_ != 0) {
    while (pendingBytes_ < 4 && pos < len) pending_[pendingBytes_++] = in[pos++];
    // Input too short to complete the frame emits nothing and stays pending for a later call.
    if (pendingBytes_ < 4) return;
    takeFrame(pending_);
    pendingBytes_ = 0;
  }
  for (; pos + 4 <= len; pos += 4) takeFrame(in + pos);
  while (pos < len) pending_[pendingBytes_++] = in[pos++];

  // After mono mixing, samples_ holds one sample per frame, so this is the frame count the
  // resampler expects.
  const size_t frames = samples_.size() / target_.channels;
  if (target_.sampleRate == kCdAudioFormat.sampleRate) {
    Emit(samples_.data(), samples_.size(), out);
    return;
  }
  resampled_.clear();
  resampler_.Process(samples_.data(), frames, resampled_);
  EmitResampled(out);
}

void CdAudioConverter::Finish(std::vector<uint8_t>& out) {
  // The pending partial frame is not flushed here.
  if (passthrough_ || target_.sampleRate == kCdAudioFormat.sampleRate) return;
  resampled_.clear();
  resampler_.Flush(resampled_);
  EmitResampled(out);
}

}  // namespace tavik
