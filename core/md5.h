// SPDX-License-Identifier: GPL-3.0-or-later
// MD5 (RFC 1321) over bytes given in pieces. Not for security: FLAC's
// STREAMINFO names its audio by the MD5 of the samples, and a FLAC stream
// written in parallel parts needs that sum over the whole stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavik {

class Md5 {
 public:
  Md5();
  void Add(const void* bytes, size_t length);
  // The digest; the object must not be fed afterwards.
  std::array<uint8_t, 16> Finish();

 private:
  void Block(const uint8_t* block);
  std::array<uint32_t, 4> h_;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

}  // namespace tavik
