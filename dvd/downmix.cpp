// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/downmix.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/state.h"

namespace tavik {

// Reads the shared g_settings record at the moment of the call; the result holds its own copies of
// the values, so later changes to g_settings do not reach it.
DecoderSettings DecoderSettingsFromGlobals() { return DecoderSettingsFrom(g_settings); }

DecoderSettings DecoderSettingsFrom(const Settings& settings) {
  DecoderSettings s;
  s.normalGain = settings.normalGain;
  s.inverseSquaredGain = settings.inverseSquaredGain;
  s.centerLevel = settings.centerLevel;
  s.rearLevel = settings.rearLevel;
  s.lfeLevel = settings.lfeLevel;
  // The output rate is not copied from a field but computed from the whole record by
  // DvdOutputRate.
  s.outputRate = DvdOutputRate(settings);
  s.keepAllChannels = settings.dvdKeepAllChannels;
  return s;
}

void ApplyChannelLevel(float* samples, size_t count, uint32_t level) {
  // Levels 0 and 1 return before touching the samples. For level 50, g = 1.5: a sample of 0.5
  // becomes 1.5 * 0.5 * 0.25 = 0.1875, and 0.1 becomes 1.5 * 0.1 * 0.81 = 0.1215. Quiet samples
  // are raised, and loud ones fall toward 0 at full scale.
  if (level <= 1) return;
  // level * 0.01 is computed in double, so a large level cannot overflow before the 1.0 is added.
  // A zero gain makes every finite sample 0.
  const float g = level >= 1000 ? 0.0f : static_cast<float>(level * 0.01 + 1.0);
  for (size_t i = 0; i < count; ++i) {
    const float s = samples[i];
    const float d = 1.0f - std::fabs(s);
    samples[i] = g * s * d * d;
  }
}

// Works in place on the float samples, before the downmix reads them. The channel mode decides
// which positions hold a centre or surround channel. Modes 0 and 2 have neither, so they fall to
// the default case.
void AdjustChannelLevels(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings) {
  switch (bsi.acmod) {
    case 1: ApplyChannelLevel(block.s[0], 256, settings.centerLevel); break;
    case 3: ApplyChannelLevel(block.s[1], 256, settings.centerLevel); break;
    case 4: ApplyChannelLevel(block.s[2], 256, settings.rearLevel); break;
    case 5:
      ApplyChannelLevel(block.s[1], 256, settings.centerLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      break;
    case 6:
      ApplyChannelLevel(block.s[2], 256, settings.rearLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      break;
    case 7:
      ApplyChannelLevel(block.s[1], 256, settings.centerLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      ApplyChannelLevel(block.s[4], 256, settings.rearLevel);
      break;
    default: break;
  }
  // The LFE level is applied whatever the channel mode, but only when the frame carries an LFE
  // channel.
  if (bsi.lfeon) ApplyChannelLevel(block.s[5], 256, settings.lfeLevel);
}

namespace {

// Truncation toward zero of an extended-precision product (a product of two
// floats is exact in double). Terms are kept within +-2^28 so that the sum of
// five of them fits 32 bits; a sample that large only comes from a damaged
// frame, and such sums saturate anyway. NaN counts as 0. Written without
// branches so the sample loops vectorise.
inline int32_t T(double x) {
  x = x == x ? x : 0.0;
  x = std::min(std::max(x, -268435456.0), 268435456.0);
  return static_cast<int32_t>(x);
}

// Clamps rather than wraps: 40000 becomes 32767 and -40000 becomes -32768.
inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::min(std::max(v, -32768), 32767)); }

// (sum + 2) >> 2: divide by 4, rounding to nearest with ties upward.
inline int32_t Quarter(int32_t sum) { return (sum + 2) >> 2; }

// Each weight already includes the 32000 scale, so a sample at full scale maps near the 16-bit
// limit. DownmixToStereo fills them once per block, and MixBlock only reads them.
struct MixWeights {
  double u;             // front weight
  double centreWeight;  // the single channel of 1/0
  double cw;            // centre into both sides
  double sw;            // surround
  double lw;            // LFE
};

// One channel mode's table row over the 256 frames; `front` and `back` pick
// the positions, `quarter` says whether the sides are divided by 4.
template <int kAcmod, bool kLfe>
void MixBlock(const DecodedBlock& block, const MixWeights& w, int16_t* out) {
  // Attenuates the single surround channel of modes 4 and 5. Modes 6 and 7 add their two surrounds
  // together instead.
  const float k3dB = 0.707106781f;
  const auto& s = block.s;
  for (int i = 0; i < 256; ++i) {
    // e is the LFE share of this frame. It is 0 when kLfe is false, so the sums below are
    // unchanged.
    const int32_t e = kLfe ? T(w.lw * s[5][i]) : 0;
    int32_t left;
    int32_t right;
    // With two fronts and no LFE, the sides are not quartered. For example, with u = 32000 and s0
    // = 0.25, left is 8000. With an LFE channel and e = 0, left becomes Quarter(8000) = 2000.
    if constexpr (kAcmod == 0 || kAcmod == 2) {
      left = T(w.u * s[0][i]);
      right = T(w.u * s[1][i]);
      if (kLfe) {
        left = Quarter(left + e);
        right = Quarter(right + e);
      }
    } else if constexpr (kAcmod == 1) {
      left = T(w.centreWeight * s[0][i]);
      if (kLfe) left = Quarter(left + e);
      // The single channel goes to both sides unchanged.
      right = left;
    } else if constexpr (kAcmod == 3) {
      const int32_t c = T(w.cw * s[1][i]);
      left = Quarter(T(w.u * s[0][i]) + c + e);
      right = Quarter(T(w.u * s[2][i]) + c + e);
    } else if constexpr (kAcmod == 4) {
      // The surround is subtracted on the left and added on the right, so the two sides get it
      // with opposite signs.
      const int32_t sx = T(w.sw * s[2][i] * double{k3dB});
      left = Quarter(T(w.u * s[0][i]) - sx + e);
      right = Quarter(T(w.u * s[1][i]) + sx + e);
    } else if constexpr (kAcmod == 5) {
      const int32_t c = T(w.cw * s[1][i]);
      const int32_t sx = T(w.sw * s[3][i] * double{k3dB});
      left = Quarter(T(w.u * s[0][i]) + c - sx + e);
      right = Quarter(T(w.u * s[2][i]) + c + sx + e);
    } else if constexpr (kAcmod == 6) {
      // The two surrounds are summed in float, and then the sum is weighted once.
      const int32_t sx = T(w.sw * static_cast<float>(s[2][i] + s[3][i]));
      left = Quarter(T(w.u * s[0][i]) - sx + e);
      right = Quarter(T(w.u * s[1][i]) + sx + e);
    } else {
      const int32_t c = T(w.cw * s[1][i]);
      const int32_t sx = T(w.sw * static_cast<float>(s[3][i] + s[4][i]));
      left = Quarter(T(w.u * s[0][i]) + c - sx + e);
      right = Quarter(T(w.u * s[2][i]) + c + sx + e);
    }
    // Sums beyond the 16-bit range, for example from a loud LFE added before quartering, saturate
    // here.
    out[2 * i] = Sat16(left);
    out[2 * i + 1] = Sat16(right);
  }
}

// Turns the runtime LFE flag into a template argument, so the 256-frame loop has no per-sample
// test of it.
template <int kAcmod>
void MixBlockLfe(const DecodedBlock& block, const MixWeights& w, bool lfe, int16_t* out) {
  if (lfe) {
    MixBlock<kAcmod, true>(block, w, out);
  } else {
    MixBlock<kAcmod, false>(block, w, out);
  }
}

}  // namespace

void DownmixToStereo(const DecodedBlock& block, const BitStreamInfo& bsi, int16_t out[512]) {
  // Constants in single precision, as the mix levels are coded.
  static const float kCentreMix[4] = {0.707106781f, 0.5956621f, 0.5f, 0.5956621f};
  static const float kSurroundMix[4] = {0.707106781f, 0.5f, 1.0f, 1.0f};
  const float k3dB = 0.707106781f;
  // Masking with 3 keeps any header byte inside the four-entry tables.
  const float cmix = kCentreMix[bsi.cmixlev & 3];
  const float smix = kSurroundMix[bsi.surmixlev & 3];
  MixWeights w;
  // Only in mode 0 are the fronts scaled by the centre mix level. Every other mode uses the plain
  // 32000 scale.
  w.u = bsi.acmod == 0 ? cmix * 32000.0f : 32000.0f;
  w.centreWeight = cmix * k3dB * 32000.0f;
  w.cw = cmix * 32000.0f;
  w.sw = smix * 32000.0f;
  // The LFE weight is fixed and does not depend on any header field.
  w.lw = k3dB * 101192.88512f;
  const bool lfe = bsi.lfeon != 0;
  // The mask folds acmod into 0..7. Value 7 takes the default branch, which is the 3/2 mix.
  switch (bsi.acmod & 7) {
    case 0: MixBlockLfe<0>(block, w, lfe, out); break;
    case 1: MixBlockLfe<1>(block, w, lfe, out); break;
    case 2: MixBlockLfe<2>(block, w, lfe, out); break;
    case 3: MixBlockLfe<3>(block, w, lfe, out); break;
    case 4: MixBlockLfe<4>(block, w, lfe, out); break;
    case 5: MixBlockLfe<5>(block, w, lfe, out); break;
    case 6: MixBlockLfe<6>(block, w, lfe, out); break;
    default: MixBlockLfe<7>(block, w, lfe, out); break;
  }
}

int16_t ApplyNormalGain(int16_t x, uint32_t gain) {
  // A gain of 0 returns the sample unchanged. For gain 100, g = 2: x = 8000 leaves room 24000 and
  // gives 8000 * 2 * 0.75 = 12000, while x = 16000 gives 16000. Any |x| >= 32000 leaves no room
  // and gives 0.
  if (gain < 1) return x;
  const double g = gain * 0.01 + 1.0;
  const double v = x;
  const double room = 32000.0 - std::min(std::fabs(v), 32000.0);
  return Sat16(T(v * g * room / 32000.0));
}

int16_t ApplyInverseSquaredGain(int16_t x, uint32_t gain) {
  // For gain 100 and x = 16000: f = 0.5, so the result is 16000 * 2 * 0.25 = 8000. The squared
  // factor pulls loud values down harder than ApplyNormalGain does.
  if (gain < 1) return x;
  const double g = gain * 0.01 + 1.0;
  const double v = x;
  const double f = (32000.0 - std::min(std::fabs(v), 32000.0)) / 32000.0;
  return Sat16(T(v * g * (f * f)));
}

void OutputGainTable::Prepare(uint32_t normalGain, uint32_t inverseSquaredGain) {
  // A table already built for the same pair is kept as it is. The gains are stored before the
  // build, and Holds also checks that the size is 65536.
  if (Holds(normalGain, inverseSquaredGain)) return;
  normalGain_ = normalGain;
  inverseSquaredGain_ = inverseSquaredGain;
  table_.resize(65536);
  for (int x = -32768; x <= 32767; ++x) {
    const int16_t v = ApplyNormalGain(static_cast<int16_t>(x), normalGain);
    // Normal gain is applied first, and inverse-squared gain is applied to its result. Index x +
    // 32768 maps -32768 to 0 and 32767 to 65535.
    table_[static_cast<size_t>(x + 32768)] = ApplyInverseSquaredGain(v, inverseSquaredGain);
  }
}

std::shared_ptr<const OutputGainTable> SharedOutputGainTable(uint32_t normalGain, uint32_t inverseSquaredGain) {
  static std::mutex mu;
  // At most kKept tables are kept. When the list is full, the oldest entry at the front is
  // dropped. Callers that still hold it keep it alive through their shared_ptr.
  static std::vector<std::shared_ptr<const OutputGainTable>> recent;  // newest last
  constexpr size_t kKept = 4;
  {
    std::lock_guard<std::mutex> lock(mu);
    for (const auto& t : recent) {
      // Linear search under the lock. If two equal tables were stored by racing builders, the
      // first one found is returned.
      if (t->Holds(normalGain, inverseSquaredGain)) return t;
    }
  }
  // Built outside the lock; two callers may both build the same table, which
  // costs time only.
  auto table = std::make_shared<OutputGainTable>();
  table->Prepare(normalGain, inverseSquaredGain);
  std::lock_guard<std::mutex> lock(mu);
  if (recent.size() >= kKept) recent.erase(recent.begin());
  recent.push_back(table);
  return table;
}

void MixBlockToStereo(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings,
                      const OutputGainTable& gains, int16_t out[512]) {
  // Order matters: levels change the float channels, the downmix reads them, and the table lookup
  // shapes the 16-bit result. The lookup indexes table_ directly, so gains must be a built table,
  // such as one from SharedOutputGainTable.
  AdjustChannelLevels(block, bsi, settings);
  DownmixToStereo(block, bsi, out);
  for (int i = 0; i < 512; ++i) out[i] = gains(out[i]);
}

}  // namespace tavik
