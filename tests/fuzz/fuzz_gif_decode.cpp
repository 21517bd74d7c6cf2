// SPDX-License-Identifier: GPL-3.0-or-later
// The input is a banner file: the GIF decoder reads it as the banner would,
// and every frame's pixels and palette are walked so a bad size would show.
#include <cstddef>
#include <cstdint>

#include "ui/gif/gif_decoder.h"

uint64_t g_fuzzGifSink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tavik::GifAnimation gif = tavik::DecodeGif(data, size);
  uint64_t sum = 0;
  for (const tavik::GifFrame& f : gif.frames) {
    if (f.pixels.size() != static_cast<size_t>(f.width) * static_cast<size_t>(f.height)) __builtin_trap();
    if (f.left + f.width > gif.width || f.top + f.height > gif.height) __builtin_trap();
    for (uint8_t p : f.pixels) sum += f.palette[p];
    sum += static_cast<uint64_t>(tavik::GifFrameShowMs(f));
  }
  g_fuzzGifSink += sum;
  return 0;
}
