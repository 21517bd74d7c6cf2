// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only listing of a DVD-Video disc for display: per title its
// chapters (start and length where the information files give the cell
// playback times) and its audio streams (sub-stream id, format, channels,
// language). It reads the title sets' information files through the same
// file interface as the scan and leaves the chapter and run tables alone.
//
// Titles and chapters are numbered as the scan numbers them: as a DVD player
// does, through VIDEO_TS.IFO (dvd/player_titles.h), or, where that file
// cannot be read, by PGC (the PGCs with programs and cells, one after the
// other over all title sets, 8-bit). So the number shown is the one a clip
// must carry. A title or chapter whose tables point nowhere is left out and
// the numbers of the others stay as they are: a title's chapter list may
// have gaps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/audio_streams.h"
#include "dvd/disc_files.h"

namespace tavik {

struct DvdChapterInfo {
  uint16_t chapter = 0;      // from 1
  uint16_t pgc = 0;          // PGC within the title set holding the chapter's start
  uint16_t program = 0;      // program within that PGC, from 1
  uint8_t entryCell = 0;     // from 1
  uint32_t firstSector = 0;  // first VOBU sector of the entry cell
  bool timeKnown = false;    // start and length below are valid
  double startSeconds = 0;   // from the title's start
  double lengthSeconds = 0;
};

struct DvdTitleInfo {
  uint16_t title = 0;     // as in the chapter table
  uint16_t titleSet = 0;  // 1..32
  uint8_t titleInSet = 0;  // the title's number within its title set (0 when numbered by PGC)
  uint16_t pgc = 0;       // PGC number within the title set, from 1 (the first one the title plays)
  bool timeKnown = false;
  double lengthSeconds = 0;
  std::vector<DvdChapterInfo> chapters;
  std::vector<DvdAudioStream> audio;
};

std::vector<DvdTitleInfo> ListDvdTitles(DiscFiles& files);

// The chapter numbered `chapter` of a listed title; null when it has none.
const DvdChapterInfo* FindDvdChapter(const DvdTitleInfo& title, uint16_t chapter);

// A DVD playback time (BCD hours, minutes, seconds, frames with the frame
// rate in the top two bits of the last byte) in seconds. False when the
// digits are not BCD or the frame rate code is not 25 or 30 frames.
bool DvdTimeToSeconds(const uint8_t bcd[4], double* seconds);

}  // namespace tavik
