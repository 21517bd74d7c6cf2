// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/ifo_builder.h"

#include <cstring>

namespace tavik::test {

namespace {

// Stores the low 16 bits of `v` big-endian at `at`; there is no bounds check, so callers size `b`
// first.
void Be16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

void Be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Packs two decimal digits into one byte, e.g. 45 becomes 0x45; values of 100 and above spill into
// the high nibble.
uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Writes a BCD playback time as hours, minutes and seconds; 3725 seconds gives 0x01 0x02 0x05.
void PutTime(std::vector<uint8_t>& b, size_t at, uint32_t seconds) {
  b[at] = Bcd(seconds / 3600);
  b[at + 1] = Bcd(seconds / 60 % 60);
  b[at + 2] = Bcd(seconds % 60);
  b[at + 3] = 0x40;  // 25 fps, frame 0
}

// The program map starts at 0xEC. The cell playback table follows it at an even offset: a 2-entry
// map plus the trailing byte is 3 bytes, rounded up to 4, so cells start at 0xF0.
std::vector<uint8_t> BuildPgc(const PgcSpec& p) {
  const size_t mapOffset = 0xEC;
  const size_t mapBytes = p.programMap.size() + 1;  // room for the byte after the map
  const size_t cellOffset = mapOffset + ((mapBytes + 1) & ~size_t{1});
  // One 24-byte entry is written per element of cellFirstSectors, whatever `p.cells` says, so
  // tests can make the count and the table disagree.
  std::vector<uint8_t> b(cellOffset + 24 * p.cellFirstSectors.size(), 0);
  b[2] = p.programs;
  b[3] = p.cells;
  PutTime(b, 4, p.pgcSeconds);
  // Audio stream control words sit at 0x0C, two bytes each; entries past the eighth are dropped.
  for (size_t i = 0; i < p.audioControl.size() && i < 8; ++i) Be16(b, 0x0C + 2 * i, p.audioControl[i]);
  Be16(b, 0xE6, static_cast<uint32_t>(mapOffset));
  Be16(b, 0xE8, static_cast<uint32_t>(cellOffset));
  for (size_t i = 0; i < p.programMap.size(); ++i) b[mapOffset + i] = p.programMap[i];
  b[mapOffset + p.programMap.size()] = p.byteAfterMap;
  for (size_t c = 0; c < p.cellFirstSectors.size(); ++c) {
    const size_t at = cellOffset + 24 * c;
    if (c < p.cellCategory.size()) b[at] = p.cellCategory[c];
    PutTime(b, at + 4, c < p.cellSeconds.size() ? p.cellSeconds[c] : 0);
    Be32(b, at + 8, p.cellFirstSectors[c]);
  }
  return b;
}

}  // namespace

std::vector<uint8_t> BuildVtsIfo(const IfoSpec& spec) {
  // The PGC table holds an 8-byte header (count at 0, end address at 4), then 8-byte search
  // pointers, then `pgciGap` zero bytes, then the PGCs.
  std::vector<uint8_t> pgci(8 + 8 * spec.pgcs.size() + spec.pgciGap, 0);
  Be16(pgci, 0, static_cast<uint32_t>(spec.pgcs.size()));
  for (size_t i = 0; i < spec.pgcs.size(); ++i) {
    const std::vector<uint8_t> pgc = BuildPgc(spec.pgcs[i]);
    Be32(pgci, 8 + 8 * i, 0x81000000u);  // entry PGC, title 1
    // Each PGC's offset is the table's size just before that PGC is appended, so it counts from
    // the table start.
    Be32(pgci, 8 + 8 * i + 4, static_cast<uint32_t>(pgci.size()));
    pgci.insert(pgci.end(), pgc.begin(), pgc.end());
  }
  // The end address is the offset of the table's last byte, so size minus one.
  Be32(pgci, 4, static_cast<uint32_t>(pgci.size() - 1));
  const size_t pgciSectors = (pgci.size() + 2047) / 2048;
  pgci.resize(pgciSectors * 2048, 0);

  // The cell address table has an 8-byte header and 12-byte entries: VOB id, cell id, first sector
  // and last sector.
  std::vector<uint8_t> cadt(8 + 12 * spec.cellAddresses.size(), 0);
  Be32(cadt, 4, static_cast<uint32_t>(cadt.size() - 1));
  for (size_t i = 0; i < spec.cellAddresses.size(); ++i) {
    const CellAddress& e = spec.cellAddresses[i];
    Be16(cadt, 8 + 12 * i, 1);  // VOB id
    cadt[8 + 12 * i + 2] = e.cellId;
    Be32(cadt, 8 + 12 * i + 4, e.firstSector);
    Be32(cadt, 8 + 12 * i + 8, e.lastSector);
  }
  cadt.resize((cadt.size() + 2047) / 2048 * 2048, 0);

  std::vector<uint8_t> file(2048, 0);
  std::memcpy(file.data(), "DVDVIDEO-VTS", 12);
  // Leaving a table out keeps its sector field at 0 in the header.
  if (spec.withPgci) Be32(file, 0xCC, 1);
  // The cell address table starts in the sector right after the sector-padded PGC table.
  if (spec.withCellAddresses) Be32(file, 0xE0, static_cast<uint32_t>(1 + pgciSectors));
  Be16(file, 0x200, static_cast<uint32_t>(spec.audio.size()));
  for (size_t i = 0; i < spec.audio.size() && i < 8; ++i) {
    const AudioAttr& a = spec.audio[i];
    const size_t at = 0x204 + 8 * i;
    // Coding goes in the top three bits; 0x04 flags that a two-letter language follows at bytes 2
    // and 3.
    file[at] = static_cast<uint8_t>(a.coding << 5 | (a.language != nullptr ? 0x04 : 0));
    file[at + 1] = static_cast<uint8_t>((a.channels - 1) & 7);
    if (a.language != nullptr) {
      file[at + 2] = static_cast<uint8_t>(a.language[0]);
      file[at + 3] = static_cast<uint8_t>(a.language[1]);
    }
  }
  file.insert(file.end(), pgci.begin(), pgci.end());
  file.insert(file.end(), cadt.begin(), cadt.end());
  if (!spec.partsOfTitles.empty()) {
    const size_t titles = spec.partsOfTitles.size();
    std::vector<uint8_t> ptt(8 + 4 * titles, 0);
    Be16(ptt, 0, static_cast<uint32_t>(titles));
    for (size_t t = 0; t < titles; ++t) {
      Be32(ptt, 8 + 4 * t, static_cast<uint32_t>(ptt.size()));
      for (const auto& [pgc, program] : spec.partsOfTitles[t]) {
        ptt.resize(ptt.size() + 4, 0);
        Be16(ptt, ptt.size() - 4, pgc);
        Be16(ptt, ptt.size() - 2, program);
      }
    }
    Be32(ptt, 4, static_cast<uint32_t>(ptt.size() - 1));
    ptt.resize((ptt.size() + 2047) / 2048 * 2048, 0);
    // Taken before the insert, the file size in sectors is the part-of-title table's own sector.
    Be32(file, 0xC8, static_cast<uint32_t>(file.size() / 2048));
    file.insert(file.end(), ptt.begin(), ptt.end());
  }
  return file;
}

std::vector<uint8_t> BuildVmgIfo(const std::vector<TitleSpec>& titles) {
  std::vector<uint8_t> file(2048, 0);
  std::memcpy(file.data(), "DVDVIDEO-VMG", 12);
  Be32(file, 0xC4, 1);
  // Each 12-byte title search entry holds the angle count at +1, the chapter count at +2, the
  // title set at +6 and the title in the set at +7.
  std::vector<uint8_t> table(8 + 12 * titles.size(), 0);
  Be16(table, 0, static_cast<uint32_t>(titles.size()));
  Be32(table, 4, static_cast<uint32_t>(table.size() - 1));
  for (size_t t = 0; t < titles.size(); ++t) {
    const size_t at = 8 + 12 * t;
    table[at + 1] = 1;  // one angle
    Be16(table, at + 2, titles[t].chapters);
    table[at + 6] = titles[t].titleSet;
    table[at + 7] = titles[t].titleInSet;
  }
  table.resize((table.size() + 2047) / 2048 * 2048, 0);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

}  // namespace tavik::test
