// SPDX-License-Identifier: GPL-3.0-or-later
// Filling the item tags from the texts a CD carries (CD-TEXT), when a disc
// is chosen: what the drive dialog does for an audio CD, and what the
// command-line ripper does before its own tags are applied.
#pragma once

#include "core/messages.h"
#include "platform/cd_text.h"

namespace tavik {

// Puts `text` into the item tags of tracks 1..32 (item t is track t). The
// disc's title becomes every item's album, its performer every item's album
// artist and the artist of each track without a performer of its own; a
// track's title and performer become its title and artist. A field the disc
// leaves empty keeps what the tags held. (Songwriters have no tag here.)
// Returns the number of tag fields set.
int ApplyCdTextToTags(const CdText& text);

// Reads the CD-TEXT of drive-table entry `driveIndex` and applies it as
// above; logs what was found. False when the disc has none (the tags stay).
bool ApplyCdText(WParam driveIndex);

}  // namespace tavik
