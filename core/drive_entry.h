// SPDX-License-Identifier: GPL-3.0-or-later
// One row of the drive table. Linux has no drive letters: a drive is known by
// its identity (an optical device such as "/dev/sr0", a disc image file, or a
// folder holding VIDEO_TS), which is also what the CD access layer opens, and
// shown by a short name ("sr0", the image's file name).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavik {

struct DriveEntry {
  std::string path;           // identity: device node, image path or folder
  std::string name;           // short name shown in the label
  std::string label;          // "  [sr0]  Audio CD"
  int32_t detected = 0;       // what DetectDisc found: 0, 9, 26 or 31
  std::array<uint8_t, 804> toc{};  // table of contents of the last read (CdToc)
};

}  // namespace tavik
