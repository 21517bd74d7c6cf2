// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a CD's table of contents into the item table: what the list window
// does on MSG_READ_TOC (then lists ListedTrackRows() rows), and what the
// command-line ripper calls directly. Nothing here sends to a window: the
// caller shows the result.
#pragma once

#include "core/messages.h"

namespace tavik {

// Reads the table of contents of drive-table entry `driveIndex` into its
// `toc` and the item table: g_trackCount = the last track number; for every
// track 1..32 of the disc its format (a data track 0, an audio track MP3) and
// its span (start sector; length up to the next entry, the last track's up to
// the lead-out). Items that are not tracks of this disc get format 0.
//
// A failed read leaves a zeroed table: no tracks, and the list is emptied.
// kNoDriveIndex and indexes beyond the table are ignored. Returns true when
// the table was read.
bool ReadCdToc(WParam driveIndex);

// The rows the track list shows for the table last read: the last track
// number, at most 32 (0 after a failed read).
int ListedTrackRows();

}  // namespace tavik
