// SPDX-License-Identifier: GPL-3.0-or-later
// For tests of the AccurateRip check: a track's v1/v2 sums computed apart
// from the engine (over the whole byte string at once, 128-bit totals, the
// left-out sectors cut away by slicing), and database entries built from
// them block by block as the database writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/checksums.h"

namespace tavik::test {

struct ArSums {
  uint32_t v1 = 0, v2 = 0;
};

// bytes: the track's 16-bit stereo PCM; first/last: the disc's first or
// last audio track (its first or last 5 sectors do not count).
inline ArSums ArSumsOf(const std::vector<uint8_t>& bytes, bool first, bool last) {
  __extension__ typedef unsigned __int128 Wide;
  const size_t n = bytes.size() / 4;
  const size_t begin = first ? 2939 : 0;
  const size_t end = last ? (n > 2940 ? n - 2940 : 0) : n;
  Wide total = 0, highs = 0;
  for (size_t i = begin; i < end; ++i) {
    const uint32_t s = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                       static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    const Wide p = static_cast<Wide>(i + 1) * s;
    total += p;
    highs += p >> 32;
  }
  return {static_cast<uint32_t>(total), static_cast<uint32_t>(total + highs)};
}

struct TrackRow {
  uint8_t confidence;
  uint32_t crc;
};

inline void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One block: track count, id1, id2, freedb id, then per track confidence,
// sum and the offset-finding sum (here a constant: it is read, not used).
inline std::string Block(uint32_t id1, uint32_t id2, uint32_t freedb, const std::vector<TrackRow>& tracks) {
  std::string s(1, static_cast<char>(tracks.size()));
  PutLe32(s, id1);
  PutLe32(s, id2);
  PutLe32(s, freedb);
  for (const TrackRow& t : tracks) {
    s += static_cast<char>(t.confidence);
    PutLe32(s, t.crc);
    PutLe32(s, 0x0BADF00D);
  }
  return s;
}
inline std::string Block(const DiscIds& ids, const std::vector<TrackRow>& tracks) {
  return Block(ids.accurateRipId1, ids.accurateRipId2, ids.freedbId, tracks);
}

}  // namespace tavik::test
