// SPDX-License-Identifier: GPL-3.0-or-later
// Bounds-checked access to blocks read from DVD information files (all
// numbers big-endian). Every field is read through Has/Be16/Be32, which
// refuse anything outside the bytes actually read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvd/disc_files.h"

namespace tavik {

// Title-set header (VTSI_MAT): sector number, within the file, of the
// program chain information table.
constexpr uint64_t kPgciSectorField = 0xCC;

// Program chain fields, from the start of the chain.
constexpr uint64_t kPgcProgramCount = 2;
constexpr uint64_t kPgcCellCount = 3;
constexpr uint64_t kPgcPlaybackTime = 4;
constexpr uint64_t kPgcAudioControl = 0x0C;
constexpr uint64_t kPgcProgramMapOffset = 0xE6;
constexpr uint64_t kPgcCellTableOffset = 0xE8;
constexpr uint64_t kPgcFixedPart = 0xEA;
constexpr uint64_t kCellPlaybackSize = 24;
// Cell playback entry: first sector of the cell's first VOBU.
constexpr uint64_t kCellFirstVobuSector = 8;

struct IfoTable {
  std::vector<uint8_t> bytes;
  uint64_t valid = 0;  // bytes actually read, from the start of `bytes`

  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= valid && length <= valid - offset;
  }
  bool Be16(uint64_t offset, uint16_t* out) const {
    if (!Has(offset, 2)) return false;
    *out = static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
    return true;
  }
  bool Be32(uint64_t offset, uint32_t* out) const {
    if (!Has(offset, 4)) return false;
    *out = uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 |
           uint32_t{bytes[offset + 2]} << 8 | uint32_t{bytes[offset + 3]};
    return true;
  }
};

// Reads `length` bytes at `offset` into `out` (valid = bytes read). False
// when nothing could be read.
bool ReadIfoBlock(DiscFile& file, uint64_t offset, uint64_t length, IfoTable* out);

// Reads the table that starts at `sector` of the file: one sector, then, when
// its end address (offset 4) says it is longer, the whole table (end address
// + 1 bytes, never more than the file holds). False when the table is absent:
// sector 0, nothing readable, or no memory for it.
bool ReadIfoTable(DiscFile& file, uint32_t sector, IfoTable* out);

// Where one program chain's parts lie in its PGC information table (all
// offsets from the table's start, every part inside the bytes read).
struct PgcLayout {
  uint64_t pgc = 0;         // the chain itself
  unsigned programs = 0;    // program (chapter) count, > 0
  unsigned cells = 0;       // cell count, > 0
  uint64_t programMap = 0;  // `programs` entry-cell numbers, one byte each
  uint64_t cellTable = 0;   // `cells` cell playback entries
};

enum class PgcLookup {
  kFound,  // `out` is filled
  kSkip,   // this chain has no usable layout; later ones may
  kEnd,    // the search pointer lies outside the bytes read, as do all after it
};

// The layout of chain `index` (0-based) of a PGC information table.
PgcLookup FindPgc(const IfoTable& pgci, uint32_t index, PgcLayout* out);

}  // namespace tavik
