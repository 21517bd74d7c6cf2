// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 (FIPS 180-4) over bytes given in pieces; used to seal rip logs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

class Sha256 {
 public:
  Sha256();
  void Add(const void* bytes, size_t length);
  // The digest; the object must not be fed afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* block);
  std::array<uint32_t, 8> h_;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

// Lower-case hexadecimal digest of text.
std::string Sha256Hex(std::string_view text);

}  // namespace tavik
