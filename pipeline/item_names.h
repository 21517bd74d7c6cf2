// SPDX-License-Identifier: GPL-3.0-or-later
// The names of a job's output files, as the jobs make them, so that a front
// end can tell before a job starts which of them already exist.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavik {

// ".mp3", ".ogg", ".wav"; "" for a format that makes no file.
const char* FormatExtension(uint8_t format);

// The name of DVD clip `item` (1-based) without its extension: "Title 02 -
// Chapter 03" for a whole chapter, "Title 02" for a whole title, else
// "DVD Clip 03".
std::string DvdClipBaseName(const ClipMark& clip, int item);

// "Track 07.ogg" (a CD item) or "DVD Clip 03.mp3" (a DVD clip; named by
// DvdClipBaseName from g_clips).
std::string ItemFileName(bool dvd, int item, uint8_t format);

// The names of the current item table's files (the checked CD tracks, or
// the clips) that something in `folder` already holds: a file, a link or a
// folder. In item order.
std::vector<std::string> ExistingItemFiles(bool dvd, const std::string& folder);

}  // namespace tavik
