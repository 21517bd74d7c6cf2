// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/item_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "core/state.h"
#include "encode/genres.h"
#include "encode/job_values.h"
#include "pipeline/name_pattern.h"

namespace tavik {

// The table refers to the shared arrays rather than holding copies, so its names follow any later
// change to them.
ItemTable SharedItemTable() { return {g_itemFormat, g_itemTags, g_clips}; }

const char* FormatExtension(uint8_t format) {
  switch (format) {
    case kFormatMp3: return ".mp3";
    case kFormatOgg: return ".ogg";
    case kFormatWav: return ".wav";
    case kFormatFlac: return ".flac";
    case kFormatOpus: return ".opus";
    case kFormatAc3: return ".ac3";
    case kFormatDts: return ".dts";
    // `kFormatNone` and any unknown value give "", which ExistingItemFiles uses to skip items that
    // make no file.
    default: return "";
  }
}

// Names longer than the 48-byte buffer are cut by snprintf.
std::string DvdClipBaseName(const ClipMark& clip, int item) {
  char name[48];
  if (clip.whole == kClipWholeChapter) {
    std::snprintf(name, sizeof name, "Title %02u - Chapter %02u", clip.title, clip.chapter);
  } else if (clip.whole == kClipWholeTitle) {
    std::snprintf(name, sizeof name, "Title %02u", clip.title);
  } else {
    std::snprintf(name, sizeof name, "DVD Clip %02d", item);
  }
  return name;
}

namespace {

// The name without a pattern: "Track 07", "DVD Clip 03", or a whole
// chapter's or title's name.
std::string DefaultName(const ItemTable& table, bool dvd, int item) {
  // Only DVD items in 1..kMaxItems index `clips`; CD items and out-of-range numbers get the plain
  // numbered name.
  if (dvd && item >= 1 && item <= kMaxItems) return DvdClipBaseName(table.clips[static_cast<size_t>(item - 1)], item);
  return DefaultItemBaseName(dvd, item);
}

std::string DefaultName(bool dvd, int item) { return DefaultName(SharedItemTable(), dvd, item); }

}  // namespace

namespace {
std::mutex g_patternMutex;
std::string g_pattern;
}  // namespace

// Set and read under one mutex, so a reader always receives a whole copy and never a half-written
// string.
void SetItemNamePattern(const std::string& pattern) {
  std::lock_guard lock(g_patternMutex);
  g_pattern = pattern;
}

std::string ItemNamePattern() {
  std::lock_guard lock(g_patternMutex);
  return g_pattern;
}

namespace {

std::string PatternName(const std::string& pattern, const ItemTable& table, bool dvd, int item, const ItemTags& tags) {
  NameFields f;
  f.dvd = dvd;
  f.item = item;
  f.title = tags.title;
  f.artist = tags.artist;
  f.albumArtist = tags.albumArtist;
  f.album = tags.album;
  f.year = tags.year;
  // A `genreIndex` of 0 means no genre; other values are shifted down by one for GenreName, and a
  // null result leaves the genre empty.
  if (tags.genreIndex > 0) {
    if (const char* genre = GenreName(tags.genreIndex - 1u)) f.genre = genre;
  }
  if (dvd) {
    // Callers check `item` against 1..kMaxItems before this index is taken.
    const ClipMark& clip = table.clips[static_cast<size_t>(item - 1)];
    f.titleNo = clip.title;
    f.chapter = clip.chapter;
  }
  return ExpandNamePattern(pattern, f);
}

}  // namespace

std::string ItemBaseName(bool dvd, int item) {
  // Out-of-range items never index `g_itemTags`.
  if (item < 1 || item > kMaxItems) return DefaultName(dvd, item);
  return ItemBaseName(dvd, item, g_itemTags[static_cast<size_t>(item - 1)]);
}

std::string ItemBaseName(bool dvd, int item, const ItemTags& tags) {
  return ItemBaseName(SharedItemTable(), dvd, item, tags);
}

std::string ItemBaseName(const ItemTable& table, bool dvd, int item, const ItemTags& tags) {
  // The pattern is fetched on each call, so a new pattern applies to the next name made.
  const std::string pattern = ItemNamePattern();
  if (pattern.empty() || item < 1 || item > kMaxItems) return DefaultName(table, dvd, item);
  std::string name = PatternName(pattern, table, dvd, item, tags);
  // Two items of one job never share a name (a pattern without %track%, or
  // tags alike): the later one gets its number added.
  for (int earlier = 1; earlier < item; ++earlier) {
    if (table.formats[static_cast<size_t>(earlier - 1)] == kFormatNone) continue;
    if (PatternName(pattern, table, dvd, earlier, table.tags[static_cast<size_t>(earlier - 1)]) == name) {
      char number[24];
      std::snprintf(number, sizeof number, dvd ? " (clip %02d)" : " (track %02d)", item);
      return name + number;
    }
  }
  return name;
}

std::string ItemFileName(bool dvd, int item, uint8_t format) {
  return ItemBaseName(dvd, item) + FormatExtension(format);
}

std::string ItemBasePathMakingFolders(const std::string& folder, bool dvd, int item, std::string& why) {
  return ItemBasePathMakingFolders(folder, SharedItemTable(), dvd, item, why);
}

std::string ItemBasePathMakingFolders(const std::string& folder, const ItemTable& table, bool dvd, int item,
                                      std::string& why) {
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  why.clear();
  const std::string name = item < 1 || item > kMaxItems
                               ? DefaultName(table, dvd, item)
                               : ItemBaseName(table, dvd, item, table.tags[static_cast<size_t>(item - 1)]);
  // MakeItemFolders succeeds at once for a name without '/'. When the folders cannot be made, the
  // default name is placed directly in `folder`, and `why` carries the reason.
  if (!MakeItemFolders(base.empty() ? "." : base, name, why)) return base + DefaultName(table, dvd, item);
  return base + name;
}

std::vector<std::string> ExistingItemFiles(bool dvd, const std::string& folder) {
  std::vector<std::string> taken;
  // The item count is the current clip or track count, capped at kMaxItems.
  const int items = dvd ? std::min<int>(g_clipCount.load(), kMaxItems) : std::min<int>(g_trackCount, kMaxItems);
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  for (int i = 0; i < items; ++i) {
    const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
    if (*FormatExtension(format) == '\0') continue;
    const std::string name = ItemFileName(dvd, i + 1, format);
    struct stat st{};
    // lstat does not follow links, so a link counts as taken even when its target is missing.
    if (::lstat((base + name).c_str(), &st) == 0) taken.push_back(name);
  }
  return taken;
}

}  // namespace tavik
