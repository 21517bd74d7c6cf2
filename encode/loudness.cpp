// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/log.h"

namespace tavik {

namespace {

constexpr int kItems = 32;

// Each meter owns its libebur128 state. rate is the rate that state was made for, and failed stays
// set until Clear, so a broken item is skipped rather than retried. samples is reused between
// calls.
struct Meter {
  ebur128_state* state = nullptr;
  uint32_t rate = 0;
  bool failed = false;
  std::vector<int16_t> samples;
};

// Resets every field, failed included, so an item that was dropped or reset can be measured
// afresh.
void Clear(Meter& m) {
  if (m.state != nullptr) ebur128_destroy(&m.state);
  m = Meter{};
}

// Takes the higher peak of channels 0 and 1; a channel whose query fails adds nothing, so it gives
// 0 when both fail.
double PeakOf(ebur128_state* st) {
  double peak = 0;
  for (unsigned ch = 0; ch < 2; ++ch) {
    double p = 0;
    if (ebur128_sample_peak(st, ch, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
  }
  return peak;
}

}  // namespace

struct LoudnessTable::Meters {
  std::mutex mutex;
  std::array<Meter, kItems> meters;

  // Gives null outside 1..32, which every caller treats as a no-op.
  Meter* Of(int item) { return item >= 1 && item <= kItems ? &meters[static_cast<size_t>(item - 1)] : nullptr; }
};

LoudnessTable::LoudnessTable() : m_(std::make_unique<Meters>()) {}

LoudnessTable::~LoudnessTable() { Reset(); }

void LoudnessTable::Reset() {
  std::lock_guard lock(m_->mutex);
  for (Meter& m : m_->meters) Clear(m);
}

void LoudnessTable::Add(int item, uint32_t rate, const uint8_t* pcm, size_t frames) {
  std::lock_guard lock(m_->mutex);
  Meter* m = m_->Of(item);
  if (m == nullptr || m->failed || frames == 0) return;
  // A new rate restarts the meter and discards what was measured at the old one.
  if (m->state == nullptr || m->rate != rate) {
    Clear(*m);
    m->state = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
    m->rate = rate;
    if (m->state == nullptr) {
      m->failed = true;
      LogLine("loudness: cannot measure item %d (out of memory)", item);
      return;
    }
  }
  // Two samples per stereo frame: 1024 frames take 2048 samples from 4096 bytes.
  m->samples.resize(frames * 2);
  for (size_t i = 0; i < frames * 2; ++i) {
    // Builds each sample from its little-endian bytes, so the result does not depend on the host's
    // byte order.
    m->samples[i] = static_cast<int16_t>(static_cast<uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
  }
  // After a failed add the meter is marked failed, later adds are ignored and Item gives none.
  if (ebur128_add_frames_short(m->state, m->samples.data(), frames) != EBUR128_SUCCESS) {
    m->failed = true;
    LogLine("loudness: cannot measure item %d", item);
  }
}

void LoudnessTable::Drop(int item) {
  std::lock_guard lock(m_->mutex);
  if (Meter* m = m_->Of(item)) Clear(*m);
}

std::optional<Loudness> LoudnessTable::Item(int item) const {
  std::lock_guard lock(m_->mutex);
  Meter* m = m_->Of(item);
  if (m == nullptr || m->failed || m->state == nullptr) return std::nullopt;
  Loudness l;
  // Audio that is silent throughout has no finite integrated loudness, so it yields none rather
  // than a number.
  if (ebur128_loudness_global(m->state, &l.lufs) != EBUR128_SUCCESS || !std::isfinite(l.lufs)) return std::nullopt;
  l.peak = PeakOf(m->state);
  return l;
}

std::optional<Loudness> LoudnessTable::Album(const std::vector<int>& items) const {
  std::lock_guard lock(m_->mutex);
  std::vector<ebur128_state*> states;
  Loudness l;
  for (const int item : items) {
    Meter* m = m_->Of(item);
    if (m == nullptr || m->failed || m->state == nullptr) continue;
    states.push_back(m->state);
    // The peak counts every item that has a meter, even if the pooled loudness fails afterwards.
    l.peak = std::max(l.peak, PeakOf(m->state));
  }
  if (states.empty()) return std::nullopt;
  if (ebur128_loudness_global_multiple(states.data(), states.size(), &l.lufs) != EBUR128_SUCCESS ||
      !std::isfinite(l.lufs)) {
    return std::nullopt;
  }
  return l;
}

LoudnessTable& SharedLoudness() {
  static LoudnessTable table;
  return table;
}

void ResetItemLoudness() { SharedLoudness().Reset(); }

void AddItemLoudness(int item, uint32_t rate, const uint8_t* pcm, size_t frames) {
  SharedLoudness().Add(item, rate, pcm, frames);
}

void DropItemLoudness(int item) { SharedLoudness().Drop(item); }

std::optional<Loudness> ItemLoudness(int item) { return SharedLoudness().Item(item); }

std::optional<Loudness> AlbumLoudness(const std::vector<int>& items) { return SharedLoudness().Album(items); }

std::string ReplayGainText(double lufs) {
  char text[32];
  // Gain is the reference minus the loudness: -12.5 LUFS gives "-5.50 dB".
  std::snprintf(text, sizeof text, "%.2f dB", kReplayGainReference - lufs);
  return text;
}

std::string PeakText(double peak) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", peak);
  return text;
}

std::string R128GainText(double lufs) {
  // In 1/256 dB: -20 LUFS gives (-23 + 20) * 256 = -768. The value is clamped to the 16-bit range
  // before the cast so that the int conversion cannot overflow.
  const double q = std::round((kR128Reference - lufs) * 256.0);
  return std::to_string(static_cast<int>(std::clamp(q, -32768.0, 32767.0)));
}

}  // namespace tavik
