// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/rip_record.h"

#include "platform/cd_access.h"

namespace tavik {

namespace {
// Control bit of an audio track recorded with pre-emphasis.
constexpr uint8_t kTocPreEmphasisBit = 0x01;
// Control bit of a track whose copying is permitted.
constexpr uint8_t kTocCopyPermittedBit = 0x02;
}  // namespace

// Opens the drive, copies its TOC into the record and closes the handle on every path after
// opening; any failure leaves tocRead false.
CdDiscRecord ReadDiscRecord(const std::string& drive) {
  CdDiscRecord disc;
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = cd.GetCDHandle(drive);
  if (handle == 0) return disc;
  CdToc toc{};
  disc.tocRead = cd.ReadTOC(handle, toc) == kCdOk;
  if (!disc.tocRead) {
    cd.CloseCDHandle(handle);
    return disc;
  }
  disc.firstTrack = TocFirstTrack(toc);
  disc.lastTrack = TocLastTrack(toc);
  const int count = disc.lastTrack - disc.firstTrack + 1;
  // Entries 0..count-1 are the tracks and entry count is the lead-out read below, so count must
  // leave room for it: first 1, last 12 gives count 12 with the lead-out at entry 12.
  if (disc.firstTrack < 1 || count < 1 || count > kCdTocMaxEntries - 1) {
    cd.CloseCDHandle(handle);
    disc.tocRead = false;
    return disc;
  }
  for (int i = 0; i < count; ++i) {
    const CdTocEntry e = TocEntryAt(toc, i);
    const bool audio = (e.adrControl & kTocDataTrackBit) == 0;
    // Pre-emphasis counts only for audio tracks.
    disc.tracks.push_back({disc.firstTrack + i, e.startSector, audio, audio && (e.adrControl & kTocPreEmphasisBit) != 0});
    disc.copyPermitted.push_back((e.adrControl & kTocCopyPermittedBit) != 0);
    // index0 and copyPermitted get one entry per track, keeping them parallel to tracks.
    disc.index0.push_back(cd.TrackIndex0(handle, disc.firstTrack + i));
    if (audio) {
      // Track numbers start at 1, so 0 means no audio track has been seen yet.
      if (disc.firstAudio == 0) disc.firstAudio = disc.firstTrack + i;
      disc.lastAudio = disc.firstTrack + i;
    }
  }
  cd.CloseCDHandle(handle);
  disc.leadOut = TocEntryAt(toc, count).startSector;
  disc.ids = ComputeDiscIds(disc.tracks, disc.leadOut);
  return disc;
}

const TocTrack* TocTrackOf(const CdDiscRecord& disc, int track) {
  for (const TocTrack& t : disc.tracks) {
    if (t.number == track) return &t;
  }
  return nullptr;
}

int64_t Index0Of(const CdDiscRecord& disc, int track) {
  // Both sizes bound the loop, so vectors of unequal length are never read past their end.
  for (size_t i = 0; i < disc.tracks.size() && i < disc.index0.size(); ++i) {
    if (disc.tracks[i].number == track) return disc.index0[i];
  }
  return -1;
}

bool CopyPermittedOf(const CdDiscRecord& disc, int track) {
  for (size_t i = 0; i < disc.tracks.size() && i < disc.copyPermitted.size(); ++i) {
    if (disc.tracks[i].number == track) return disc.copyPermitted[i];
  }
  return false;
}

TrackPlace PlaceOf(const CdDiscRecord& disc, int track) {
  return {track == disc.firstAudio, track == disc.lastAudio};
}

void AddLostRun(std::vector<LostRun>& runs, uint32_t first, uint32_t count) {
  if (count == 0) return;
  // Joins only a run that starts exactly where the last ends: {100,5} plus first 105, count 3
  // gives {100,8}; first 110 starts a new run.
  if (!runs.empty() && runs.back().first + runs.back().count == first) {
    runs.back().count += count;
    return;
  }
  runs.push_back({first, count});
}

}  // namespace tavik
