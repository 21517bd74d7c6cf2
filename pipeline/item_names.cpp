// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/item_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "core/state.h"

namespace tavik {

const char* FormatExtension(uint8_t format) {
  switch (format) {
    case kFormatMp3: return ".mp3";
    case kFormatOgg: return ".ogg";
    case kFormatWav: return ".wav";
    case kFormatFlac: return ".flac";
    case kFormatOpus: return ".opus";
    case kFormatAc3: return ".ac3";
    case kFormatDts: return ".dts";
    default: return "";
  }
}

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

std::string ItemFileName(bool dvd, int item, uint8_t format) {
  if (dvd && item >= 1 && item <= kMaxItems) {
    return DvdClipBaseName(g_clips[static_cast<size_t>(item - 1)], item) + FormatExtension(format);
  }
  char name[32];
  std::snprintf(name, sizeof name, dvd ? "DVD Clip %02d" : "Track %02d", item);
  return name + std::string(FormatExtension(format));
}

std::vector<std::string> ExistingItemFiles(bool dvd, const std::string& folder) {
  std::vector<std::string> taken;
  const int items = dvd ? std::min<int>(g_clipCount.load(), kMaxItems) : std::min<int>(g_trackCount, kMaxItems);
  std::string base = folder;
  if (!base.empty() && base.back() != '/') base += '/';
  for (int i = 0; i < items; ++i) {
    const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
    if (*FormatExtension(format) == '\0') continue;
    const std::string name = ItemFileName(dvd, i + 1, format);
    struct stat st{};
    if (::lstat((base + name).c_str(), &st) == 0) taken.push_back(name);
  }
  return taken;
}

}  // namespace tavik
