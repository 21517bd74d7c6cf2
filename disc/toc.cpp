// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/toc.h"

#include <algorithm>

#include "core/log.h"
#include "core/state.h"
#include "platform/cd_access.h"

namespace tavik {

namespace {
// The drive parameter set before every table-of-contents read; the layer
// accepts it and changes nothing.
constexpr int kTocReadParameter = 36;

// Between the lead-out of one session and the first track of the next lie
// the lead-out (6,750 sectors), the next lead-in (4,500) and the first
// track's pregap (150). The table counts them to the track before, but they
// hold no audio and a drive cannot read them.
constexpr uint32_t kSessionGapSectors = 11400;
}  // namespace

bool ReadCdToc(WParam driveIndex) {
  if (driveIndex >= g_drives.size()) return false;
  DriveEntry& drive = g_drives[driveIndex];
  static_assert(sizeof(drive.toc) == kCdTocBytes);
  CdToc& toc = drive.toc;

  CdAccess& cd = CurrentCdAccess();
  toc.fill(0);
  bool read = false;
  uint32_t lastSession = 0;
  const CdHandle handle = cd.GetCDHandle(drive.path);
  if (handle != 0) {
    cd.ModifyCDParms(handle, kTocReadParameter, 0);
    read = cd.ReadTOC(handle, toc) == kCdOk;
    if (read) lastSession = cd.LastSessionStart(handle);
    cd.CloseCDHandle(handle);
  }
  if (!read) {
    toc.fill(0);
    LogLine("cannot read the table of contents of %s", drive.path.c_str());
  }

  const int first = TocFirstTrack(toc);
  const int last = TocLastTrack(toc);
  g_trackCount = static_cast<uint8_t>(last);
  if (last > kMaxItems) LogLine("the disc has %d tracks; Tavik rips at most %d at a time", last, kMaxItems);
  g_itemFormat.fill(kFormatNone);
  g_trackSpans.fill(TrackSpan{});
  for (int t = std::max(first, 1); t <= std::min(last, kMaxItems); ++t) {
    const CdTocEntry entry = TocEntryAt(toc, t - first);
    const CdTocEntry next = TocEntryAt(toc, t - first + 1);
    g_itemFormat[static_cast<size_t>(t - 1)] = (entry.adrControl & kTocDataTrackBit) ? kFormatNone : kFormatMp3;
    TrackSpan& span = g_trackSpans[static_cast<size_t>(t)];
    span.startLba = entry.startSector;
    // A table whose next start lies before this one gives an empty track.
    span.lengthSectors = next.startSector >= entry.startSector ? next.startSector - entry.startSector : 0;
    // The last audio track of the first session of an enhanced CD (the data
    // track opens a later session) ends at that session's lead-out.
    const bool dataFollows = t < last && (next.adrControl & kTocDataTrackBit) != 0;
    if (lastSession != 0 && dataFollows && (entry.adrControl & kTocDataTrackBit) == 0 &&
        entry.startSector < lastSession && next.startSector >= lastSession &&
        span.lengthSectors > kSessionGapSectors) {
      span.lengthSectors -= kSessionGapSectors;
      LogLine("track %d ends at the lead-out of its session, %u sectors before the next track", t,
              kSessionGapSectors);
    }
  }
  return read;
}

int ListedTrackRows() { return std::min<int>(g_trackCount, kMaxItems); }

}  // namespace tavik
