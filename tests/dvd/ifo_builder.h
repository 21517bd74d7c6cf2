// SPDX-License-Identifier: GPL-3.0-or-later
// Builds title-set information files by hand for the reader's tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dvd/ifo_reader.h"

namespace tavik::test {

struct PgcSpec {
  uint8_t programs = 0;
  uint8_t cells = 0;
  std::vector<uint8_t> programMap;         // entry cell per program
  std::vector<uint32_t> cellFirstSectors;  // first VOBU sector per cell
  uint8_t byteAfterMap = 0;                // the byte that follows the map
  std::vector<uint32_t> cellSeconds;       // playback time per cell (25 fps), empty = 0
  std::vector<uint8_t> cellCategory;       // byte 0 of each cell entry, empty = 0
  uint32_t pgcSeconds = 0;
  std::vector<uint16_t> audioControl;      // up to 8 entries
};

struct AudioAttr {
  uint8_t coding = 0;  // 0 AC-3, 4 LPCM, 6 DTS ...
  uint8_t channels = 2;
  const char* language = nullptr;
};

struct IfoSpec {
  std::vector<PgcSpec> pgcs;
  bool withPgci = true;
  std::vector<CellAddress> cellAddresses;
  bool withCellAddresses = true;
  std::vector<AudioAttr> audio;
  // Extra bytes between the PGC search pointers and the first PGC, to make
  // the PGC table longer than one sector.
  uint32_t pgciGap = 0;
  // The part-of-title table: per title of the set its chapters as {PGC,
  // program}. Empty = no table (header field 0).
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> partsOfTitles;
};

// One entry of the video manager's title search table.
struct TitleSpec {
  uint8_t titleSet = 1;
  uint8_t titleInSet = 1;
  uint16_t chapters = 1;
};

// A VTS information file: header in sector 0, the PGC information table from
// sector 1, the cell address table in the sector after it, then the
// part-of-title table when partsOfTitles is not empty.
std::vector<uint8_t> BuildVtsIfo(const IfoSpec& spec);

// VIDEO_TS.IFO: header in sector 0, the title search table in sector 1.
std::vector<uint8_t> BuildVmgIfo(const std::vector<TitleSpec>& titles);
inline constexpr size_t kTitleSearchStart = 2048;

// Offsets inside files made by BuildVtsIfo, for tests that damage them.
inline constexpr size_t kPgciStart = 2048;

}  // namespace tavik::test
