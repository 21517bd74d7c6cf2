// SPDX-License-Identifier: GPL-3.0-or-later
// The disc's text data: the table the video manager points to (sector
// number at 0xD4 of VIDEO_TS.IFO, counted from the file's start). Every
// field is read bounds-checked; a table that lies about its sizes gives
// what lies inside the bytes, never more.
//
// Layout (all numbers big-endian, offsets from the table's first byte):
//   0   12 bytes  the disc's text identifier (ASCII, space or NUL padded)
//   12   2        reserved
//   14   2        number of language units (at most 99 are read)
//   16   4        end address: the table's last byte
//   20  8 bytes per language unit:
//         2 language code (ISO 639, two letters), 1 reserved,
//         1 character set (0x00 ISO 646, 0x11 ISO 8859-1),
//         4 start of the unit, from the table's first byte
// A language unit (offsets from the unit's first byte):
//   0    2        number of items
//   2    2        reserved
//   4    4        end address: the unit's last byte
//   8   4 bytes per item: 1 type code (the report's text string types),
//         1 reserved, 2 start of the item's text from the unit's first
//         byte (0: the item has no text, as structure items have)
// An item's text runs to the first NUL or TAB, or to the unit's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dvd/disc_files.h"
#include "dvd/dvd_info_report.h"

namespace tavik {

// Where VIDEO_TS.IFO keeps the text table's sector number.
constexpr uint64_t kVmgTextTableSector = 0xD4;

struct DvdTextLanguage {
  std::string language;  // "en"; empty when the code is not two letters
  uint8_t charset = 0;
  std::vector<DvdTextString> strings;  // texts in UTF-8
};

struct DvdTextData {
  std::string id;  // trailing blanks and NULs cut
  std::vector<DvdTextLanguage> languages;
};

// Decodes a text table from its bytes (`size` bytes from its first byte).
DvdTextData DecodeDvdTextTable(const uint8_t* data, size_t size);
// The text table VIDEO_TS.IFO points to; empty when there is none or it
// cannot be read.
DvdTextData ReadDvdTextData(DiscFiles& files);

}  // namespace tavik
