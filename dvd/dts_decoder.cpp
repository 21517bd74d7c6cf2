// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dts_decoder.h"

#include <cstring>

extern "C" {
#include <dca.h>
}

namespace tavik {

namespace {

constexpr size_t kDtsHeaderBytes = 14;  // enough for dca_syncinfo
constexpr size_t kBlockFrames = 256;

// WAV speaker bits.
constexpr uint32_t kL = 0x1, kR = 0x2, kC = 0x4, kLfe = 0x8, kBl = 0x10, kBr = 0x20, kBc = 0x100;

// For each channel mode libdca decodes into: the speaker of each of its
// output channels, in libdca's order (centre first where there is one; the
// LFE channel, when present, comes last).
struct ModeMap {
  uint8_t count;
  uint32_t speakers[5];
};

bool MapMode(int mode, ModeMap* m) {
  switch (mode) {
    case DCA_MONO: *m = {1, {kC}}; return true;
    case DCA_CHANNEL:
    case DCA_STEREO:
    case DCA_STEREO_SUMDIFF:
    case DCA_STEREO_TOTAL:
    case DCA_DOLBY: *m = {2, {kL, kR}}; return true;
    case DCA_3F: *m = {3, {kC, kL, kR}}; return true;
    case DCA_2F1R: *m = {3, {kL, kR, kBc}}; return true;
    case DCA_3F1R: *m = {4, {kC, kL, kR, kBc}}; return true;
    case DCA_2F2R: *m = {4, {kL, kR, kBl, kBr}}; return true;
    case DCA_3F2R: *m = {5, {kC, kL, kR, kBl, kBr}}; return true;
    default: return false;
  }
}

}  // namespace

DtsDecoder::DtsDecoder() : state_(dca_init(0)) {}

DtsDecoder::~DtsDecoder() {
  if (state_ != nullptr) dca_free(state_);
}

void DtsDecoder::Reset() {
  pending_.clear();
  start_ = 0;
}

size_t DtsDecoder::FeedPayload(const uint8_t* payload, size_t size, std::vector<float>* out) {
  if (payload == nullptr || size < 4 || payload[0] < 0x88 || payload[0] > 0x8F) return 0;
  return Feed(payload + 4, size - 4, out);
}

size_t DtsDecoder::DecodeFrame(const uint8_t* frame, int flags, int sampleRate, std::vector<float>* out) {
  ModeMap map;
  if (!MapMode(flags & DCA_CHANNEL_MASK, &map)) return 0;
  level_t level = 1;
  int decodeFlags = flags;  // the stream's own mode: no downmix
  if (dca_frame(state_, const_cast<uint8_t*>(frame), &decodeFlags, &level, 0) != 0) return 0;
  dca_dynrng(state_, nullptr, nullptr);
  // The library may still choose its own output mode; follow what it says.
  if (!MapMode(decodeFlags & DCA_CHANNEL_MASK, &map)) return 0;
  const bool outLfe = (decodeFlags & DCA_LFE) != 0;
  const unsigned channels = map.count + (outLfe ? 1u : 0u);
  uint32_t speakers[6];
  uint32_t mask = 0;
  for (unsigned c = 0; c < map.count; ++c) {
    speakers[c] = map.speakers[c];
    mask |= speakers[c];
  }
  if (outLfe) {
    speakers[map.count] = kLfe;
    mask |= kLfe;
  }
  // Position of each library channel in WAV order: the count of speakers
  // with a lower bit.
  unsigned position[6];
  for (unsigned c = 0; c < channels; ++c) {
    position[c] = static_cast<unsigned>(__builtin_popcount(mask & (speakers[c] - 1)));
  }
  const DtsLayout layout{static_cast<uint8_t>(channels), mask, static_cast<uint32_t>(sampleRate)};
  if (!(layout == layout_)) {
    layoutChanged_ = layout_.channels != 0;
    layout_ = layout;
  }
  const int blocks = dca_blocks_num(state_);
  size_t frames = 0;
  for (int b = 0; b < blocks; ++b) {
    if (dca_block(state_) != 0) break;
    const sample_t* s = dca_samples(state_);
    const size_t at = out->size();
    out->resize(at + kBlockFrames * channels);
    float* o = out->data() + at;
    for (unsigned c = 0; c < channels; ++c) {
      const sample_t* in = s + c * kBlockFrames;
      for (size_t i = 0; i < kBlockFrames; ++i) o[i * channels + position[c]] = static_cast<float>(in[i]);
    }
    frames += kBlockFrames;
  }
  if (frames != 0) ++dtsFrames_;
  return frames;
}

size_t DtsDecoder::Feed(const uint8_t* data, size_t size, std::vector<float>* out) {
  if (state_ == nullptr || data == nullptr) return 0;
  pending_.insert(pending_.end(), data, data + size);
  size_t frames = 0;
  while (pending_.size() - start_ >= kDtsHeaderBytes) {
    uint8_t* p = pending_.data() + start_;
    int flags = 0, rate = 0, bitrate = 0, length = 0;
    const int got = dca_syncinfo(state_, p, &flags, &rate, &bitrate, &length);
    if (got <= 0 || rate <= 0) {
      ++start_;
      ++bytesSkipped_;
      continue;
    }
    const size_t frameBytes = static_cast<size_t>(got);
    if (pending_.size() - start_ < frameBytes) break;  // wait for the rest
    const size_t decoded = DecodeFrame(p, flags, rate, out);
    if (decoded == 0) {
      ++start_;
      ++bytesSkipped_;
      continue;
    }
    frames += decoded;
    if (sink_) sink_(p, frameBytes, decoded, static_cast<uint32_t>(rate));
    start_ += frameBytes;
  }
  // Keep only the unused tail.
  if (start_ > 0) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(start_));
    start_ = 0;
  }
  framesDecoded_ += frames;
  return frames;
}

}  // namespace tavik
