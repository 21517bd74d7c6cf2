// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic that turns one decoded AC-3 block into 16-bit stereo: the
// channel levels of the DVD options, the downmix by channel mode, and the
// two output gain curves.
//
// The decoded block has six positions: 0..4 the full-bandwidth channels in
// the stream's own A/52 order, 5 the LFE channel, at full scale +-1.0.
//
// Channel levels act on channels, whatever the channel mode:
//   centre level   - the centre channel: position 0 in 1/0, position 1 in
//                    3/0, 3/1 and 3/2; nothing in the other modes;
//   rear level     - the surround channels: position 2 in 2/1, 3 in 3/1,
//                    2 and 3 in 2/2, 3 and 4 in 3/2; nothing otherwise;
//   LFE level      - position 5 when the stream has an LFE channel.
// A level v <= 1 leaves a channel alone; v = 2..999 shapes each sample s to
// g*s*(1-|s|)^2 with g = 1 + v/100; v >= 1000 (the options page's "off")
// silences it.
//
// Mixed and gained values that leave the 16-bit range are saturated, not
// wrapped (wrapping turns loud passages into clicks). The two output gains
// are shaping curves meant for values up to 32,000; larger magnitudes are
// taken as 32,000 there, so the curve cannot flip a sample's sign.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/state.h"

namespace tavik {

// The frame fields the downmix needs, read from the frame's header. Fields
// the channel mode does not carry are 0.
struct BitStreamInfo {
  uint8_t fscod = 0;
  uint8_t frmsizecod = 0;
  uint8_t bsid = 0;
  uint8_t bsmod = 0;
  uint8_t acmod = 0;
  uint8_t cmixlev = 0;
  uint8_t surmixlev = 0;
  uint8_t dsurmod = 0;
  uint8_t lfeon = 0;
  uint8_t nfchans = 0;  // full-bandwidth channels of acmod
};

struct DecodedBlock {
  float s[6][256];
};

// Working copies of the DVD options, taken at the start of every clip.
struct DecoderSettings {
  uint32_t normalGain = 0;          // 0 = off, 1..100
  uint32_t inverseSquaredGain = 0;  // 0 = off, 1..500
  uint32_t centerLevel = 0;         // <= 1 off, 2..999, >= 1000 silence
  uint32_t rearLevel = 0;
  uint32_t lfeLevel = 0;
  uint32_t outputRate = 48000;   // the clip's output rate: 48,000 or 44,100 Hz
  bool keepAllChannels = false;  // WAV: every channel as it is, no downmix, no gains
};
DecoderSettings DecoderSettingsFromGlobals();
// The same from a given settings record (a job's own copy).
DecoderSettings DecoderSettingsFrom(const Settings& settings);

// The level shaping of one channel's samples (see the header comment).
void ApplyChannelLevel(float* samples, size_t count, uint32_t level);
void AdjustChannelLevels(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings);
// 256 stereo frames (left first) of the block, by the downmix table.
void DownmixToStereo(const DecodedBlock& block, const BitStreamInfo& bsi, int16_t out[512]);
int16_t ApplyNormalGain(int16_t x, uint32_t gain);
int16_t ApplyInverseSquaredGain(int16_t x, uint32_t gain);

// Both output gains, "Normal" then "Inverse-Squared", for every 16-bit
// value: the curves cost a division each, a lookup is all a sample needs.
class OutputGainTable {
 public:
  // Builds the table unless it already holds these two gains.
  void Prepare(uint32_t normalGain, uint32_t inverseSquaredGain);
  int16_t operator()(int16_t x) const { return table_[static_cast<size_t>(x + 32768)]; }
  bool Holds(uint32_t normalGain, uint32_t inverseSquaredGain) const {
    return table_.size() == 65536 && normalGain_ == normalGain && inverseSquaredGain_ == inverseSquaredGain;
  }

 private:
  std::vector<int16_t> table_;
  uint32_t normalGain_ = 0;
  uint32_t inverseSquaredGain_ = 0;
};

// A built table for these gains, shared: the last few tables made are kept,
// so clip after clip at the same settings builds none.
std::shared_ptr<const OutputGainTable> SharedOutputGainTable(uint32_t normalGain, uint32_t inverseSquaredGain);

// One block through levels, downmix and gains: 256 stereo frames of 16-bit
// samples (left first). `block` is changed by the levels.
void MixBlockToStereo(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings,
                      const OutputGainTable& gains, int16_t out[512]);

}  // namespace tavik
