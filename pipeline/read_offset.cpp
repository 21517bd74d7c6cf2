// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/read_offset.h"

#include <algorithm>

namespace tavik {

OffsetRead PlanOffsetRead(uint32_t start, uint32_t length, int32_t offsetSamples, uint32_t discEnd) {
  constexpr int64_t kSamples = 588;  // stereo samples per sector
  OffsetRead plan;
  const int64_t first = static_cast<int64_t>(start) * kSamples + offsetSamples;  // the track's first sample
  const int64_t end = first + static_cast<int64_t>(length) * kSamples;
  // The track's own sectors are always read (one the drive cannot read is
  // a lost frame, even when a damaged table puts the lead-out before it);
  // only what the offset moves beyond them and past the lead-out is zeros.
  const int64_t ownEnd = static_cast<int64_t>(start + length) * kSamples;
  const int64_t discLast = discEnd == 0 ? INT64_MAX : std::max(static_cast<int64_t>(discEnd) * kSamples, ownEnd);
  // A track wholly before the disc reads nothing and is zeros throughout.
  const int64_t readFrom = std::min(std::max<int64_t>(first, 0), end);
  const int64_t readTo = std::max(readFrom, std::min(end, discLast));
  plan.frontZeroBytes = static_cast<uint64_t>(readFrom - first) * 4;
  plan.keepBytes = static_cast<uint64_t>(readTo - readFrom) * 4;
  plan.backZeroBytes = static_cast<uint64_t>(end - readTo) * 4;
  if (readTo > readFrom) {
    const int64_t firstSector = readFrom / kSamples;
    const int64_t lastSector = (readTo + kSamples - 1) / kSamples;  // exclusive
    plan.firstSector = static_cast<uint32_t>(firstSector);
    plan.sectors = static_cast<uint32_t>(lastSector - firstSector);
    plan.skipBytes = static_cast<uint64_t>(readFrom - firstSector * kSamples) * 4;
  }
  return plan;
}

}  // namespace tavik
