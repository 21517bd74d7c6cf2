// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/chapter_clips.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "dvd/chapter_start.h"
#include "dvd/disc_files.h"

namespace tavik {

namespace {

std::string Named(const DvdTitleInfo& title) { return "title " + std::to_string(title.title); }

// Finds the highest chapter number among the title's entries, not how many entries there are. A
// title with no chapters gives 0.
uint16_t LastChapter(const DvdTitleInfo& title) {
  uint16_t last = 0;
  for (const DvdChapterInfo& c : title.chapters) last = std::max(last, c.chapter);
  return last;
}

}  // namespace

bool DvdChapterClips(const DvdTitleInfo& title, uint16_t first, uint16_t last, std::vector<ClipMark>* out,
                     std::string* error) {
  out->clear();
  const uint16_t lastOfTitle = LastChapter(title);
  // A last of 0 stands for the title's last chapter. For a title with no chapters it stays 0, so
  // the check below fails on first > last.
  if (last == 0) last = lastOfTitle;
  if (first < 1 || first > last) {
    *error = "no chapters from " + std::to_string(first) + " to " + std::to_string(last);
    return false;
  }
  // Only the highest chapter number bounds the range, and only `first` is looked up here. A
  // missing chapter inside the range fails later, when DvdChapterSpanMs gives no times for it.
  if (last > lastOfTitle || FindDvdChapter(title, first) == nullptr) {
    *error = Named(title) + " has no chapter " + std::to_string(last > lastOfTitle ? last : first) + " (it has " +
             std::to_string(title.chapters.size()) + ")";
    return false;
  }
  // Every chapter's start, then the last one's end: chapter k ends where
  // k + 1 starts, to the millisecond.
  std::vector<uint32_t> bounds;
  for (uint16_t c = first; c <= last; ++c) {
    const std::optional<ChapterSpanMs> span = DvdChapterSpanMs(title, c);
    if (!span) {
      *error = "the disc gives no times for " + Named(title) + " chapter " + std::to_string(c);
      return false;
    }
    bounds.push_back(span->startMs);
    // Only the last chapter's own end is taken. Each earlier chapter ends at the next one's start.
    // For first 2 and last 4, the bounds are start2, start3, start4, end4, which gives three
    // clips.
    if (c == last) bounds.push_back(span->endMs);
  }
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    // Bounds that do not rise end the whole call, for example two chapters with the same start.
    // The clips already pushed stay in *out.
    if (bounds[i + 1] <= bounds[i]) {
      *error = Named(title) + " chapter " + std::to_string(first + i) + " has no length on the disc";
      return false;
    }
    ClipMark m;
    m.title = title.title;
    m.chapter = static_cast<uint16_t>(first + i);
    m.playStartMs = 0;
    m.beginMs = bounds[i];
    m.endMs = bounds[i + 1];
    m.whole = kClipWholeChapter;
    out->push_back(m);
  }
  return true;
}

bool DvdWholeTitleClip(const DvdTitleInfo& title, ClipMark* out, std::string* error) {
  std::vector<ClipMark> chapters;
  if (!DvdChapterClips(title, 1, 0, &chapters, error)) return false;
  // Success means first <= last, so there is at least one chapter clip. The whole clip keeps
  // chapter 1's begin and origin, and takes the last clip's end.
  ClipMark m = chapters.front();
  m.chapter = 1;
  m.endMs = chapters.back().endMs;
  m.whole = kClipWholeTitle;
  *out = m;
  return true;
}

bool ReadDvdTitleClips(const std::string& path, uint16_t title, bool wholeTitle, std::vector<ClipMark>* out,
                       std::string* error) {
  out->clear();
  std::unique_ptr<DiscFiles> files = OpenDiscFiles(path);
  if (!files) {
    *error = "cannot read the disc at " + path;
    return false;
  }
  // Only the first title with the matching number is used.
  for (const DvdTitleInfo& t : ListDvdTitles(*files)) {
    if (t.title != title) continue;
    if (!wholeTitle) return DvdChapterClips(t, 1, 0, out, error);
    ClipMark m;
    if (!DvdWholeTitleClip(t, &m, error)) return false;
    out->push_back(m);
    return true;
  }
  *error = "the disc has no title " + std::to_string(title);
  return false;
}

}  // namespace tavik
