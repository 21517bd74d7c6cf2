// SPDX-License-Identifier: GPL-3.0-or-later
// The input: one byte of switches, then a title set's information file.
// Its audio attribute table is also read on its own. The file is offered
// as title set 1 to the chapter and run scan and to the title listing;
// switch 1 offers it as title set 2 too (the second scan reads it with the
// title counter already advanced); switch 2 offers the same bytes as
// VIDEO_TS.IFO too, so its title search table (sector at 0xC4) and the
// title sets' part-of-title tables (sector at 0xC8) are read as a player
// numbers titles. One scan and one listing per input keep the runs fast.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/log.h"
#include "dvd/audio_streams.h"
#include "dvd/disc_files.h"
#include "dvd/disc_titles.h"
#include "dvd/ifo_reader.h"
#include "dvd/player_titles.h"
#include "dvd/text_data.h"

// Keeps the walks below from being optimised away.
uint64_t g_fuzzIfoSink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  ++data;
  --size;
  MemoryDiscFiles files;
  const std::vector<uint8_t> bytes(data, data + size);
  files.Add(TitleSetIfoName(1), bytes);
  if (switches & 1) files.Add(TitleSetIfoName(2), bytes);
  if (switches & 2) files.Add(kVideoManagerIfoName, bytes);
  SetLogSink([](const std::string&) {});  // the scan logs what it leaves out
  uint64_t sum = 0;
  ScanTitleSets(files);
  // Walk what was built, so a bad link would show; the look-up (a linear
  // search) is tried on the first entries and the last only.
  for (size_t i = 0; i < g_chapterEntryCount; ++i) {
    sum += g_chapterEntries[i].firstSector + g_chapterEntries[i].pgc + g_chapterEntries[i].program;
    if (i >= 8 && i + 1 != g_chapterEntryCount) continue;
    if (FindChapterEntry(g_chapterEntries[i].title, g_chapterEntries[i].chapter) == nullptr) __builtin_trap();
    // The run a job reads the chapter from (none when the scan dropped it).
    if (const SectorRun* run = FindSectorRun(g_chapterEntries[i].titleSet, g_chapterEntries[i].firstSector)) {
      sum += run->lastSector;
    }
  }
  for (const SectorRun* head : g_titleSetRuns) {
    for (const SectorRun* r = head; r != nullptr; r = r->next) sum += r->lastSector - r->firstSector;
  }
  const auto titles = ListDvdTitles(files);
  for (const auto& t : titles) {
    sum += t.chapters.size() + t.audio.size();
    for (const auto& c : t.chapters) sum += c.pgc + c.program + c.entryCell;
  }
  // The listing's lines for the streams of the first title (the same table
  // serves every title of a set).
  if (!titles.empty()) {
    for (const DvdAudioStream& a : titles.front().audio) sum += DescribeDvdAudioStream(a).size();
  }
  FreeTitleSetRuns();
  // The title set's audio table read straight from the bytes.
  for (const DvdAudioStream& a : ReadTitleSetAudioStreams(data, size)) {
    sum += a.substreamId + a.channels + a.bitsPerSample + a.sampleRate + a.language.size();
    if (a.channels < 1 || a.channels > 8) __builtin_trap();
  }
  // The text table, read straight from the bytes and where VIDEO_TS.IFO points.
  for (const DvdTextData& text : {DecodeDvdTextTable(data, size), ReadDvdTextData(files)}) {
    for (const DvdTextLanguage& l : text.languages) {
      for (const DvdTextString& t : l.strings) sum += t.type + t.text.size();
    }
  }
  SetLogSink({});
  g_fuzzIfoSink += sum;
  return 0;
}
