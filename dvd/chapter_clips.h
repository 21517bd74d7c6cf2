// SPDX-License-Identifier: GPL-3.0-or-later
// Clips that cover whole chapters, or a whole title, from the disc's tables.
//
// Every such clip is counted from the title's first sample (playStartMs 0,
// read from the title's first chapter on), whatever chapter it covers, and
// chapter k ends at the very millisecond chapter k + 1 begins. With one
// origin and one rounding rule for every mark, the frame ranges of
// consecutive chapters tile: the chapter files, decoded and joined, are the
// whole title's file sample for sample. (Counting a chapter from its own
// first sectors would not do: the first audio frame in a chapter's sectors
// starts a little before its first picture, and the decoder would start
// afresh there.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "dvd/disc_titles.h"

namespace tavik {

// The clips of chapters first..last of `title` (last 0 = the title's last
// chapter), in order. False with the reason in *error when a chapter does
// not exist, the range is empty or the disc gives no times for them.
bool DvdChapterClips(const DvdTitleInfo& title, uint16_t first, uint16_t last, std::vector<ClipMark>* out,
                     std::string* error);

// One clip of the whole title: from its first chapter's start to its last
// chapter's end, the same span as all its chapter clips joined.
bool DvdWholeTitleClip(const DvdTitleInfo& title, ClipMark* out, std::string* error);

// The same, reading the disc (folder, image or device) at `path`: the clips
// of every chapter of title `title`, or (wholeTitle) the one clip of it.
bool ReadDvdTitleClips(const std::string& path, uint16_t title, bool wholeTitle, std::vector<ClipMark>* out,
                       std::string* error);

}  // namespace tavik
