// SPDX-License-Identifier: GPL-3.0-or-later
// A title set whose information file is damaged or missing is scanned from
// its backup, with a log line; an intact file is used as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/log.h"
#include "core/state.h"
#include "dvd/disc_files.h"
#include "dvd/ifo_builder.h"
#include "dvd/ifo_reader.h"
#include "dvd/title_set_ifo.h"

namespace tavik {
namespace {

// Results of one scan: chapter entries as (title, chapter, first sector), the sector runs of the
// first title set, and every log line written during the scan.
struct Scan {
  std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> chapters;  // title, chapter, sector
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  std::vector<std::string> log;
};

// The log sink points at s.log only while ScanTitleSets runs, and the earlier sink is put back
// after it. The chapter table and the runs list are copied before FreeTitleSetRuns, because the
// list is walked through its next pointers.
Scan ScanWith(MemoryDiscFiles& files) {
  Scan s;
  LogSink old = SetLogSink([&](const std::string& line) { s.log.push_back(line); });
  ScanTitleSets(files);
  SetLogSink(old);
  for (uint16_t i = 0; i < g_chapterEntryCount; ++i) {
    s.chapters.emplace_back(g_chapterEntries[i].title, g_chapterEntries[i].chapter, g_chapterEntries[i].firstSector);
  }
  for (const SectorRun* r = g_titleSetRuns[0]; r != nullptr; r = r->next) s.runs.emplace_back(r->firstSector, r->lastSector);
  FreeTitleSetRuns();
  return s;
}

// Matches a substring, so a test can check a reason without the rest of its line.
bool Mentions(const Scan& s, const std::string& text) {
  return std::any_of(s.log.begin(), s.log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// One program chain of three programs, each mapped to its own 100-sector cell starting at 100, 200
// and 300. This gives the reference scan its three chapters.
std::vector<uint8_t> GoodIfo() {
  test::IfoSpec spec;
  test::PgcSpec p;
  p.programs = 3;
  p.cells = 3;
  p.programMap = {1, 2, 3};
  p.cellFirstSectors = {100, 200, 300};
  spec.pgcs = {p};
  spec.cellAddresses = {{1, 100, 199}, {2, 200, 299}, {3, 300, 399}};
  return test::BuildVtsIfo(spec);
}

TEST(TitleSetBackup, EveryDamageOfTheIfoIsReadFromTheBackup) {
  const std::vector<uint8_t> good = GoodIfo();
  // The damages "one sector" and "tables zeroed" act on what lies past the first 2048 bytes, so
  // the file must be longer than that.
  ASSERT_GT(good.size(), 2048u);
  MemoryDiscFiles intact;
  intact.Add("VTS_01_0.IFO", good);
  intact.Add("VTS_01_0.BUP", good);
  const Scan reference = ScanWith(intact);
  ASSERT_EQ(reference.chapters.size(), 3u);
  EXPECT_FALSE(Mentions(reference, "backup VTS_01_0.BUP is used"));

  struct Damage {
    const char* name;
    // A nullopt result means the IFO is left out of the disc files entirely.
    std::function<std::optional<std::vector<uint8_t>>(std::vector<uint8_t>)> apply;  // nullopt: removed
    const char* reason;
  };
  const Damage damages[] = {
      {"zeroed", [](std::vector<uint8_t> b) { std::fill(b.begin(), b.end(), 0); return std::optional(b); },
       "does not name itself a title set"},
      {"empty", [](std::vector<uint8_t>) { return std::optional(std::vector<uint8_t>{}); }, "is shorter than its header"},
      {"100 bytes", [](std::vector<uint8_t> b) { b.resize(100); return std::optional(b); }, "is shorter than its header"},
      {"one sector", [](std::vector<uint8_t> b) { b.resize(2048); return std::optional(b); },
       "has tables that cannot be read"},
      {"tables zeroed",
       [](std::vector<uint8_t> b) {
         // The first sector, which holds the header, stays intact; only the tables after it are
         // cleared.
         std::fill(b.begin() + 2048, b.end(), 0);
         return std::optional(b);
       },
       "has an empty table of program chains"},
      {"removed", [](std::vector<uint8_t>) { return std::optional<std::vector<uint8_t>>(); }, "is missing"},
  };
  for (const Damage& d : damages) {
    MemoryDiscFiles files;
    // Only the IFO is damaged; the backup is always the good copy, so every scan must equal the
    // reference.
    if (auto bytes = d.apply(good)) files.Add("VTS_01_0.IFO", *bytes);
    files.Add("VTS_01_0.BUP", good);
    const Scan s = ScanWith(files);
    EXPECT_EQ(s.chapters, reference.chapters) << d.name;
    EXPECT_EQ(s.runs, reference.runs) << d.name;
    EXPECT_TRUE(Mentions(s, std::string("VTS_01_0.IFO ") + d.reason + "; its backup VTS_01_0.BUP is used"))
        << d.name << ": " << (s.log.empty() ? "" : s.log.back());
  }
}

// With both damaged the scan reads what it can, as before, and says so.
TEST(TitleSetBackup, BothDamagedIsLoggedAndFindsNothing) {
  // Both copies are cut to 100 bytes, below the header, so neither can be read.
  std::vector<uint8_t> cut = GoodIfo();
  cut.resize(100);
  MemoryDiscFiles files;
  files.Add("VTS_01_0.IFO", cut);
  files.Add("VTS_01_0.BUP", cut);
  const Scan s = ScanWith(files);
  EXPECT_TRUE(s.chapters.empty());
  EXPECT_TRUE(Mentions(s, "VTS_01_0.IFO is shorter than its header, and its backup VTS_01_0.BUP is shorter"));
}

}  // namespace
}  // namespace tavik
