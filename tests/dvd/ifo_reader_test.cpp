// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "core/log.h"
#include "core/state.h"
#include "dvd/disc_files.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_builder.h"
#include "dvd/ifo_reader.h"
#include "support/test_support.h"

namespace tavik {

void PrintTo(const ChapterEntry& e, std::ostream* os) {
  *os << "{ts " << e.titleSet << ", title " << e.title << ", ch " << e.chapter << ", sector " << e.firstSector
      << ", pgc " << e.pgc << ", program " << e.program << "}";
}

void PrintTo(const RunSpan& r, std::ostream* os) { *os << r.firstSector << "-" << r.lastSector; }

namespace {

using test::BuildVtsIfo;
using test::IfoSpec;
using test::PgcSpec;

std::vector<ChapterEntry> Entries() {
  return {g_chapterEntries.begin(), g_chapterEntries.begin() + g_chapterEntryCount};
}

std::vector<RunSpan> Runs(unsigned titleSet) {
  std::vector<RunSpan> runs;
  for (const SectorRun* r = g_titleSetRuns[titleSet - 1]; r != nullptr; r = r->next) {
    runs.push_back({r->firstSector, r->lastSector});
  }
  return runs;
}

// A PGC of n cells, one program per cell, cell c at sector 100 * c.
PgcSpec SimplePgc(uint8_t n, uint32_t base = 0) {
  PgcSpec p;
  p.programs = n;
  p.cells = n;
  for (uint8_t c = 1; c <= n; ++c) {
    p.programMap.push_back(c);
    p.cellFirstSectors.push_back(base + 100u * c);
  }
  return p;
}

// ----------------------------------------------------------- run-list walk

struct RunCase {
  const char* name;
  std::vector<CellAddress> entries;
  std::vector<RunSpan> runs;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }


class RunListWalk : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunListWalk, GivesTheExpectedRuns) {
  EXPECT_EQ(BuildSectorRuns(GetParam().entries), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, RunListWalk,
    ::testing::Values(
        // Interleaved block: the walk jumps from the fifth entry past the end.
        RunCase{"interleaved",
                {{1, 0, 99}, {2, 100, 149}, {2, 250, 299}, {3, 150, 249}, {3, 300, 399}, {4, 400, 499}},
                {{0, 99}, {100, 149}, {250, 299}}},
        RunCase{"step_back_ends_list", {{1, 0, 99}, {2, 100, 149}, {3, 50, 99}, {4, 200, 299}}, {{0, 99}, {100, 149}}},
        RunCase{"one_entry", {{1, 7, 9}}, {{7, 9}}},
        RunCase{"empty", {}, {}},
        RunCase{"in_order", {{1, 0, 9}, {2, 10, 19}, {3, 20, 29}}, {{0, 9}, {10, 19}, {20, 29}}},
        // After a back-step a repeat count of 0 re-examines the same entry,
        // which is then taken; the entry skipped by the first jump is lost.
        RunCase{"zero_repeat_takes_entry",
                {{1, 0, 9}, {2, 10, 19}, {9, 5, 5}, {3, 20, 29}, {5, 30, 39}, {9, 25, 25}, {6, 40, 49}},
                {{0, 9}, {10, 19}, {30, 39}, {40, 49}}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(RunListWalk, RunsNeverStepBackOnRandomTables) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::vector<CellAddress> entries(rng() % 12);
    for (auto& e : entries) {
      e.cellId = static_cast<uint8_t>(1 + rng() % 4);
      e.firstSector = rng() % 400;
      e.lastSector = e.firstSector + rng() % 50;
    }
    const auto runs = BuildSectorRuns(entries);
    ASSERT_LE(runs.size(), entries.size());
    if (!entries.empty()) {
      ASSERT_FALSE(runs.empty());
      EXPECT_EQ(runs[0].firstSector, entries[0].firstSector);
    }
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i].firstSector, runs[i - 1].firstSector);
  }
}

// ------------------------------------------------------- scan of IFO files

class ScanTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeTitleSetRuns(); }
  void Add(unsigned ts, const IfoSpec& spec) { files.Add(TitleSetIfoName(ts), BuildVtsIfo(spec)); }
  // Scans a disc whose title set 1 holds `pgcs`; the chapter entries found.
  std::vector<ChapterEntry> ScanPgcs(const std::vector<PgcSpec>& pgcs) {
    IfoSpec spec;
    spec.pgcs = pgcs;
    Add(1, spec);
    ScanTitleSets(files);
    return Entries();
  }
  MemoryDiscFiles files;
};

TEST_F(ScanTest, TitlesRunAcrossTitleSetsAndRescansGiveTheSameNumbers) {
  IfoSpec one;
  one.pgcs = {SimplePgc(2), SimplePgc(1, 1000)};
  one.cellAddresses = {{1, 100, 199}, {2, 200, 299}, {3, 1100, 1199}};
  IfoSpec two;
  two.pgcs = {SimplePgc(1)};
  two.cellAddresses = {{1, 100, 150}};
  Add(1, one);
  Add(2, two);
  const std::vector<ChapterEntry> expected = {
      {1, 1, 1, 100, 1, 1}, {1, 1, 2, 200, 1, 2}, {1, 2, 1, 1100, 2, 1}, {2, 3, 1, 100, 1, 1}};
  for (int scan = 0; scan < 2; ++scan) {
    EXPECT_EQ(ScanTitleSets(files), 0);
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(Runs(1), (std::vector<RunSpan>{{100, 199}, {200, 299}, {1100, 1199}}));
    EXPECT_EQ(Runs(2), (std::vector<RunSpan>{{100, 150}}));
    EXPECT_EQ(g_titleCounter, 4);
  }
  ASSERT_NE(FindChapterEntry(2, 1), nullptr);
  EXPECT_EQ(FindChapterEntry(2, 1)->firstSector, 1100u);
  EXPECT_EQ(FindChapterEntry(3, 2), nullptr);
  EXPECT_NE(FindSectorRun(1, 1100), nullptr);
  EXPECT_EQ(FindSectorRun(1, 1101), nullptr);
  EXPECT_EQ(FindSectorRun(33, 100), nullptr);
}

TEST_F(ScanTest, EmptyPgcGetsNoNumber) {
  PgcSpec noPrograms = SimplePgc(1);
  noPrograms.programs = 0;
  PgcSpec noCells = SimplePgc(1);
  noCells.cells = 0;
  EXPECT_EQ(ScanPgcs({SimplePgc(1), noPrograms, noCells, SimplePgc(1, 500)}),
            (std::vector<ChapterEntry>{{1, 1, 1, 100, 1, 1}, {1, 2, 1, 600, 4, 1}}));
}

TEST_F(ScanTest, ProgramMapPicksEntryCellsOnly) {
  PgcSpec p;
  p.programs = 2;
  p.cells = 4;
  p.programMap = {1, 3};
  p.byteAfterMap = 4;  // must never be taken for a third program
  p.cellFirstSectors = {10, 20, 30, 40};
  EXPECT_EQ(ScanPgcs({p}), (std::vector<ChapterEntry>{{1, 1, 1, 10, 1, 1}, {1, 1, 2, 30, 1, 2}}));
}

TEST_F(ScanTest, ProgramsOutOfCellOrderAreLost) {
  PgcSpec p;
  p.programs = 3;
  p.cells = 3;
  p.programMap = {1, 3, 2};
  p.cellFirstSectors = {10, 20, 30};
  EXPECT_EQ(ScanPgcs({p, SimplePgc(1)}),
            (std::vector<ChapterEntry>{{1, 1, 1, 10, 1, 1}, {1, 1, 2, 30, 1, 2}, {1, 2, 1, 100, 2, 1}}));
}

TEST_F(ScanTest, TwoHundredCellsAreAllWalked) {
  PgcSpec p;
  p.programs = 2;
  p.cells = 200;
  p.programMap = {1, 200};
  for (uint32_t c = 1; c <= 200; ++c) p.cellFirstSectors.push_back(c * 10);
  EXPECT_EQ(ScanPgcs({p}), (std::vector<ChapterEntry>{{1, 1, 1, 10, 1, 1}, {1, 1, 2, 2000, 1, 2}}));
}

TEST_F(ScanTest, StopsAtTheFirstMissingTitleSet) {
  for (unsigned ts : {1u, 2u, 3u, 5u}) {
    IfoSpec spec;
    spec.pgcs = {SimplePgc(1)};
    spec.cellAddresses = {{1, 100, 199}};
    Add(ts, spec);
  }
  ScanTitleSets(files);
  EXPECT_EQ(g_chapterEntryCount, 3);
  EXPECT_EQ(Runs(3).size(), 1u);
  EXPECT_TRUE(Runs(5).empty());
  EXPECT_EQ(files.OpenedNames(),
            (std::vector<std::string>{"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_02_0.IFO", "VTS_03_0.IFO",
                                      "VTS_04_0.IFO", "VTS_04_0.BUP"}))
      << "a missing title set is looked for in its backup too; the scan stops there";
}

TEST_F(ScanTest, ThirtyTwoTitleSetsAndNoMore) {
  for (unsigned ts = 1; ts <= 32; ++ts) {
    IfoSpec spec;
    spec.pgcs = {SimplePgc(1)};
    spec.cellAddresses = {{1, ts, ts + 10}};
    Add(ts, spec);
  }
  ScanTitleSets(files);
  EXPECT_EQ(g_chapterEntryCount, 32);
  EXPECT_EQ(g_chapterEntries[31].title, 32);
  EXPECT_EQ(Runs(32), (std::vector<RunSpan>{{32, 42}}));
  EXPECT_EQ(files.OpenedNames().size(), 34u);  // VIDEO_TS.IFO and .BUP, then the 32 title sets
}

TEST_F(ScanTest, PgcTableLongerThanOneSectorIsReadWhole) {
  IfoSpec spec;
  spec.pgcs = {SimplePgc(1), SimplePgc(2, 5000)};
  spec.pgciGap = 3000;  // the PGCs lie beyond the table's first sector
  Add(1, spec);
  ScanTitleSets(files);
  EXPECT_EQ(Entries(), (std::vector<ChapterEntry>{{1, 1, 1, 100, 1, 1}, {1, 2, 1, 5100, 2, 1}, {1, 2, 2, 5200, 2, 2}}));
}

TEST_F(ScanTest, ChapterTableStopsAt1024AndTheScanGoesOn) {
  IfoSpec big;
  for (int i = 0; i < 5; ++i) big.pgcs.push_back(SimplePgc(250));  // 1250 programs
  Add(1, big);
  IfoSpec next;
  next.pgcs = {SimplePgc(1)};
  next.cellAddresses = {{1, 1, 2}};
  Add(2, next);
  ScanTitleSets(files);
  EXPECT_EQ(g_chapterEntryCount, 1024);
  EXPECT_EQ(g_titleCounter, 7);  // all six PGCs were numbered
  EXPECT_EQ(Runs(2).size(), 1u);
}

TEST_F(ScanTest, TitleCounterWrapsAfter255) {
  IfoSpec spec;
  for (int i = 0; i < 257; ++i) spec.pgcs.push_back(SimplePgc(1));
  Add(1, spec);
  ScanTitleSets(files);
  ASSERT_EQ(g_chapterEntryCount, 257);
  EXPECT_EQ(g_chapterEntries[254].title, 255);
  EXPECT_EQ(g_chapterEntries[255].title, 0);
  EXPECT_EQ(g_chapterEntries[256].title, 1);
}

TEST_F(ScanTest, ShortHeaderCountsAsZerosAndTheScanGoesOn) {
  files.Add(TitleSetIfoName(1), std::vector<uint8_t>(100, 0));
  IfoSpec spec;
  spec.pgcs = {SimplePgc(1)};
  Add(2, spec);
  ScanTitleSets(files);
  EXPECT_EQ(Entries(), (std::vector<ChapterEntry>{{2, 1, 1, 100, 1, 1}}));
  EXPECT_TRUE(Runs(1).empty());
}

TEST_F(ScanTest, EmptyFileEndsTheScan) {
  files.Add(TitleSetIfoName(1), {});
  Add(2, IfoSpec{{SimplePgc(1)}});
  ScanTitleSets(files);
  EXPECT_EQ(g_chapterEntryCount, 0);
}

TEST_F(ScanTest, AScanReplacesThePreviousTables) {
  IfoSpec spec;
  spec.pgcs = {SimplePgc(3)};
  spec.cellAddresses = {{1, 1, 5}, {2, 6, 9}};
  Add(1, spec);
  ScanTitleSets(files);
  ASSERT_EQ(g_chapterEntryCount, 3);
  MemoryDiscFiles other;
  other.Add(TitleSetIfoName(1), BuildVtsIfo(IfoSpec{{SimplePgc(1)}, true, {}, false}));
  ScanTitleSets(other);
  EXPECT_EQ(g_chapterEntryCount, 1);
  EXPECT_TRUE(Runs(1).empty());
  EXPECT_EQ(g_titleCounter, 2);
}

// ------------------------------------------ titles numbered as a player does

void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v);

class PlayerNumbers : public ScanTest {
 protected:
  void SetUp() override {
    SetLogSink([this](const std::string& line) { logs += line + "\n"; });
  }
  void TearDown() override {
    SetLogSink({});
    ScanTest::TearDown();
  }
  void Titles(const std::vector<test::TitleSpec>& titles) { files.Add("VIDEO_TS.IFO", test::BuildVmgIfo(titles)); }
  std::string logs;
};

TEST_F(PlayerNumbers, TitlesFollowTheTitleSearchTableNotTheTitleSetOrder) {
  IfoSpec one;
  one.pgcs = {SimplePgc(2)};
  one.cellAddresses = {{1, 100, 199}, {2, 200, 299}};
  one.partsOfTitles = {{{1, 1}, {1, 2}}};
  IfoSpec two;
  two.pgcs = {SimplePgc(1, 5000)};
  two.cellAddresses = {{1, 5100, 5199}};
  two.partsOfTitles = {{{1, 1}}};
  Add(1, one);
  Add(2, two);
  Titles({{2, 1, 1}, {1, 1, 2}});  // title 1 lies in the second title set
  for (int scan = 0; scan < 2; ++scan) {
    ScanTitleSets(files);
    EXPECT_EQ(Entries(),
              (std::vector<ChapterEntry>{{2, 1, 1, 5100, 1, 1}, {1, 2, 1, 100, 1, 1}, {1, 2, 2, 200, 1, 2}}));
  }
  const ChapterEntry* first = FindChapterEntry(1, 1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->titleSet, 2);
  EXPECT_NE(FindSectorRun(first->titleSet, first->firstSector), nullptr);
  EXPECT_EQ(FindChapterEntry(1, 2), nullptr);
  EXPECT_EQ(g_titleCounter, 3);
  EXPECT_EQ(logs, "");
}

// A title that runs through two PGCs, a PGC that belongs to no title and a
// PGC without programs: none of them moves the numbers of the title after.
TEST_F(PlayerNumbers, MultiPgcTitlesAndPgcsThatAreNoTitleDoNotShiftLaterNumbers) {
  IfoSpec spec;
  PgcSpec empty = SimplePgc(1);
  empty.programs = 0;
  spec.pgcs = {SimplePgc(2), SimplePgc(1, 1000), SimplePgc(1, 2000), empty, SimplePgc(2, 3000)};
  spec.partsOfTitles = {{{1, 1}, {1, 2}, {2, 1}}, {{5, 1}, {5, 2}}};
  Add(1, spec);
  Titles({{1, 1, 3}, {1, 2, 2}});
  ScanTitleSets(files);
  EXPECT_EQ(Entries(), (std::vector<ChapterEntry>{{1, 1, 1, 100, 1, 1},
                                                   {1, 1, 2, 200, 1, 2},
                                                   {1, 1, 3, 1100, 2, 1},
                                                   {1, 2, 1, 3100, 5, 1},
                                                   {1, 2, 2, 3200, 5, 2}}));
  // Numbered by PGC the same disc would have four titles, the last one 4.
  files.Remove("VIDEO_TS.IFO");
  ScanTitleSets(files);
  EXPECT_EQ(g_chapterEntries[g_chapterEntryCount - 1].title, 4);
}

// Numbers that point nowhere leave out that title or chapter only.
TEST_F(PlayerNumbers, ChaptersAndTitlesThatPointNowhereAreLeftOutAlone) {
  IfoSpec spec;
  spec.pgcs = {SimplePgc(3)};
  // Chapter 2 names a PGC the set lacks, chapter 4 a program its PGC lacks.
  spec.partsOfTitles = {{{1, 1}, {9, 1}, {1, 3}, {1, 7}}, {{0, 1}, {1, 0}}};
  Add(1, spec);
  Titles({{1, 1, 4},    // title 1: chapters 1 and 3
          {5, 1, 1},    // title set 5 does not exist
          {1, 3, 1},    // the set has no third title
          {1, 1, 2},    // the search table gives 2 chapters: the bad second one is all that is left out
          {1, 2, 2},    // PGC 0 and program 0 name nothing
          {0, 1, 1}});  // title set 0
  ScanTitleSets(files);
  EXPECT_EQ(Entries(), (std::vector<ChapterEntry>{{1, 1, 1, 100, 1, 1}, {1, 1, 3, 300, 1, 3}, {1, 4, 1, 100, 1, 1}}));
  EXPECT_NE(logs.find("title 3 names title 3 of title set 1"), std::string::npos) << logs;
}

// Where VIDEO_TS.IFO cannot be read and has no readable backup, titles are
// numbered by PGC, and the log says so.
TEST_F(PlayerNumbers, UnreadableVideoManagerFallsBackToPgcNumbersWithALogLine) {
  IfoSpec one;
  one.pgcs = {SimplePgc(1), SimplePgc(1, 500)};
  one.partsOfTitles = {{{2, 1}}, {{1, 1}}};  // a player would number the other way round
  Add(1, one);
  const std::vector<ChapterEntry> byPgc = {{1, 1, 1, 100, 1, 1}, {1, 2, 1, 600, 2, 1}};
  const std::vector<ChapterEntry> byPlayer = {{1, 1, 1, 600, 2, 1}, {1, 2, 1, 100, 1, 1}};
  const std::vector<uint8_t> good = test::BuildVmgIfo({{1, 1, 1}, {1, 2, 1}});
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> vmg;
    bool fallsBack;
  };
  std::vector<uint8_t> noTable = good;
  noTable[0xC7] = 0;  // title search table sector 0
  std::vector<uint8_t> tableBeyond = good;
  tableBeyond[0xC4] = 0x10;
  const std::vector<Case> cases = {
      {"missing", std::nullopt, true},
      {"empty", std::vector<uint8_t>{}, true},
      {"header_only", std::vector<uint8_t>(good.begin(), good.begin() + 2048), true},
      {"no_table", noTable, true},
      {"table_beyond_file", tableBeyond, true},
      {"good", good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.Remove("VIDEO_TS.IFO");
    files.Remove("VIDEO_TS.BUP");
    if (c.vmg) files.Add("VIDEO_TS.IFO", *c.vmg);
    logs.clear();
    ScanTitleSets(files);
    EXPECT_EQ(Entries(), c.fallsBack ? byPgc : byPlayer);
    EXPECT_EQ(logs.find("neither VIDEO_TS.IFO nor its backup") != std::string::npos, c.fallsBack) << logs;
    // The backup copy stands in for a file that cannot be read.
    files.Add("VIDEO_TS.BUP", good);
    logs.clear();
    ScanTitleSets(files);
    EXPECT_EQ(Entries(), byPlayer);
    EXPECT_EQ(logs, "");
  }
}

// Damaged title search and part-of-title tables: nothing read outside the
// bytes read, and what is intact is kept.
TEST_F(PlayerNumbers, DamagedTablesKeepWhatIsIntact) {
  IfoSpec spec;
  spec.pgcs = {SimplePgc(2), SimplePgc(1, 1000)};
  spec.partsOfTitles = {{{1, 1}, {1, 2}}, {{2, 1}}};
  const std::vector<uint8_t> vts = BuildVtsIfo(spec);
  const std::vector<uint8_t> vmg = test::BuildVmgIfo({{1, 1, 2}, {1, 2, 1}});
  const size_t ptt = vts.size() - 2048;  // the part-of-title table is the file's last sector
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& vmg, std::vector<uint8_t>& vts)> damage;
    std::vector<std::pair<int, int>> chapters;  // (title, chapter) left
  };
  const std::vector<std::pair<int, int>> all = {{1, 1}, {1, 2}, {2, 1}};
  const std::vector<std::pair<int, int>> first = {{1, 1}, {1, 2}};
  const std::vector<Case> cases = {
      {"intact", [](auto&, auto&) {}, all},
      {"search_table_cut_in_second_entry",
       [](auto& m, auto&) { m.resize(test::kTitleSearchStart + 8 + 12 + 5); }, first},
      {"search_count_lies",
       [](auto& m, auto&) { m[test::kTitleSearchStart] = 0xFF; m[test::kTitleSearchStart + 1] = 0xFF; }, all},
      {"search_end_address_lies", [](auto& m, auto&) { PutBe32(m, test::kTitleSearchStart + 4, 0xFFFFFFFF); }, all},
      {"part_table_absent", [](auto&, auto& v) { PutBe32(v, 0xC8, 0); }, {}},
      {"part_table_beyond_file", [](auto&, auto& v) { PutBe32(v, 0xC8, 0x7FFFFFFF); }, {}},
      {"part_table_cut_in_second_title", [ptt](auto&, auto& v) { v.resize(ptt + 8 + 8 + 8 + 2); }, first},
      {"part_offset_outside", [ptt](auto&, auto& v) { PutBe32(v, ptt + 8, 0xFFFFFFF0); }, {{2, 1}}},
      {"part_offsets_step_back", [ptt](auto&, auto& v) { PutBe32(v, ptt + 12, 4); }, {}},
      {"part_count_lies", [ptt](auto&, auto& v) { v[ptt] = 0xFF; v[ptt + 1] = 0xFF; }, all},
      {"part_end_address_lies", [ptt](auto&, auto& v) { PutBe32(v, ptt + 4, 0xFFFFFFFF); }, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> m = vmg;
    std::vector<uint8_t> v = vts;
    c.damage(m, v);
    MemoryDiscFiles damaged;
    damaged.Add("VIDEO_TS.IFO", m);
    damaged.Add(TitleSetIfoName(1), v);
    ScanTitleSets(damaged);
    std::vector<std::pair<int, int>> got;
    for (const ChapterEntry& e : Entries()) {
      got.emplace_back(e.title, e.chapter);
      // Whatever is kept starts where the intact file says.
      EXPECT_EQ(e.firstSector, e.title == 1 ? 100u * e.chapter : 1100u);
    }
    EXPECT_EQ(got, c.chapters);
  }
}

// Damaged files: each case damages a good file; the scan must neither crash
// nor read outside what it read, and must keep what is intact.
struct DamageCase {
  const char* name;
  void (*damage)(std::vector<uint8_t>& file);
  size_t entries;  // chapter entries expected afterwards
  size_t runs;
  // Garbage read as PGCs may add entries after the intact ones.
  bool entriesAtLeast = false;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }


void PutBe32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

class DamagedIfo : public ::testing::TestWithParam<DamageCase> {
 protected:
  void TearDown() override { FreeTitleSetRuns(); }
};

TEST_P(DamagedIfo, KeepsWhatIsIntact) {
  IfoSpec spec;
  spec.pgcs = {SimplePgc(2), SimplePgc(1)};
  spec.cellAddresses = {{1, 100, 199}, {2, 200, 299}, {3, 300, 399}};
  std::vector<uint8_t> file = BuildVtsIfo(spec);
  GetParam().damage(file);
  MemoryDiscFiles files;
  files.Add(TitleSetIfoName(1), file);
  ScanTitleSets(files);
  if (GetParam().entriesAtLeast) {
    ASSERT_GE(g_chapterEntryCount, GetParam().entries);
    EXPECT_EQ(g_chapterEntries[0].firstSector, 100u);
    EXPECT_EQ(g_chapterEntries[2].title, 2);
  } else {
    EXPECT_EQ(g_chapterEntryCount, GetParam().entries);
  }
  EXPECT_EQ(Runs(1).size(), GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedIfo,
    ::testing::Values(
        DamageCase{"intact", [](std::vector<uint8_t>&) {}, 3, 3},
        DamageCase{"header_only", [](std::vector<uint8_t>& f) { f.resize(2048); }, 0, 0},
        DamageCase{"tables_beyond_file", [](std::vector<uint8_t>& f) { PutBe32(f, 0xCC, 0x7FFFFFFF); PutBe32(f, 0xE0, 0xFFFFFFFF); }, 0, 0},
        DamageCase{"pgc_offset_outside", [](std::vector<uint8_t>& f) { PutBe32(f, test::kPgciStart + 12, 0xFFFFFF00); }, 1, 3},
        DamageCase{"too_many_pgcs", [](std::vector<uint8_t>& f) { f[test::kPgciStart] = 0xFF; f[test::kPgciStart + 1] = 0xFF; }, 3, 3, true},
        DamageCase{"lying_end_addresses",
                   [](std::vector<uint8_t>& f) {
                     PutBe32(f, test::kPgciStart + 4, 0xFFFFFFFF);
                     PutBe32(f, 2 * 2048 + 4, 0xFFFFFFFF);
                   },
                   3, 3},
        DamageCase{"cell_table_cut_off",
                   [](std::vector<uint8_t>& f) {
                     // The cell address table says 3 entries; the file ends inside the second.
                     f.resize(2 * 2048 + 8 + 12 + 5);
                   },
                   3, 1},
        DamageCase{"program_map_outside",
                   [](std::vector<uint8_t>& f) {
                     // First PGC's program map offset points past the table.
                     const size_t pgc = test::kPgciStart + 8 + 16;
                     f[pgc + 0xE6] = 0xFF;
                     f[pgc + 0xE7] = 0xF0;
                   },
                   1, 3}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// --------------------------------------------- generated discs against lsdvd

// The NAV pack at a VOBU start names its own sector (DSI, offset 0x40B).
uint32_t NavPackSector(const std::vector<uint8_t>& vob, uint32_t sector) {
  const size_t at = size_t{sector} * 2048;
  if (at + 2048 > vob.size()) return UINT32_MAX;
  const uint8_t* s = &vob[at];
  if (s[14] != 0 || s[15] != 0 || s[16] != 1 || s[17] != 0xBB) return UINT32_MAX;
  return uint32_t{s[0x40B]} << 24 | uint32_t{s[0x40C]} << 16 | uint32_t{s[0x40D]} << 8 | s[0x40E];
}

TEST(GeneratedDisc, ChapterEntriesAndRunsAgreeWithTheDisc) {
  if (!test::HaveTool("lsdvd")) GTEST_SKIP() << "lsdvd is not installed";
  std::string error;
  const std::string root = test::DvdFixture({"-d", "4", "-c", "2", "-t", "2", "-s", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  auto files = OpenDiscFolder(root);
  ASSERT_TRUE(files);
  ScanTitleSets(*files);
  const auto lsdvd = test::RunLsdvd(root);
  ASSERT_EQ(lsdvd.size(), 4u);

  // One entry per chapter that lsdvd lists, titles numbered over both sets.
  std::vector<std::pair<int, int>> expected;
  for (size_t t = 0; t < lsdvd.size(); ++t) {
    for (size_t c = 1; c <= lsdvd[t].chapterLengths.size(); ++c) {
      expected.emplace_back(static_cast<int>(t + 1), static_cast<int>(c));
    }
  }
  std::vector<std::pair<int, int>> got;
  for (const ChapterEntry& e : Entries()) got.emplace_back(e.title, e.chapter);
  EXPECT_EQ(got, expected);

  for (unsigned ts = 1; ts <= 2; ++ts) {
    const auto vob = test::ReadTitleSetVobs(root, ts);
    ASSERT_FALSE(vob.empty());
    // Every chapter starts at a NAV pack that names the same sector, and a
    // run starts there.
    for (const ChapterEntry& e : Entries()) {
      if (e.titleSet != ts) continue;
      EXPECT_EQ(NavPackSector(vob, e.firstSector), e.firstSector) << "title " << e.title << " chapter " << e.chapter;
      EXPECT_NE(FindSectorRun(ts, e.firstSector), nullptr);
    }
    // The runs cover the title set's video object files without gaps.
    const auto runs = Runs(ts);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().firstSector, 0u);
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].firstSector, runs[i - 1].lastSector + 1);
    EXPECT_EQ(uint64_t{runs.back().lastSector} + 1, vob.size() / 2048);
  }
  FreeTitleSetRuns();
}

TEST(GeneratedDisc, ScanOfTheDriveFolderUsesTheDrivePath) {
  std::string error;
  const std::string root = test::DvdFixture({"-d", "4", "-c", "2", "-a", "stereo"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  g_drivePath = root;
  ScanTitleSets();
  EXPECT_EQ(g_chapterEntryCount, 2);
  g_drivePath = "/nonexistent/folder";
  ScanTitleSets();
  EXPECT_EQ(g_chapterEntryCount, 0);
  g_drivePath.clear();
  FreeTitleSetRuns();
}

}  // namespace
}  // namespace tavik
