// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/disc_id.h"

#include <discid/discid.h>

#include <memory>

namespace tavik::online {
namespace {

// The two-second gap before track 1 (75 sectors a second), which disc ids add to every offset.
constexpr int kLeadInSectors = 150;
constexpr int kSessionGapSectors = 11400;
// The track number a CD table gives its lead-out entry.
constexpr uint8_t kLeadOutTrack = 0xAA;

// Bit 2 of the control field marks a data track.
bool IsData(const CdTocEntry& e) { return (e.adrControl & 0x04) != 0; }

}  // namespace

DiscTocSummary SummariseToc(const CdToc& toc) {
  DiscTocSummary s;
  const int first = TocFirstTrack(toc);
  const int last = TocLastTrack(toc);
  if (first < 1 || last < first || last > 99) return s;
  const int count = last - first + 1;
  // The lead-out sits at index count, just after the last track, so count + 1 entries must fit.
  if (count + 1 > kCdTocMaxEntries) return s;
  const CdTocEntry leadOut = TocEntryAt(toc, count);
  // A table whose lead-out entry is missing is not trusted.
  if (leadOut.track != kLeadOutTrack) return s;

  int firstAudio = 0;
  int lastAudio = 0;
  for (int i = 0; i < count; ++i) {
    const CdTocEntry e = TocEntryAt(toc, i);
    // Track numbers must run first, first + 1, and so on, without a gap.
    if (e.track != first + i) return s;
    if (IsData(e)) {
      if (lastAudio != 0) break;  // the data session after the audio
      continue;
    }
    if (firstAudio == 0) firstAudio = e.track;
    lastAudio = e.track;
  }
  if (lastAudio == 0) return s;

  long end;
  // Example: audio tracks 1–10 and data track 11 starting at 200000 give end = 200000 − 11400 =
  // 188600, so offsets[0] becomes 188750.
  if (lastAudio < last) {
    const CdTocEntry data = TocEntryAt(toc, lastAudio - first + 1);
    end = static_cast<long>(data.startSector) - kSessionGapSectors;
  } else {
    end = static_cast<long>(leadOut.startSector);
  }
  long previous = -1;
  for (int t = firstAudio; t <= lastAudio; ++t) {
    const long start = TocEntryAt(toc, t - first).startSector;
    // Starts must strictly increase and leave room to add the lead-in without overflowing int; on
    // failure lastTrack is still 0, which callers read as no audio.
    if (start <= previous || start > 0x7fffffffL - kLeadInSectors) return s;
    previous = start;
    s.offsets[t] = static_cast<int>(start + kLeadInSectors);
  }
  if (end <= previous || end > 0x7fffffffL - kLeadInSectors) {
    // Reset entirely because the track offsets were already filled in.
    s = DiscTocSummary{};
    return s;
  }
  s.offsets[0] = static_cast<int>(end + kLeadInSectors);
  s.firstTrack = firstAudio;
  s.lastTrack = lastAudio;
  return s;
}

std::string DiscIdOfToc(const CdToc& toc) {
  DiscTocSummary s = SummariseToc(toc);
  if (s.lastTrack == 0) return {};
  // The deleter frees the libdiscid handle on every return path.
  std::unique_ptr<DiscId, void (*)(DiscId*)> disc(discid_new(), discid_free);
  if (!disc) return {};
  // discid_put wants offsets[0] = lead-out and offsets[first..last].
  if (!discid_put(disc.get(), s.firstTrack, s.lastTrack, s.offsets)) return {};
  const char* id = discid_get_id(disc.get());
  return id ? std::string(id) : std::string();
}

}  // namespace tavik::online
