// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD information-file reader: builds the chapter table and the sector
// runs of every title set from the title sets' information files
// (VIDEO_TS/VTS_nn_0.IFO, n = 1..32, stopping at the first missing one).
//
// Chapter table: one entry per chapter, numbered as a DVD player numbers
// them (dvd/player_titles.h): title k is entry k of the title search table
// in VIDEO_TS.IFO, and its chapter c begins at the program that entry c of
// the title set's part-of-title table names. Entries stand title by title,
// chapter by chapter. An entry's first sector is the first VOBU sector of
// the program's entry cell.
//
// Only where neither VIDEO_TS.IFO nor its backup VIDEO_TS.BUP can be read (a
// copied folder without them, damaged files) are titles numbered by PGC
// instead, with a log line: one entry
// per program of every program chain (PGC), in the order met (title set by
// title set, PGC by PGC, program by program), the PGCs of all title sets
// numbered one after the other (8-bit, wrapping after 255) and a PGC without
// programs or cells getting no number.
//
// Sector runs: per title set, the pieces of the cell address table in table
// order, leaving out the pieces that step back behind the last kept piece
// (the other angles of an interleaved block) by the walk in BuildSectorRuns.
//
// Sector numbers count 2048-byte sectors from the start of the title set's
// VTS_nn_1.VOB, running on through its further video object files.
//
// Everything read from a file is checked against the bytes actually read:
// a PGC, program map, cell table, cell address entry, title search entry or
// part-of-title list outside them is skipped, so a truncated or lying file
// gives fewer entries, never a crash.
//
// The tables are rebuilt by every scan on the user-interface thread and read
// without a lock by the DVD job, which runs only between scans.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvd/disc_files.h"

namespace tavik {

struct SectorRun {
  uint32_t firstSector;
  uint32_t lastSector;  // inclusive
  SectorRun* next;      // null ends the list; each run is owned by its list
};

struct ChapterEntry {
  uint16_t titleSet;  // from 1
  uint16_t title;     // the player's title number (the running PGC number where VIDEO_TS.IFO is unreadable)
  uint16_t chapter;   // the player's chapter number within the title, from 1
  uint32_t firstSector;
  uint16_t pgc = 0;      // the PGC within the title set where the chapter begins, from 1
  uint16_t program = 0;  // the program within that PGC, from 1
  bool operator==(const ChapterEntry&) const = default;
};

inline constexpr size_t kMaxChapterEntries = 1024;

extern std::array<ChapterEntry, kMaxChapterEntries> g_chapterEntries;
extern uint16_t g_chapterEntryCount;
// The next running PGC number; where titles are numbered through VIDEO_TS.IFO,
// the number after the last title.
extern uint8_t g_titleCounter;
// Element n - 1 is the run list of title set n; null = no runs.
extern std::array<SectorRun*, kMaxTitleSets> g_titleSetRuns;

// Reads the disc at g_drivePath. Returns 0 in all cases.
int ScanTitleSets();
// The same over any file backend.
int ScanTitleSets(DiscFiles& files);

// Frees every run list and sets all 32 heads to null.
void FreeTitleSetRuns();

// One entry of a cell address table.
struct CellAddress {
  uint8_t cellId;
  uint32_t firstSector;
  uint32_t lastSector;
};

// The run-list walk over a cell address table's entries, giving {first,
// last} pairs in order (the scan links them into g_titleSetRuns). Exposed so
// the walk can be checked on its own.
struct RunSpan {
  uint32_t firstSector;
  uint32_t lastSector;
  bool operator==(const RunSpan&) const = default;
};
std::vector<RunSpan> BuildSectorRuns(const std::vector<CellAddress>& entries);

// The first chapter entry with this title and chapter (player numbers);
// null when none.
const ChapterEntry* FindChapterEntry(uint16_t title, uint16_t chapter);
// The run of title set `titleSet` (1..32) whose first sector is
// `firstSector`; null when none.
const SectorRun* FindSectorRun(unsigned titleSet, uint32_t firstSector);

}  // namespace tavik
