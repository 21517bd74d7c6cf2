// SPDX-License-Identifier: GPL-3.0-or-later
// Where a chapter starts in its title's time, from the disc's own tables:
// the playback times of the cells before the chapter's first cell, summed
// along the program chains the title plays (reached through the title search
// table and the title set's part-of-title table, as the job reaches the
// chapter's sectors). The job cuts a clip from the chapter's first sample,
// so this is the time that sample has on the player's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dvd/disc_titles.h"

namespace tavik {

// The chapter's start and end in milliseconds of title time; nothing when
// the title has no such chapter or the disc gives no cell times for it.
struct ChapterSpanMs {
  uint32_t startMs = 0;
  uint32_t endMs = 0;
};
std::optional<ChapterSpanMs> DvdChapterSpanMs(const DvdTitleInfo& title, uint16_t chapter);

// The same, reading the disc (folder, image or device) at `path`.
std::optional<ChapterSpanMs> ReadDvdChapterSpanMs(const std::string& path, uint16_t title, uint16_t chapter);

}  // namespace tavik
