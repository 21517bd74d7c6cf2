// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/md5.h"

#include <algorithm>
#include <cstring>

namespace tavik {

namespace {

// floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotate amounts for the 64 steps: each of the four rounds repeats its own four values.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22,
                            5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 5,  9,  14, 20,
                            4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n is always between 4 and 23 here, so neither shift reaches 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

Md5::Md5() : h_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Mixes one 64-byte block into h_, and the caller must supply all 64 bytes.
void Md5::Block(const uint8_t* p) {
  uint32_t m[16];
  // The block's sixteen 32-bit words are read little-endian.
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
           static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
  }
  // The registers work on copies, and the block's result is added back to h_ after the 64 steps.
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  // The four rounds written out step by step: the sums run through
  // registers without a branch per step.
  auto step = [&](auto f, uint32_t& w, uint32_t x, uint32_t y, uint32_t z, int i, int g) {
    w = x + Rotl(w + f(x, y, z) + kSine[i] + m[g], kShift[i]);
  };
  // A bitwise select in which each bit of x picks y or z; f2 selects x or y by z.
  const auto f1 = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
  const auto f2 = [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); };
  const auto f3 = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
  const auto f4 = [](uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); };
  // The register roles rotate a, d, c, b from step to step, so each group of four steps updates
  // every register once.
  for (int i = 0; i < 16; i += 4) {
    step(f1, a, b, c, d, i, i);
    step(f1, d, a, b, c, i + 1, i + 1);
    step(f1, c, d, a, b, i + 2, i + 2);
    step(f1, b, c, d, a, i + 3, i + 3);
  }
  for (int i = 16; i < 32; i += 4) {
    // Round two takes message words (5i + 1) mod 16: i = 16 gives word 1, and i = 17 gives word 6.
    step(f2, a, b, c, d, i, (5 * i + 1) % 16);
    step(f2, d, a, b, c, i + 1, (5 * (i + 1) + 1) % 16);
    step(f2, c, d, a, b, i + 2, (5 * (i + 2) + 1) % 16);
    step(f2, b, c, d, a, i + 3, (5 * (i + 3) + 1) % 16);
  }
  for (int i = 32; i < 48; i += 4) {
    // Round three takes words (3i + 5) mod 16: i = 32 gives word 5.
    step(f3, a, b, c, d, i, (3 * i + 5) % 16);
    step(f3, d, a, b, c, i + 1, (3 * (i + 1) + 5) % 16);
    step(f3, c, d, a, b, i + 2, (3 * (i + 2) + 5) % 16);
    step(f3, b, c, d, a, i + 3, (3 * (i + 3) + 5) % 16);
  }
  for (int i = 48; i < 64; i += 4) {
    // Round four takes words 7i mod 16: i = 48 gives word 0.
    step(f4, a, b, c, d, i, (7 * i) % 16);
    step(f4, d, a, b, c, i + 1, (7 * (i + 1)) % 16);
    step(f4, c, d, a, b, i + 2, (7 * (i + 2)) % 16);
    step(f4, b, c, d, a, i + 3, (7 * (i + 3)) % 16);
  }
  // Each block's result is added to the running state rather than replacing it.
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
}

void Md5::Add(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  total_ += length;
  if (buffered_ > 0) {
    // A partly filled buffer is topped up first, and the call returns if the buffer is still short
    // of a block.
    const size_t take = std::min(length, sizeof buffer_ - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ < sizeof buffer_) return;
    Block(buffer_);
    buffered_ = 0;
  }
  // Whole blocks are hashed straight from the input with no copy, and the tail is kept for the
  // next call.
  for (; length >= 64; p += 64, length -= 64) Block(p);
  if (length > 0) std::memcpy(buffer_, p, length);
  buffered_ = length;
}

std::array<uint8_t, 16> Md5::Finish() {
  // The bit count is taken before padding because the Add calls below raise total_.
  const uint64_t bits = total_ * 8;
  const uint8_t pad = 0x80;
  Add(&pad, 1);
  const uint8_t zero[64] = {};
  // Zeros bring the buffer to 56 bytes, leaving 8 for the length. For example, 60 buffered bytes
  // plus the 0x80 make 61, so 59 zeros are added: 3 finish the block and 56 start the next one.
  Add(zero, (buffered_ <= 56 ? 56 : 120) - buffered_);
  uint8_t length[8];
  // The message length in bits is appended little-endian, which completes the final block.
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  Add(length, 8);
  std::array<uint8_t, 16> digest{};
  // Each state word is written to the digest low byte first.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(h_[i] >> (8 * j));
  }
  return digest;
}

}  // namespace tavik
