// SPDX-License-Identifier: GPL-3.0-or-later
// LPCM payloads through the decoder. The input is cut into payloads by a
// one-byte length before each (0 = a Resync instead of a payload); every
// decode must append exactly the frames it reports at the format it reports.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvd/lpcm.h"

uint64_t g_fuzzLpcmSink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  LpcmDecoder decoder;
  std::vector<uint8_t> out;
  size_t at = 0;
  while (at < size) {
    const size_t length = data[at++];
    if (length == 0) {
      decoder.Resync();
      continue;
    }
    const size_t take = length < size - at ? length : size - at;
    // Own copy so reads past the payload are caught.
    const std::vector<uint8_t> payload(data + at, data + at + take);
    at += take;
    const size_t before = out.size();
    const LpcmDecoder::Result r = decoder.Decode(payload.data(), payload.size(), &out);
    if (out.size() - before != r.frames * decoder.format().OutputFrameBytes()) __builtin_trap();
    if (!r.accepted && r.frames != 0) __builtin_trap();
  }
  if (decoder.framesDecoded() * 2 > out.size() + 1) {
    // Every frame is at least one 2-byte sample.
    __builtin_trap();
  }
  for (uint8_t b : out) g_fuzzLpcmSink += b;
  return 0;
}
