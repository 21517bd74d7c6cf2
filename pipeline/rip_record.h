// SPDX-License-Identifier: GPL-3.0-or-later
// What a CD rip records so that it can be proved afterwards: the disc's
// table of contents with its identifiers, and per track the checksums of
// the audio that was read, the frames that were lost and where.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "pipeline/accuraterip_result.h"

namespace tavik {

struct CdDiscRecord {
  bool tocRead = false;
  int firstTrack = 0;
  int lastTrack = 0;
  std::vector<TocTrack> tracks;  // every track of the disc, data tracks too
  std::vector<int64_t> index0;   // per entry of tracks: its INDEX 00 sector, -1 when none is known
  std::vector<bool> copyPermitted;  // per entry of tracks: the TOC's copy-permitted flag
  uint32_t leadOut = 0;
  DiscIds ids;
  int firstAudio = 0;  // numbers of the disc's first and last audio tracks (0: none)
  int lastAudio = 0;
};

// A run of frames that could not be read: the first frame (drive's sector
// number) and how many.
struct LostRun {
  uint32_t first = 0;
  uint32_t count = 0;
};

struct CdTrackRecord {
  int item = 0;
  uint32_t startSector = 0;
  uint32_t sectors = 0;
  uint64_t samples = 0;       // stereo samples read into the file
  uint16_t peak = 0;          // 0..32768
  uint32_t copyCrc = 0;
  uint32_t copyCrcNonZero = 0;
  uint32_t accurateRipV1 = 0;
  uint32_t accurateRipV2 = 0;
  bool tested = false;        // a test pass was read before the copy
  uint32_t testCrc = 0;
  std::vector<LostRun> lost;
  AccurateRipResult accurateRip;  // what the database said (after the job)
};

// Reads the table of contents of `drive` through the CD layer.
CdDiscRecord ReadDiscRecord(const std::string& drive);

// The INDEX 00 sector of track (-1: none known).
int64_t Index0Of(const CdDiscRecord& disc, int track);
bool CopyPermittedOf(const CdDiscRecord& disc, int track);
// The TOC entry of track; null when the disc has none.
const TocTrack* TocTrackOf(const CdDiscRecord& disc, int track);

// Where a track sits for the AccurateRip sums.
TrackPlace PlaceOf(const CdDiscRecord& disc, int track);

// Adds frames to the runs, joining a run that continues the last one.
void AddLostRun(std::vector<LostRun>& runs, uint32_t first, uint32_t count);

}  // namespace tavik

namespace tavik {
// The reason of an item whose test and copy passes read differently.
inline constexpr const char* kTestAndCopyDiffer = "suspicious: test and copy differ";
}  // namespace tavik
