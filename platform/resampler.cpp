// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resampler.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

#include "core/log.h"

namespace tavik {

Resampler::~Resampler() { Close(); }

// Frees the libsoxr converter if there is one. Clearing `open_` makes Process and Flush return 0
// until Open succeeds again. A pass-through conversion never has a converter, so `soxr_` stays
// null for it.
void Resampler::Close() {
  if (soxr_ != nullptr) soxr_delete(static_cast<soxr_t>(soxr_));
  soxr_ = nullptr;
  open_ = false;
}

bool Resampler::Open(double inRate, double outRate, unsigned channels, SampleType type, Quality quality) {
  // Closing first means reopening drops the previous converter, along with any tail it still held.
  Close();
  if (inRate <= 0 || outRate <= 0 || channels == 0) {
    LogLine("resampler: invalid conversion %.0f -> %.0f Hz, %u channels", inRate, outRate, channels);
    return false;
  }
  channels_ = channels;
  // Bytes of one interleaved frame: stereo 16-bit gives 2 × 2 = 4, and stereo float gives 2 × 4 =
  // 8. Process and Flush size `out` by this.
  frameBytes_ = channels * (type == SampleType::kInt16 ? 2 : 4);
  ratio_ = outRate / inRate;
  // Exact equality: 44100 to 44100 needs no converter, and Process then copies bytes.
  passthrough_ = inRate == outRate;
  if (!passthrough_) {
    const soxr_datatype_t dt = type == SampleType::kInt16 ? SOXR_INT16_I : SOXR_FLOAT32_I;
    soxr_io_spec_t io = soxr_io_spec(dt, dt);
    // libsoxr dithers 16-bit output from a seed of its own (the clock): the
    // same input would give different samples on every run, and clips that
    // must join exactly would not. The very high quality path rounds.
    if (quality == Quality::kVeryHigh) io.flags |= SOXR_NO_DITHER;
    // The quality spec is built with no extra flags, so the level chosen here is the only setting.
    soxr_quality_spec_t q = soxr_quality_spec(quality == Quality::kVeryHigh ? SOXR_VHQ : SOXR_HQ, 0);
    soxr_error_t err = nullptr;
    soxr_t s = soxr_create(inRate, outRate, channels, &err, &io, &q, nullptr);
    if (err != nullptr || s == nullptr) {
      LogLine("resampler: cannot open %.0f -> %.0f Hz: %s", inRate, outRate, err ? err : "unknown");
      if (s != nullptr) soxr_delete(s);
      return false;
    }
    soxr_ = s;
  }
  open_ = true;
  return true;
}

size_t Resampler::Process(const void* in, size_t frames, std::vector<uint8_t>& out) {
  if (!open_ || frames == 0) return 0;
  const size_t old = out.size();
  if (passthrough_) {
    out.resize(old + frames * frameBytes_);
    std::memcpy(out.data() + old, in, frames * frameBytes_);
    return frames;
  }
  // Output room is the expected frame count plus a margin of 64 frames. For example, 1000 frames
  // at 44100 to 48000 Hz gives a ratio of about 1.0884 and ceil(1088.4) = 1089, so there is room
  // for 1153 frames. `out` is then cut back to the frames actually produced.
  const size_t room = static_cast<size_t>(std::ceil(frames * ratio_)) + 64;
  out.resize(old + room * frameBytes_);
  size_t idone = 0;
  size_t odone = 0;
  soxr_process(static_cast<soxr_t>(soxr_), in, frames, &idone, out.data() + old, room, &odone);
  out.resize(old + odone * frameBytes_);
  return odone;
}

size_t Resampler::Flush(std::vector<uint8_t>& out) {
  if (!open_ || passthrough_) return 0;
  size_t total = 0;
  // A null input tells libsoxr the input has ended. Each call drains up to 4096 frames, and the
  // loop stops at the first call that yields none.
  while (true) {
    const size_t room = 4096;
    const size_t old = out.size();
    out.resize(old + room * frameBytes_);
    size_t odone = 0;
    soxr_process(static_cast<soxr_t>(soxr_), nullptr, 0, nullptr, out.data() + old, room, &odone);
    out.resize(old + odone * frameBytes_);
    total += odone;
    if (odone == 0) break;
  }
  return total;
}

}  // namespace tavik
