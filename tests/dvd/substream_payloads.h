// SPDX-License-Identifier: GPL-3.0-or-later
// The private-stream-1 payloads of one sub-stream in a VOB's bytes, in
// order, found by walking the packs and packets (for tests that decode a
// generated disc's LPCM or DTS stream straight from its VOB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavik::test {

inline std::vector<std::vector<uint8_t>> SubstreamPayloads(const std::vector<uint8_t>& vob, uint8_t id) {
  std::vector<std::vector<uint8_t>> out;
  size_t i = 0;
  while (i + 6 <= vob.size()) {
    if (vob[i] != 0 || vob[i + 1] != 0 || vob[i + 2] != 1) {
      ++i;
      continue;
    }
    const uint8_t sid = vob[i + 3];
    if (sid == 0xBA) {
      if (i + 14 > vob.size()) break;
      i += 14 + (vob[i + 13] & 7u);
      continue;
    }
    const size_t length = size_t{vob[i + 4]} << 8 | vob[i + 5];
    if (sid == 0xBD && i + 9 <= vob.size()) {
      const size_t start = i + 9 + vob[i + 8];
      const size_t end = i + 6 + length;
      if (start < end && end <= vob.size() && vob[start] == id) {
        out.emplace_back(vob.begin() + static_cast<long>(start), vob.begin() + static_cast<long>(end));
      }
    }
    i += 6 + length;
  }
  return out;
}

}  // namespace tavik::test
