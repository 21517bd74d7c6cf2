// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/player_titles.h"

#include <algorithm>

namespace tavik {

namespace {

constexpr uint64_t kTitleSearchEntrySize = 12;
constexpr uint64_t kPartOfTitleEntrySize = 4;
// A disc (and so a title set) holds at most 99 titles and a title at most
// 999 chapters; a count above that is garbage and is cut down rather than
// trusted.
constexpr uint32_t kMaxTitlesInTable = 99;
constexpr uint32_t kMaxPartsOfTitle = 999;

// out is cleared before anything is read, so when this file fails the backup read starts from an
// empty list.
bool ReadTitleSearchTableFrom(DiscFiles& files, const char* name, std::vector<TitleSearchEntry>* out) {
  out->clear();
  auto file = files.Open(name);
  if (!file) return false;
  IfoTable header;
  uint32_t sector = 0;
  if (!ReadIfoBlock(*file, 0, kDvdSectorSize, &header) || !header.Be32(kTitleSearchSectorField, &sector)) return false;
  IfoTable table;
  if (!ReadIfoTable(*file, sector, &table)) return false;
  uint16_t count = 0;
  if (!table.Be16(0, &count)) return false;
  // Entries start after the table's 8-byte header. The chapter count is at entry byte 2, the title
  // set at byte 6 and the title within the set at byte 7.
  for (uint32_t i = 0; i < std::min<uint32_t>(count, kMaxTitlesInTable); ++i) {
    const uint64_t at = 8 + kTitleSearchEntrySize * i;
    if (!table.Has(at, kTitleSearchEntrySize)) break;
    TitleSearchEntry e;
    table.Be16(at + 2, &e.chapters);
    e.titleSet = table.bytes[at + 6];
    e.titleInSet = table.bytes[at + 7];
    out->push_back(e);
  }
  return true;
}

}  // namespace

// The backup is read only when the main file gives no table.
bool ReadTitleSearchTable(DiscFiles& files, std::vector<TitleSearchEntry>* out) {
  return ReadTitleSearchTableFrom(files, kVideoManagerIfoName, out) ||
         ReadTitleSearchTableFrom(files, kVideoManagerBackupName, out);
}

std::vector<std::vector<PartOfTitle>> ReadPartOfTitleTable(DiscFile& file, const IfoTable& header) {
  std::vector<std::vector<PartOfTitle>> titles;
  uint32_t sector = 0;
  if (!header.Be32(kPartOfTitleSectorField, &sector)) return titles;
  IfoTable table;
  if (!ReadIfoTable(file, sector, &table)) return titles;
  uint16_t count = 0;
  uint32_t endAddress = 0;
  if (!table.Be16(0, &count) || !table.Be32(4, &endAddress)) return titles;
  count = static_cast<uint16_t>(std::min<uint32_t>(count, kMaxTitlesInTable));
  // Each title's list runs from its offset to the next title's offset, the
  // last one to the table's end address.
  std::vector<uint32_t> offsets;
  // Title offsets stand at 8 + 4k. The list stops at the first one outside the bytes read, so the
  // titles after it are absent.
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t offset = 0;
    if (!table.Be32(8 + 4 * uint64_t{k}, &offset)) break;
    offsets.push_back(offset);
  }
  titles.resize(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k) {
    const uint64_t begin = offsets[k];
    // The end address is the table's last byte, hence the + 1. Example: offsets 0x10 and 0x1C with
    // end address 0x27 give 3 chapters each.
    const uint64_t end = k + 1 < offsets.size() ? uint64_t{offsets[k + 1]} : uint64_t{endAddress} + 1;
    // A title whose offset does not come before the next one's keeps its place with an empty list.
    if (end <= begin) continue;
    const uint64_t parts = std::min<uint64_t>((end - begin) / kPartOfTitleEntrySize, kMaxPartsOfTitle);
    for (uint64_t c = 0; c < parts; ++c) {
      const uint64_t at = begin + kPartOfTitleEntrySize * c;
      PartOfTitle part;
      if (!table.Be16(at, &part.pgc) || !table.Be16(at + 2, &part.program)) break;  // outside the bytes read
      titles[k].push_back(part);
    }
  }
  return titles;
}

bool FindProgramStart(const IfoTable& pgci, uint16_t pgc, uint16_t program, ProgramStart* out) {
  uint16_t pgcCount = 0;
  // pgc counts from 1 and must not exceed the table's chain count. FindPgc takes a 0-based index.
  if (pgc == 0 || program == 0 || !pgci.Be16(0, &pgcCount) || pgc > pgcCount) return false;
  PgcLayout l;
  if (FindPgc(pgci, pgc - 1u, &l) != PgcLookup::kFound || program > l.programs) return false;
  const unsigned entry = pgci.bytes[l.programMap + program - 1];
  if (entry == 0 || entry > l.cells) return false;
  unsigned endCell = l.cells;
  // The next program's entry cell bounds this program only when it is later and at most one past
  // the chain's last cell. Example: with 6 cells, entry 3 and next 5 give endCell 4. Otherwise the
  // program runs to the chain's last cell.
  if (program < l.programs) {
    const unsigned next = pgci.bytes[l.programMap + program];
    if (next > entry && next <= l.cells + 1u) endCell = next - 1;
  }
  ProgramStart s;
  s.layout = l;
  s.entryCell = entry;
  s.endCell = endCell;
  pgci.Be32(l.cellTable + kCellPlaybackSize * (entry - 1) + kCellFirstVobuSector, &s.firstSector);
  *out = s;
  return true;
}

}  // namespace tavik
