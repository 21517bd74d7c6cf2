// SPDX-License-Identifier: GPL-3.0-or-later
// The names of a job's output files, as the jobs make them, so that a front
// end can tell before a job starts which of them already exist.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavik {

struct JobValues;

struct ItemTags;

// ".mp3", ".ogg", ".wav"; "" for a format that makes no file.
const char* FormatExtension(uint8_t format);

// The name of DVD clip `item` (1-based) without its extension: "Title 02 -
// Chapter 03" for a whole chapter, "Title 02" for a whole title, else
// "DVD Clip 03".
std::string DvdClipBaseName(const ClipMark& clip, int item);

// The pattern the jobs name their files by (see pipeline/name_pattern.h;
// empty: "Track 07", "DVD Clip 03"). Set by the front ends from the
// settings while no job runs; read when an item starts.
void SetItemNamePattern(const std::string& pattern);
std::string ItemNamePattern();

// The item's path relative to the output folder, without an extension:
// the pattern expanded with the item's tags (and a clip's title and
// chapter), or the default name.
std::string ItemBaseName(bool dvd, int item);
// The same with other tags for the item (the tag dialog's preview).
std::string ItemBaseName(bool dvd, int item, const ItemTags& tags);

// "Track 07.ogg" (a CD item) or "DVD Clip 03.mp3" (a DVD clip; named by
// DvdClipBaseName from g_clips) without a pattern; with one, the pattern's
// path ("Artist/Album/07 - Title.ogg").
std::string ItemFileName(bool dvd, int item, uint8_t format);

// The items of one job: their formats, tags and (DVD) clip marks. The
// functions without a table name the items of the shared tables (g_itemFormat,
// g_itemTags, g_clips); a job names its own from its request.
struct ItemTable {
  const std::array<uint8_t, kMaxItems>& formats;
  const std::array<ItemTags, kMaxItems>& tags;
  const std::array<ClipMark, kMaxItems>& clips;
};
ItemTable SharedItemTable();
std::string ItemBaseName(const ItemTable& table, bool dvd, int item, const ItemTags& tags);

// The item's base path in `folder` (folder + ItemBaseName), with the
// folders the pattern asks for made inside `folder`. Where they cannot be
// made (a file or a link out of the folder in the way) the default name in
// `folder` itself is used and `why` tells the reason; otherwise `why` is
// left empty.
std::string ItemBasePathMakingFolders(const std::string& folder, bool dvd, int item, std::string& why);
std::string ItemBasePathMakingFolders(const std::string& folder, const ItemTable& table, bool dvd, int item,
                                      std::string& why);

// The names of the current item table's files (the checked CD tracks, or
// the clips) that something in `folder` already holds: a file, a link or a
// folder. In item order.
std::vector<std::string> ExistingItemFiles(bool dvd, const std::string& folder);

}  // namespace tavik
