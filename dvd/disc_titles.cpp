// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/disc_titles.h"
#include "dvd/title_set_ifo.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "dvd/ifo_bytes.h"
#include "dvd/player_titles.h"

namespace tavik {

namespace {

// Title-set header (VTSI_MAT) fields.
constexpr uint64_t kAudioCountField = kTitleSetAudioCountField;
constexpr uint64_t kAudioAttributes = kTitleSetAudioAttributes;
constexpr unsigned kMaxAudioStreams = kMaxDvdAudioStreams;

int BcdDigitPair(uint8_t b) {
  const int hi = b >> 4;
  const int lo = b & 0x0F;
  if (hi > 9 || lo > 9) return -1;
  return hi * 10 + lo;
}

std::vector<DvdAudioStream> AudioStreamsOf(const IfoTable& header, const IfoTable& pgci, uint64_t pgc) {
  std::vector<DvdAudioStream> streams;
  uint16_t count = 0;
  if (!header.Be16(kAudioCountField, &count)) return streams;
  if (count > kMaxAudioStreams) count = kMaxAudioStreams;
  streams.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t at = kAudioAttributes + 8 * uint64_t{i};
    if (!header.Has(at, 8)) break;
    unsigned number = i;
    uint16_t control = 0;
    if (pgci.Be16(pgc + kPgcAudioControl + 2 * uint64_t{i}, &control)) {
      if ((control & 0x8000) == 0) continue;  // not available in this title
      number = (control >> 8) & 0x07;
    }
    DvdAudioStream s = DecodeDvdAudioAttributes(&header.bytes[at], number);
    s.index = static_cast<uint8_t>(i);
    streams.push_back(std::move(s));
  }
  return streams;
}

// Playback time of a cell in seconds; angle cells after the first of their
// block count nothing (only one angle plays).
bool CellSeconds(const IfoTable& t, uint64_t cell, double* seconds) {
  const uint8_t category = t.bytes[cell];
  const unsigned blockMode = category >> 6;
  const unsigned blockType = (category >> 4) & 0x03;
  if (blockType == 1 && blockMode >= 2) {
    *seconds = 0;
    return true;
  }
  return DvdTimeToSeconds(&t.bytes[cell + 4], seconds);
}

}  // namespace

bool DvdTimeToSeconds(const uint8_t bcd[4], double* seconds) {
  const int hours = BcdDigitPair(bcd[0]);
  const int minutes = BcdDigitPair(bcd[1]);
  const int secs = BcdDigitPair(bcd[2]);
  const int frames = BcdDigitPair(bcd[3] & 0x3F);
  const unsigned rate = bcd[3] >> 6;
  if (hours < 0 || minutes < 0 || secs < 0 || frames < 0) return false;
  double fps = 0;
  if (rate == 1) {
    fps = 25.0;
  } else if (rate == 3) {
    fps = 29.97;
  } else if (frames != 0) {
    return false;  // frames without a known rate
  }
  *seconds = hours * 3600.0 + minutes * 60.0 + secs + (fps > 0 ? frames / fps : 0.0);
  return true;
}

namespace {

// Running sums of the cell times of one chain: sums[c] is the time of its
// cells 1..c. False when a cell's time cannot be read.
bool CellStarts(const IfoTable& pgci, const PgcLayout& l, std::vector<double>* sums) {
  sums->assign(l.cells + 1, 0.0);
  bool known = true;
  for (unsigned c = 0; c < l.cells; ++c) {
    double s = 0;
    if (!CellSeconds(pgci, l.cellTable + kCellPlaybackSize * c, &s)) known = false;
    (*sums)[c + 1] = (*sums)[c] + s;
  }
  return known;
}

// The running sums of one title set's cell tables, each table summed once.
// Chains may share a cell table; a damaged or hostile IFO can point
// thousands of search entries at the same chain, and summing its cells anew
// for each would make listing such a disc cost chains x cells.
class CellSumCache {
 public:
  struct Sums {
    bool known = false;
    std::vector<double> sums;
  };
  explicit CellSumCache(const IfoTable& pgci) : pgci_(pgci) {}
  const Sums& Get(const PgcLayout& l) {
    auto [it, added] = sums_.try_emplace({l.cellTable, l.cells});
    if (added) it->second.known = CellStarts(pgci_, l, &it->second.sums);
    return it->second;
  }

 private:
  const IfoTable& pgci_;
  std::map<std::pair<uint64_t, unsigned>, Sums> sums_;
};

// A chain's playback time: its own field, else the sum of its cells.
bool ChainSeconds(const IfoTable& pgci, const PgcLayout& l, CellSumCache& cache, double* seconds) {
  if (DvdTimeToSeconds(&pgci.bytes[l.pgc + kPgcPlaybackTime], seconds)) return true;
  const CellSumCache::Sums& s = cache.Get(l);
  if (!s.known) return false;
  *seconds = s.sums[l.cells];
  return true;
}

// One PGC listed as a title of its own (numbering by PGC).
DvdTitleInfo PgcTitle(const IfoTable& header, const IfoTable& pgci, const PgcLayout& l, CellSumCache& cache) {
  DvdTitleInfo title;
  title.audio = AudioStreamsOf(header, pgci, l.pgc);
  const CellSumCache::Sums& sums = cache.Get(l);
  const std::vector<double>& cellStart = sums.sums;
  const bool cellTimesKnown = sums.known;
  // Programs whose entry cells do not rise stop the list, as in the scan.
  unsigned previousEntry = 0;
  for (unsigned p = 0; p < l.programs; ++p) {
    const unsigned entry = pgci.bytes[l.programMap + p];
    if (entry <= previousEntry || entry > l.cells) break;
    previousEntry = entry;
    DvdChapterInfo ch;
    ch.chapter = static_cast<uint16_t>(p + 1);
    ch.program = ch.chapter;
    ch.entryCell = static_cast<uint8_t>(entry);
    pgci.Be32(l.cellTable + kCellPlaybackSize * (entry - 1) + kCellFirstVobuSector, &ch.firstSector);
    title.chapters.push_back(ch);
  }
  for (size_t k = 0; k < title.chapters.size(); ++k) {
    DvdChapterInfo& ch = title.chapters[k];
    const unsigned endCell = k + 1 < title.chapters.size() ? title.chapters[k + 1].entryCell - 1u : l.cells;
    ch.timeKnown = cellTimesKnown;
    if (cellTimesKnown) {
      ch.startSeconds = cellStart[ch.entryCell - 1];
      ch.lengthSeconds = cellStart[endCell] - cellStart[ch.entryCell - 1];
    }
  }
  double total = 0;
  if (DvdTimeToSeconds(&pgci.bytes[l.pgc + kPgcPlaybackTime], &total)) {
    title.timeKnown = true;
    title.lengthSeconds = total;
  } else if (cellTimesKnown) {
    title.timeKnown = true;
    title.lengthSeconds = cellStart[l.cells];
  }
  return title;
}

// A title as a player numbers it: its chapters are the programs its
// part-of-title list names, possibly in several PGCs. A chapter's start is
// counted from the title's start (the lengths of the chapters before it).
DvdTitleInfo PlayerTitle(const IfoTable& header, const IfoTable& pgci, const TitleSearchEntry& entry,
                         const std::vector<PartOfTitle>& parts, CellSumCache& cache) {
  DvdTitleInfo title;
  title.titleInSet = entry.titleInSet;
  const size_t count = entry.chapters == 0 ? parts.size() : std::min<size_t>(parts.size(), entry.chapters);
  std::vector<uint16_t> chains;  // the PGCs the title runs through, in order met
  double start = 0;
  bool timesKnown = true;
  const std::vector<double>* sums = nullptr;
  uint16_t sumsPgc = 0;  // the chain `sums` belongs to; 0 = none yet
  bool sumsKnown = false;
  for (size_t c = 0; c < count; ++c) {
    ProgramStart s;
    if (!FindProgramStart(pgci, parts[c].pgc, parts[c].program, &s)) continue;
    if (std::find(chains.begin(), chains.end(), parts[c].pgc) == chains.end()) {
      chains.push_back(parts[c].pgc);
      if (chains.size() == 1) {
        title.pgc = parts[c].pgc;
        title.audio = AudioStreamsOf(header, pgci, s.layout.pgc);
      }
    }
    DvdChapterInfo ch;
    ch.chapter = static_cast<uint16_t>(c + 1);
    ch.pgc = parts[c].pgc;
    ch.program = parts[c].program;
    ch.entryCell = static_cast<uint8_t>(s.entryCell);
    ch.firstSector = s.firstSector;
    // The cell times of a chain are summed once, however many chapters it holds.
    if (parts[c].pgc != sumsPgc) {
      sumsPgc = parts[c].pgc;
      const CellSumCache::Sums& found = cache.Get(s.layout);
      sums = &found.sums;
      sumsKnown = found.known;
    }
    if (timesKnown && sumsKnown) {
      ch.timeKnown = true;
      ch.startSeconds = start;
      ch.lengthSeconds = (*sums)[s.endCell] - (*sums)[s.entryCell - 1];
      start += ch.lengthSeconds;
    } else {
      timesKnown = false;  // the starts of all later chapters are unknown too
    }
    title.chapters.push_back(ch);
  }
  // The title plays each of its chains once.
  double total = 0;
  bool totalKnown = !chains.empty();
  for (uint16_t pgc : chains) {
    PgcLayout l;
    double seconds = 0;
    if (FindPgc(pgci, pgc - 1u, &l) != PgcLookup::kFound || !ChainSeconds(pgci, l, cache, &seconds)) {
      totalKnown = false;
      break;
    }
    total += seconds;
  }
  title.timeKnown = totalKnown;
  if (totalKnown) title.lengthSeconds = total;
  return title;
}

}  // namespace

std::vector<DvdTitleInfo> ListDvdTitles(DiscFiles& files) {
  std::vector<TitleSearchEntry> search;
  const bool playerNumbers = ReadTitleSearchTable(files, &search);
  std::vector<std::optional<DvdTitleInfo>> byTitle(search.size());
  std::vector<DvdTitleInfo> titles;
  uint8_t counter = 1;
  for (unsigned n = 1; n <= kMaxTitleSets; ++n) {
    auto ifo = OpenTitleSetIfo(files, n);
    if (!ifo || ifo->header.valid == 0) break;
    std::unique_ptr<DiscFile>& file = ifo->file;
    const IfoTable& header = ifo->header;
    uint32_t pgciSector = 0;
    IfoTable pgci;
    if (!header.Be32(kPgciSectorField, &pgciSector) || !ReadIfoTable(*file, pgciSector, &pgci)) continue;
    CellSumCache cellSums(pgci);
    if (playerNumbers) {
      const auto parts = ReadPartOfTitleTable(*file, header);
      for (size_t t = 0; t < search.size(); ++t) {
        const TitleSearchEntry& e = search[t];
        if (e.titleSet != n || e.titleInSet == 0 || e.titleInSet > parts.size()) continue;
        byTitle[t] = PlayerTitle(header, pgci, e, parts[e.titleInSet - 1], cellSums);
        byTitle[t]->title = static_cast<uint16_t>(t + 1);
        byTitle[t]->titleSet = static_cast<uint16_t>(n);
      }
      continue;
    }
    uint16_t pgcCount = 0;
    pgci.Be16(0, &pgcCount);
    for (uint32_t i = 0; i < pgcCount; ++i) {
      PgcLayout l;
      const PgcLookup found = FindPgc(pgci, i, &l);
      if (found == PgcLookup::kEnd) break;
      if (found == PgcLookup::kSkip) continue;
      DvdTitleInfo title = PgcTitle(header, pgci, l, cellSums);
      title.title = counter++;
      title.titleSet = static_cast<uint16_t>(n);
      title.pgc = static_cast<uint16_t>(i + 1);
      for (DvdChapterInfo& ch : title.chapters) ch.pgc = title.pgc;
      titles.push_back(std::move(title));
    }
  }
  for (auto& t : byTitle) {
    if (t) titles.push_back(std::move(*t));
  }
  return titles;
}

const DvdChapterInfo* FindDvdChapter(const DvdTitleInfo& title, uint16_t chapter) {
  for (const DvdChapterInfo& c : title.chapters) {
    if (c.chapter == chapter) return &c;
  }
  return nullptr;
}

}  // namespace tavik
