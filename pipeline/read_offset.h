// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a track with the drive's read offset corrected: the track's
// samples are taken `offset` samples later on the disc (earlier when
// negative), so the reads reach into the neighbouring sectors. Only what
// lies before the disc's first sector or from its lead-out on cannot be
// read; those samples are zeros.
#pragma once

#include <cstdint>

namespace tavik {

inline constexpr int32_t kMaxReadOffset = 3000;  // samples, either way

struct OffsetRead {
  uint32_t firstSector = 0;     // the sectors to read
  uint32_t sectors = 0;
  uint64_t frontZeroBytes = 0;  // zeros the track begins with (before the disc's start)
  uint64_t skipBytes = 0;       // bytes of the first sector read that lie before the track
  uint64_t keepBytes = 0;       // bytes of the reads that belong to the track
  uint64_t backZeroBytes = 0;   // zeros the track ends with (from the lead-out on)
};

// The reads for the track of `length` sectors at `start`; discEnd is the
// lead-out's sector (0: unknown, nothing is cut at the end; a lead-out
// inside the track's own sectors cuts nothing of them). Always
// frontZeroBytes + keepBytes + backZeroBytes = length x 2352.
OffsetRead PlanOffsetRead(uint32_t start, uint32_t length, int32_t offsetSamples, uint32_t discEnd);

}  // namespace tavik
