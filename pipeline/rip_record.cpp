// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/rip_record.h"

#include "platform/cd_access.h"

namespace tavik {

namespace {
// Control bit of an audio track recorded with pre-emphasis.
constexpr uint8_t kTocPreEmphasisBit = 0x01;
}  // namespace

CdDiscRecord ReadDiscRecord(const std::string& drive) {
  CdDiscRecord disc;
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = cd.GetCDHandle(drive);
  if (handle == 0) return disc;
  CdToc toc{};
  disc.tocRead = cd.ReadTOC(handle, toc) == kCdOk;
  cd.CloseCDHandle(handle);
  if (!disc.tocRead) return disc;
  disc.firstTrack = TocFirstTrack(toc);
  disc.lastTrack = TocLastTrack(toc);
  const int count = disc.lastTrack - disc.firstTrack + 1;
  if (disc.firstTrack < 1 || count < 1 || count > kCdTocMaxEntries - 1) {
    disc.tocRead = false;
    return disc;
  }
  for (int i = 0; i < count; ++i) {
    const CdTocEntry e = TocEntryAt(toc, i);
    const bool audio = (e.adrControl & kTocDataTrackBit) == 0;
    disc.tracks.push_back({disc.firstTrack + i, e.startSector, audio, audio && (e.adrControl & kTocPreEmphasisBit) != 0});
    if (audio) {
      if (disc.firstAudio == 0) disc.firstAudio = disc.firstTrack + i;
      disc.lastAudio = disc.firstTrack + i;
    }
  }
  disc.leadOut = TocEntryAt(toc, count).startSector;
  disc.ids = ComputeDiscIds(disc.tracks, disc.leadOut);
  return disc;
}

TrackPlace PlaceOf(const CdDiscRecord& disc, int track) {
  return {track == disc.firstAudio, track == disc.lastAudio};
}

void AddLostRun(std::vector<LostRun>& runs, uint32_t first, uint32_t count) {
  if (count == 0) return;
  if (!runs.empty() && runs.back().first + runs.back().count == first) {
    runs.back().count += count;
    return;
  }
  runs.push_back({first, count});
}

}  // namespace tavik
