// SPDX-License-Identifier: GPL-3.0-or-later
// The disc id an online disc database files a CD under, computed from the
// table of contents with libdiscid: the first and last audio track, their
// start sectors and the end of the audio. Free of Qt.
#pragma once

#include <string>

#include "platform/cd_access.h"

namespace tavik::online {

struct DiscTocSummary {
  int firstTrack = 0;  // first audio track number
  int lastTrack = 0;   // last audio track number (0 when the disc has no audio)
  // offsets[0] = end of the audio, offsets[t] = start of track t; sectors
  // counted from the start of the disc's program area plus the 150-sector
  // lead-in gap, as the disc id takes them. Unused entries 0.
  int offsets[100] = {};
};

// The audio session of `toc`. A data track at the end (an enhanced CD) is
// left out: the audio then ends 11,400 sectors before that track starts (the
// gap of a second session). Data tracks at the start are skipped too. A
// table with no audio track, or with sectors that do not increase, gives
// lastTrack = 0.
DiscTocSummary SummariseToc(const CdToc& toc);

// The 28-character disc id of `toc` ("49HHV7Eb8UKF3aQiNmu1GR8vKTY-"), or
// empty when the table holds no audio track or libdiscid refuses it.
std::string DiscIdOfToc(const CdToc& toc);

}  // namespace tavik::online
