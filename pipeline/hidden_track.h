// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden track before track 1: sectors of the disc before the first
// track's INDEX 01 (beyond the usual 2 s that lie before sector 0), which
// some discs fill with a track of their own. Found from the table of
// contents and told apart from digital silence by reading it.
#pragma once

#include <cstdint>
#include <string>

#include "pipeline/rip_record.h"

namespace tavik {

struct HiddenTrack {
  uint32_t sectors = 0;    // sectors before track 1's INDEX 01; 0: none
  bool read = false;       // every one of them could be read
  bool sound = false;      // some sample is not zero
  uint32_t firstSound = 0; // the first sector holding sound (when sound)
};

// Sectors before the first track when that track is audio and starts
// beyond sector 0.
uint32_t HiddenSectors(const CdDiscRecord& disc);

// Reads the sectors before track 1 of `drive` (plain reads with the job's
// retry policy) and tells whether they hold sound. Stops early once sound
// is found.
HiddenTrack ScanHiddenTrack(const std::string& drive, const CdDiscRecord& disc);

// The log's line about it: "none", "N sectors (mm:ss.ff) of digital
// silence", "N sectors (mm:ss.ff) with sound, ripped as Track 00" ...
std::string HiddenTrackText(const HiddenTrack& hidden, bool ripped);

}  // namespace tavik
