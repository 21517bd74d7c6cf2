// SPDX-License-Identifier: GPL-3.0-or-later
// CUE sheet text through the parser and the layout over files of sizes the
// input chooses; WAVE headers through the format check. The layout must
// cover the disc from sector 0 to the lead-out without holes, and every
// track must start on it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/cue_sheet.h"

namespace {

int WaveFd() {
  static const int fd = memfd_create("fuzz-wave", 0);
  return fd;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    const int fd = WaveFd();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    CueFileLayout layout;
    std::string error;
    if (ReadWaveLayout(fd, size, layout, error)) {
      Check(layout.dataOffset <= size && layout.dataBytes <= size - layout.dataOffset);
    }
    return 0;
  }
  // The first two bytes size the files: each FILE holds a number of sectors
  // from them (and a few stray bytes), so indexes fall inside and outside.
  if (size < 2) return 0;
  const uint32_t sectors = static_cast<uint32_t>(data[0]) << 4 | data[1] >> 4;
  const uint32_t stray = data[1] & 0x0F;
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  CueSheet sheet;
  std::string error;
  if (!ParseCueSheet(text, sheet, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(!sheet.tracks.empty() && sheet.tracks.size() <= 99 && !sheet.files.empty());
  std::vector<CueFileLayout> files;
  for (size_t i = 0; i < sheet.files.size(); ++i) {
    CueFileLayout f;
    f.type = sheet.files[i].type;
    f.dataBytes = static_cast<uint64_t>(sectors + i) * kCueSectorBytes + stray;
    files.push_back(f);
  }
  CueLayout layout;
  if (!LayOutCueSheet(sheet, files, layout, error)) {
    Check(!error.empty());
    return 0;
  }
  Check(layout.tracks.size() == sheet.tracks.size());
  Check(layout.leadOut <= kCueMaxSectors);
  uint32_t at = 0;
  for (const CueSegment& s : layout.segments) {
    Check(s.firstSector == at && s.sectors > 0);
    at += s.sectors;
  }
  Check(at == layout.leadOut);
  for (const CueImageTrack& t : layout.tracks) Check(t.start <= layout.leadOut);
  return 0;
}
