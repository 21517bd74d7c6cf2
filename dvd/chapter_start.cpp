// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/chapter_start.h"

#include <cmath>
#include <memory>

#include "dvd/disc_files.h"

namespace tavik {

namespace {
// Converts by rounding to the nearest millisecond. Zero, negative or NaN seconds give 0. From
// 4294967 s on, which is past what milliseconds in 32 bits hold, it gives UINT32_MAX.
uint32_t Ms(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds >= 4294967.0) return UINT32_MAX;
  return static_cast<uint32_t>(std::llround(seconds * 1000.0));
}
}  // namespace

std::optional<ChapterSpanMs> DvdChapterSpanMs(const DvdTitleInfo& title, uint16_t chapter) {
  const DvdChapterInfo* found = FindDvdChapter(title, chapter);
  if (found == nullptr || !found->timeKnown) return std::nullopt;
  // The end is rounded from the summed seconds, not from the start's and length's own rounded
  // values.
  return ChapterSpanMs{Ms(found->startSeconds), Ms(found->startSeconds + found->lengthSeconds)};
}

std::optional<ChapterSpanMs> ReadDvdChapterSpanMs(const std::string& path, uint16_t title, uint16_t chapter) {
  std::unique_ptr<DiscFiles> files = OpenDiscFiles(path);
  if (!files) return std::nullopt;
  for (const DvdTitleInfo& t : ListDvdTitles(*files)) {
    if (t.title == title) return DvdChapterSpanMs(t, chapter);
  }
  return std::nullopt;
}

}  // namespace tavik
