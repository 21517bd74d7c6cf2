// SPDX-License-Identifier: GPL-3.0-or-later
// A GIF87a/GIF89a decoder for the banner animation, without any GUI
// library, so that it can be fuzzed on its own.
//
// The file is outside input. The decoder keeps to these rules:
//   - the file is accepted when it begins with "GI" and holds a whole
//     logical screen descriptor; a logical screen wider or higher than
//     kMaxGifSide gives no frames;
//   - without a global colour table the global palette is a grey ramp of
//     256 levels; a pixel index beyond a palette's entries is black;
//   - a graphic control extension's delay (hundredths of a second) applies
//     to the next image only; frames without one have delay 0;
//   - a frame is dropped, the others kept, when it is empty or does not fit
//     inside the logical screen, when its LZW minimum code size lies outside
//     2..8, when a code names an entry that does not exist yet, or when its
//     data ends before every pixel is decoded;
//   - a code table that fills up (4096 entries) without a clear code is
//     decoded on with the table frozen, as the published format allows;
//   - frames past kMaxGifTotalPixels pixels in all are dropped;
//   - interlaced frames have their rows put back in display order;
//   - a file that ends inside a block keeps the frames decoded before it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

inline constexpr int kMaxGifSide = 4096;
// Pixels of all frames together; frames past it are dropped, so a small
// file of many huge, well-compressed frames cannot take the memory.
inline constexpr size_t kMaxGifTotalPixels = size_t{1} << 25;

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int delayMs = 0;  // graphic control delay x 10; 0 when the frame has none
  // One palette index per pixel, rows from the top, width bytes per row.
  std::vector<uint8_t> pixels;
  // 256 entries 0xAARRGGBB (alpha always 0xFF); entries past the table's
  // own size are black.
  std::array<uint32_t, 256> palette{};
};

struct GifAnimation {
  int width = 0;   // logical screen
  int height = 0;
  std::vector<GifFrame> frames;
  int droppedFrames = 0;  // image blocks that could not be decoded
};

// Decodes a whole GIF file held in memory.
GifAnimation DecodeGif(const uint8_t* data, size_t size);
// Reads and decodes a file; no frames when it cannot be read.
GifAnimation LoadGifFile(const std::string& path);

// How long a frame stays on screen: its delay, or 100 ms when that is 0.
inline int GifFrameShowMs(const GifFrame& frame) { return frame.delayMs > 0 ? frame.delayMs : 100; }

}  // namespace tavik
