// The input is a title set's information file. It is offered as title sets 1
// and 2 (the second scan reads it with the title counter already advanced)
// to the chapter and run scan and to the title listing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvd/disc_files.h"
#include "dvd/disc_titles.h"
#include "dvd/ifo_reader.h"

// Keeps the walks below from being optimised away.
uint64_t g_fuzzIfoSink = 0;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  MemoryDiscFiles files;
  const std::vector<uint8_t> bytes(data, data + size);
  files.Add(TitleSetIfoName(1), bytes);
  files.Add(TitleSetIfoName(2), bytes);
  ScanTitleSets(files);
  // Walk what was built, so a bad link would show.
  uint64_t sum = 0;
  for (size_t i = 0; i < g_chapterEntryCount; ++i) sum += g_chapterEntries[i].firstSector;
  for (const SectorRun* head : g_titleSetRuns) {
    for (const SectorRun* r = head; r != nullptr; r = r->next) sum += r->lastSector - r->firstSector;
  }
  const auto titles = ListDvdTitles(files);
  for (const auto& t : titles) sum += t.chapters.size() + t.audio.size();
  FreeTitleSetRuns();
  g_fuzzIfoSink += sum;
  return 0;
}
