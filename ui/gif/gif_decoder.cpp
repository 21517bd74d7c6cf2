// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/gif/gif_decoder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tavik {

namespace {

// The code table holds 1 << 12 entries, all that the widest code can name; once next reaches it
// the table stops growing and codes stay 12 bits wide.
constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeBits = 12;

// Bounded reading of the file's bytes: every read says whether the bytes
// were there.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  bool Byte(uint8_t* out) {
    if (pos_ >= size_) return false;
    *out = data_[pos_++];
    return true;
  }
  bool Word(int* out) {  // 16-bit little-endian
    // Compared against the bytes left rather than pos_ + 2, so the sum cannot wrap; bytes combine
    // low byte first, e.g. 0x40 0x01 gives 320.
    if (size_ - pos_ < 2 || pos_ > size_) return false;
    *out = data_[pos_] | (data_[pos_ + 1] << 8);
    pos_ += 2;
    return true;
  }
  bool Skip(size_t n) {
    // Comparing n with the bytes left keeps a huge n from wrapping past size_; on failure pos_
    // stays where it was.
    if (size_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  // Taken before a Skip of the same length, so the caller reads bytes the Skip has just checked,
  // as ReadColourTable does.
  const uint8_t* Here() const { return data_ + pos_; }

  // Reads data sub-blocks up to the zero-length block, appending them to
  // `out` when given. False when the file ends first.
  bool SubBlocks(std::vector<uint8_t>* out) {
    // Each sub-block is a length byte and that many bytes, and a length byte of 0 ends the chain:
    // 03 aa bb cc 00 appends three bytes and stops after the 00.
    for (;;) {
      uint8_t len = 0;
      if (!Byte(&len)) return false;
      if (len == 0) return true;
      if (size_ - pos_ < len) return false;
      if (out != nullptr) out->insert(out->end(), data_ + pos_, data_ + pos_ + len);
      pos_ += len;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Reads `entries` RGB triplets into the palette (the rest black).
bool ReadColourTable(ByteReader& in, int entries, std::array<uint32_t, 256>* palette) {
  // Filled first, so entries past `entries` are opaque black, and the palette is black even when
  // the table is cut short.
  palette->fill(0xFF000000u);
  // The array takes at most 256 triplets; callers pass 1 << (n + 1) with n from 0 to 7, so 2 to
  // 256 entries.
  if (static_cast<size_t>(entries) * 3 > 768) return false;
  const uint8_t* p = in.Here();
  if (!in.Skip(static_cast<size_t>(entries) * 3)) return false;
  // Each triplet becomes 0xFFRRGGBB, with red in bits 16-23, green in 8-15 and blue in 0-7.
  for (int i = 0; i < entries; ++i) {
    (*palette)[static_cast<size_t>(i)] =
        0xFF000000u | (uint32_t{p[3 * i]} << 16) | (uint32_t{p[3 * i + 1]} << 8) | p[3 * i + 2];
  }
  return true;
}

// GIF's variable-length LZW. Fills exactly `pixelCount` indexes into `out`;
// false when the data is broken or ends early.
bool DecodeLzw(const std::vector<uint8_t>& data, int minCodeSize, size_t pixelCount, std::vector<uint8_t>* out) {
  if (minCodeSize < 2 || minCodeSize > 8) return false;
  // With minCodeSize 8, codes 0-255 are literals, 256 clears, 257 ends, and the first new entry is
  // 258.
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes, 0);
  std::vector<uint8_t> suffix(kMaxCodes, 0);
  std::vector<uint8_t> firstByte(kMaxCodes, 0);
  // One slot more than the table, enough for the longest chain emit can unwind plus its literal
  // root.
  std::vector<uint8_t> stack(kMaxCodes + 1);
  for (int i = 0; i < clear; ++i) {
    suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    firstByte[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }
  out->clear();
  out->reserve(pixelCount);

  // Codes start one bit wider than the minimum so that clear and end fit, e.g. 9 bits for a
  // minimum of 8.
  int codeSize = minCodeSize + 1;
  int next = end + 1;
  int prev = -1;
  size_t bitPos = 0;
  const size_t totalBits = data.size() * 8;

  // Appends the string of `code` (an existing entry), cut at pixelCount.
  auto emit = [&](int code) {
    size_t depth = 0;
    // Walks from the code back to its literal root, collecting suffixes in reverse order; the
    // depth bound caps the walk at the stack's size.
    while (code >= clear && depth < stack.size()) {
      stack[depth++] = suffix[static_cast<size_t>(code)];
      code = prefix[static_cast<size_t>(code)];
    }
    if (depth < stack.size()) stack[depth++] = static_cast<uint8_t>(code);
    while (depth > 0 && out->size() < pixelCount) out->push_back(stack[--depth]);
  };

  while (out->size() < pixelCount) {
    // Codes are read least significant bit first, across byte boundaries; fewer bits left than one
    // code means the data ended early.
    if (totalBits - bitPos < static_cast<size_t>(codeSize) || bitPos > totalBits) return false;
    int code = 0;
    for (int b = 0; b < codeSize; ++b, ++bitPos) {
      if (data[bitPos >> 3] & (1u << (bitPos & 7))) code |= 1 << b;
    }
    // A clear restores the starting width and table size; old entries are overwritten as next
    // climbs again.
    if (code == clear) {
      codeSize = minCodeSize + 1;
      next = end + 1;
      prev = -1;
      continue;
    }
    // An end code before every pixel is out leaves the output short, and the final size check then
    // fails.
    if (code == end) break;
    if (prev < 0) {
      if (code >= clear) return false;  // only a literal can follow a clear
      emit(code);
      prev = code;
      continue;
    }
    uint8_t first = 0;
    // For a known code, its string is emitted, and its first byte completes the entry built from
    // prev.
    if (code < next) {
      first = firstByte[static_cast<size_t>(code)];
      emit(code);
    } else if (code == next && next < kMaxCodes) {
      first = firstByte[static_cast<size_t>(prev)];
      emit(prev);
      if (out->size() < pixelCount) out->push_back(first);
    } else {
      return false;  // a code beyond the next free entry
    }
    // The new entry is prev's string plus first; with the table full, nothing is added and
    // decoding goes on with the frozen table.
    if (next < kMaxCodes) {
      prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(prev);
      suffix[static_cast<size_t>(next)] = first;
      firstByte[static_cast<size_t>(next)] = firstByte[static_cast<size_t>(prev)];
      ++next;
      // The width grows when next reaches a power of two, e.g. from 9 to 10 bits as next becomes
      // 512, never past 12.
      if (next == (1 << codeSize) && codeSize < kMaxCodeBits) ++codeSize;
    }
    prev = code;
  }
  return out->size() == pixelCount;
}

// Rows decoded in interlaced order back into display order.
std::vector<uint8_t> Deinterlace(const std::vector<uint8_t>& rows, int width, int height) {
  std::vector<uint8_t> out(rows.size());
  // Pass 1 takes every 8th row from row 0, pass 2 every 8th from 4, pass 3 every 4th from 2, pass
  // 4 every 2nd from 1; for height 5 the stored rows are 0, 4, 2, 1, 3.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  int src = 0;
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass], ++src) {
      std::copy_n(rows.begin() + static_cast<ptrdiff_t>(src) * width, width,
                  out.begin() + static_cast<ptrdiff_t>(y) * width);
    }
  }
  return out;
}

}  // namespace

GifAnimation DecodeGif(const uint8_t* data, size_t size) {
  GifAnimation gif;
  // 13 bytes are the six-byte signature plus the seven-byte logical screen descriptor, so the
  // reads below cannot run short on the header.
  if (data == nullptr || size < 13 || data[0] != 'G' || data[1] != 'I') return gif;
  ByteReader in(data, size);
  in.Skip(6);
  int width = 0, height = 0;
  uint8_t flags = 0, background = 0, aspect = 0;
  if (!in.Word(&width) || !in.Word(&height) || !in.Byte(&flags) || !in.Byte(&background) || !in.Byte(&aspect))
    return gif;
  // An oversized screen returns with width and height still 0 and no frames.
  if (width > kMaxGifSide || height > kMaxGifSide) return gif;
  gif.width = width;
  gif.height = height;

  std::array<uint32_t, 256> globalPalette{};
  // Bit 7 flags a global table of 2^(n+1) entries, n being the low three bits: n = 2 gives 8
  // colours.
  if (flags & 0x80) {
    if (!ReadColourTable(in, 1 << ((flags & 7) + 1), &globalPalette)) return gif;  // cut inside the table
  } else {
    // Index i maps to grey level i, e.g. 128 becomes 0xFF808080.
    for (uint32_t i = 0; i < 256; ++i) globalPalette[i] = 0xFF000000u | (i << 16) | (i << 8) | i;
  }

  int pendingDelayMs = 0;
  size_t totalPixels = 0;
  std::vector<uint8_t> lzw;
  std::vector<uint8_t> indexes;
  while (!in.AtEnd()) {
    uint8_t block = 0;
    // AtEnd was just checked, so this read always gets a byte.
    in.Byte(&block);
    if (block == 0x3B) break;  // trailer
    if (block == 0x21) {       // extension
      uint8_t label = 0;
      if (!in.Byte(&label)) break;
      if (label == 0xF9) {
        uint8_t blockSize = 0, gceFlags = 0, transparent = 0;
        int delay = 0;
        // The graphic control block holds a size byte, flags, the delay in hundredths and a
        // transparent index; only the delay is used.
        if (!in.Byte(&blockSize) || !in.Byte(&gceFlags) || !in.Word(&delay) || !in.Byte(&transparent)) break;
        if (blockSize > 4 && !in.Skip(blockSize - 4u)) break;
        // Hundredths become milliseconds: a delay of 7 gives 70 ms.
        pendingDelayMs = delay * 10;
        if (!in.SubBlocks(nullptr)) break;  // the terminator (and anything a writer added)
      } else if (!in.SubBlocks(nullptr)) {
        break;
      }
      continue;
    }
    if (block != 0x2C) continue;  // anything else between blocks is ignored

    GifFrame frame;
    uint8_t imageFlags = 0;
    if (!in.Word(&frame.left) || !in.Word(&frame.top) || !in.Word(&frame.width) || !in.Word(&frame.height) ||
        !in.Byte(&imageFlags)) {
      // A cut header ends decoding; frames already pushed are kept.
      ++gif.droppedFrames;
      break;
    }
    frame.delayMs = pendingDelayMs;
    pendingDelayMs = 0;  // the control block belongs to this image only
    if (imageFlags & 0x80) {
      if (!ReadColourTable(in, 1 << ((imageFlags & 7) + 1), &frame.palette)) {
        ++gif.droppedFrames;
        break;
      }
    } else {
      frame.palette = globalPalette;
    }
    uint8_t minCodeSize = 0;
    lzw.clear();
    if (!in.Byte(&minCodeSize) || !in.SubBlocks(&lzw)) {
      ++gif.droppedFrames;
      break;  // the file ends inside the image
    }
    // The frame must lie wholly inside the logical screen; its data has already been read, so a
    // frame that fails here is counted and the loop moves on to the next block.
    const bool fits = frame.width > 0 && frame.height > 0 && frame.left + frame.width <= gif.width &&
                      frame.top + frame.height <= gif.height;
    const size_t pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    // The pixel budget is checked before any LZW work, and only frames that decode add to
    // totalPixels.
    if (!fits || totalPixels + pixels > kMaxGifTotalPixels || !DecodeLzw(lzw, minCodeSize, pixels, &indexes)) {
      ++gif.droppedFrames;
      continue;
    }
    totalPixels += pixels;
    // Bit 6 marks interlaced rows; otherwise the indexes are used in the order decoded.
    frame.pixels = (imageFlags & 0x40) ? Deinterlace(indexes, frame.width, frame.height) : indexes;
    gif.frames.push_back(std::move(frame));
  }
  return gif;
}

GifAnimation LoadGifFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  // A banner is small; a file beyond this is not one.
  constexpr std::streamoff kMaxFileBytes = 64 << 20;
  file.seekg(0, std::ios::end);
  // tellg at the end gives the length; a failure there returns -1, which the check below rejects.
  const std::streamoff length = file.tellg();
  if (length <= 0 || length > kMaxFileBytes) return {};
  file.seekg(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  if (!file.read(reinterpret_cast<char*>(bytes.data()), length)) return {};
  return DecodeGif(bytes.data(), bytes.size());
}

}  // namespace tavik
