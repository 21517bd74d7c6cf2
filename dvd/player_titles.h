// SPDX-License-Identifier: GPL-3.0-or-later
// Titles and chapters numbered as a DVD player numbers them.
//
// A player does not count program chains (PGCs). Its title k is entry k of
// the title search pointer table (TT_SRPT) in VIDEO_TS.IFO, which names the
// title set and the title's number within that set; chapter c of that title
// is entry c of the set's part-of-title table (VTS_PTT_SRPT), which names the
// PGC and the program where the chapter begins. So the titles of a disc need
// not follow the title sets' order, one title may run through several PGCs,
// and a PGC may belong to no title at all (menus, trailers reached only by
// commands) without moving any number.
//
// Everything here is read through IfoTable, checked against the bytes read:
// an entry outside them is not used, and a number that points nowhere (a
// title set or PGC that does not exist, a program past the chain's count)
// leaves that one title or chapter out without moving the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/disc_files.h"
#include "dvd/ifo_bytes.h"

namespace tavik {

// The video manager's information file and its backup copy.
inline constexpr const char* kVideoManagerIfoName = "VIDEO_TS.IFO";
inline constexpr const char* kVideoManagerBackupName = "VIDEO_TS.BUP";

// Video manager header (VMGI_MAT): sector, within the file, of TT_SRPT.
constexpr uint64_t kTitleSearchSectorField = 0xC4;
// Title-set header (VTSI_MAT): sector, within the file, of VTS_PTT_SRPT.
constexpr uint64_t kPartOfTitleSectorField = 0xC8;

// One entry of TT_SRPT.
struct TitleSearchEntry {
  uint16_t chapters = 0;    // number of parts of title (chapters) the disc gives
  uint8_t titleSet = 0;     // 1..99 on the disc; only 1..32 are read
  uint8_t titleInSet = 0;   // the title's number within its title set, from 1
};

// Reads TT_SRPT from VIDEO_TS.IFO, or from its backup VIDEO_TS.BUP where the
// first cannot be read. False when neither can be opened or read or holds
// such a table; then titles can only be numbered by PGC. Entries that lie
// outside the bytes read are left off the end.
bool ReadTitleSearchTable(DiscFiles& files, std::vector<TitleSearchEntry>* out);

// One chapter of a title within its title set.
struct PartOfTitle {
  uint16_t pgc = 0;      // PGC number within the title set, from 1
  uint16_t program = 0;  // program number within that PGC, from 1
};

// VTS_PTT_SRPT of a title set, read from its open information file with its
// header: element k - 1 holds the chapters of the set's title k. Empty when
// the table is absent. A title's chapter list ends where the bytes read end
// (empty when it lies wholly outside them); the titles after it keep their
// places.
std::vector<std::vector<PartOfTitle>> ReadPartOfTitleTable(DiscFile& file, const IfoTable& header);

// Where a chapter begins within a title set's PGC information table.
struct ProgramStart {
  PgcLayout layout;        // the chain the program belongs to
  unsigned entryCell = 0;  // the program's first cell, 1..layout.cells
  unsigned endCell = 0;    // the program's last cell (the next program's entry cell - 1, or the chain's last)
  uint32_t firstSector = 0;  // first VOBU sector of the entry cell
};

// The start of program `program` of PGC `pgc` (both from 1). False when the
// PGC does not exist or has no usable layout, or the program is not one of
// its programs or names a cell outside the chain.
bool FindProgramStart(const IfoTable& pgci, uint16_t pgc, uint16_t program, ProgramStart* out);

}  // namespace tavik
