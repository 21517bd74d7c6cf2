// Builds title-set information files by hand for the reader's tests.
#pragma once

#include <cstdint>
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
};

// A VTS information file: header in sector 0, the PGC information table from
// sector 1, the cell address table in the sector after it.
std::vector<uint8_t> BuildVtsIfo(const IfoSpec& spec);

// Offsets inside files made by BuildVtsIfo, for tests that damage them.
inline constexpr size_t kPgciStart = 2048;

}  // namespace tavik::test
