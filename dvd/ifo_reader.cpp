// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/ifo_reader.h"

#include <algorithm>
#include <new>

#include "core/log.h"
#include "core/state.h"
#include "dvd/ifo_bytes.h"
#include "dvd/player_titles.h"
#include "dvd/title_set_ifo.h"

namespace tavik {

std::array<ChapterEntry, kMaxChapterEntries> g_chapterEntries{};
uint16_t g_chapterEntryCount = 0;
uint8_t g_titleCounter = 1;
std::array<SectorRun*, kMaxTitleSets> g_titleSetRuns{};

namespace {

// Title-set header field: sector number (within the file) of the cell
// address table.
constexpr size_t kCellAddressSectorField = 0xE0;

void AppendChapterEntry(const ChapterEntry& entry) {
  if (g_chapterEntryCount >= kMaxChapterEntries) return;
  g_chapterEntries[g_chapterEntryCount++] = entry;
}

void MakeChapterEntries(uint16_t titleSet, const IfoTable& table) {
  uint16_t pgcCount = 0;
  if (!table.Be16(0, &pgcCount)) return;
  for (uint32_t i = 0; i < pgcCount; ++i) {
    PgcLayout l;
    const PgcLookup found = FindPgc(table, i, &l);
    if (found == PgcLookup::kEnd) break;
    if (found == PgcLookup::kSkip) continue;  // no title number for this PGC
    // Once the table is full only the title numbers still count on.
    if (g_chapterEntryCount >= kMaxChapterEntries) {
      ++g_titleCounter;
      continue;
    }
    // Programs in order, each entering at a later cell than the one before;
    // the first that does not (or names no cell of the chain) ends the list.
    unsigned nextCell = 1;
    for (unsigned p = 1; p <= l.programs; ++p) {
      const unsigned c = table.bytes[l.programMap + p - 1];
      if (c < nextCell || c > l.cells) break;
      uint32_t first = 0;
      table.Be32(l.cellTable + kCellPlaybackSize * (c - 1) + kCellFirstVobuSector, &first);
      AppendChapterEntry(ChapterEntry{titleSet, g_titleCounter, static_cast<uint16_t>(p), first,
                                      static_cast<uint16_t>(i + 1), static_cast<uint16_t>(p)});
      nextCell = c + 1;
    }
    ++g_titleCounter;
  }
}

// The chapters of every title (player numbering) that lies in title set n,
// into byTitle[title - 1]. A chapter whose PGC or program does not exist is
// left out; the chapters after it keep their numbers.
void MakePlayerChapters(uint16_t titleSet, DiscFile& file, const IfoTable& header, const IfoTable& pgci,
                        const std::vector<TitleSearchEntry>& titles,
                        std::vector<std::vector<ChapterEntry>>& byTitle) {
  const auto parts = ReadPartOfTitleTable(file, header);
  for (size_t t = 0; t < titles.size(); ++t) {
    const TitleSearchEntry& title = titles[t];
    if (title.titleSet != titleSet) continue;
    if (title.titleInSet == 0 || title.titleInSet > parts.size()) {
      LogLine("dvd: title %zu names title %u of title set %u, which that set does not have", t + 1,
              title.titleInSet, titleSet);
      continue;
    }
    const std::vector<PartOfTitle>& list = parts[title.titleInSet - 1];
    // The title search table and the part-of-title table each give the
    // chapter count; only chapters both know of are used.
    const size_t count = title.chapters == 0 ? list.size() : std::min<size_t>(list.size(), title.chapters);
    for (size_t c = 0; c < count; ++c) {
      ProgramStart start;
      if (!FindProgramStart(pgci, list[c].pgc, list[c].program, &start)) continue;
      byTitle[t].push_back(ChapterEntry{titleSet, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(c + 1),
                                        start.firstSector, list[c].pgc, list[c].program});
    }
  }
}

void MakeRunList(unsigned titleSet, const IfoTable& table) {
  uint32_t endAddress = 0;
  if (!table.Be32(4, &endAddress)) return;
  const uint32_t count = endAddress / 12;
  std::vector<CellAddress> entries;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = 8 + 12 * uint64_t{i};
    if (!table.Has(at, 12)) break;  // this entry and all after it lie outside the bytes read
    CellAddress e{};
    e.cellId = table.bytes[at + 2];
    table.Be32(at + 4, &e.firstSector);
    table.Be32(at + 8, &e.lastSector);
    entries.push_back(e);
  }
  SectorRun** tail = &g_titleSetRuns[titleSet - 1];
  for (const RunSpan& span : BuildSectorRuns(entries)) {
    auto* run = new (std::nothrow) SectorRun{span.firstSector, span.lastSector, nullptr};
    if (run == nullptr) break;  // the list ends at the last run made
    *tail = run;
    tail = &run->next;
  }
}

}  // namespace

std::vector<RunSpan> BuildSectorRuns(const std::vector<CellAddress>& entries) {
  std::vector<RunSpan> runs;
  if (entries.empty()) return runs;
  uint32_t previousStart = entries[0].firstSector;
  uint8_t previousCell = entries[0].cellId;
  uint64_t repeat = 0;
  bool backStep = false;
  uint64_t i = 0;
  while (i < entries.size()) {
    const CellAddress& e = entries[i];
    if (e.firstSector < previousStart) {
      backStep = true;
      previousCell = e.cellId;
      ++i;
      continue;
    }
    if (e.cellId == previousCell) ++repeat;
    if (backStep) {
      // Jump over the pieces of the cells met again; with a count of 0 the
      // same entry is looked at once more and then taken.
      i += repeat;
      repeat = 0;
      backStep = false;
    } else {
      runs.push_back(RunSpan{e.firstSector, e.lastSector});
      previousStart = e.firstSector;
      previousCell = e.cellId;
      ++i;
    }
  }
  return runs;
}

void FreeTitleSetRuns() {
  for (SectorRun*& head : g_titleSetRuns) {
    while (head != nullptr) {
      SectorRun* next = head->next;
      delete head;
      head = next;
    }
  }
}

int ScanTitleSets(DiscFiles& files) {
  g_chapterEntryCount = 0;
  g_titleCounter = 1;
  FreeTitleSetRuns();
  std::vector<TitleSearchEntry> titles;
  const bool playerNumbers = ReadTitleSearchTable(files, &titles);
  if (!playerNumbers) {
    LogLine("dvd: %s: neither VIDEO_TS.IFO nor its backup VIDEO_TS.BUP can be read; titles are numbered "
            "by program chain, which may differ from a player's numbers",
            files.Describe().c_str());
  }
  std::vector<std::vector<ChapterEntry>> byTitle(titles.size());
  for (unsigned n = 1; n <= kMaxTitleSets; ++n) {
    auto ifo = OpenTitleSetIfo(files, n);
    if (!ifo) break;
    std::unique_ptr<DiscFile>& file = ifo->file;
    IfoTable& header = ifo->header;
    if (header.valid == 0) break;
    header.bytes.resize(kDvdSectorSize, 0);  // a short header reads as zeros
    header.valid = kDvdSectorSize;
    uint32_t pgciSector = 0;
    uint32_t cellAddressSector = 0;
    header.Be32(kPgciSectorField, &pgciSector);
    header.Be32(kCellAddressSectorField, &cellAddressSector);
    IfoTable table;
    if (ReadIfoTable(*file, pgciSector, &table)) {
      if (playerNumbers) {
        MakePlayerChapters(static_cast<uint16_t>(n), *file, header, table, titles, byTitle);
      } else {
        MakeChapterEntries(static_cast<uint16_t>(n), table);
      }
    }
    if (ReadIfoTable(*file, cellAddressSector, &table)) MakeRunList(n, table);
  }
  if (playerNumbers) {
    for (const auto& chapters : byTitle) {
      for (const ChapterEntry& e : chapters) AppendChapterEntry(e);
    }
    g_titleCounter = static_cast<uint8_t>(titles.size() + 1);
  }
  return 0;
}

int ScanTitleSets() {
  auto files = OpenDiscFiles(g_drivePath);
  if (!files) {
    g_chapterEntryCount = 0;
    g_titleCounter = 1;
    FreeTitleSetRuns();
    return 0;
  }
  return ScanTitleSets(*files);
}

const ChapterEntry* FindChapterEntry(uint16_t title, uint16_t chapter) {
  const size_t count = std::min<size_t>(g_chapterEntryCount, kMaxChapterEntries);
  for (size_t i = 0; i < count; ++i) {
    if (g_chapterEntries[i].title == title && g_chapterEntries[i].chapter == chapter) return &g_chapterEntries[i];
  }
  return nullptr;
}

const SectorRun* FindSectorRun(unsigned titleSet, uint32_t firstSector) {
  if (titleSet < 1 || titleSet > kMaxTitleSets) return nullptr;
  for (const SectorRun* run = g_titleSetRuns[titleSet - 1]; run != nullptr; run = run->next) {
    if (run->firstSector == firstSector) return run;
  }
  return nullptr;
}

}  // namespace tavik
