// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/disc_lookup.h"

#include "core/state.h"
#include "online/disc_id.h"

namespace tavik::online {

// Summarises the table for its first audio track and audio count, while DiscIdOfToc computes the
// id from the same table; an empty id still goes to LookUpDisc, which answers it with its no-id
// message.
DiscLookup LookUpToc(const CdToc& toc, const LookupOptions& options) {
  DiscLookup out;
  const DiscTocSummary summary = SummariseToc(toc);
  out.discId = DiscIdOfToc(toc);
  out.firstTrack = summary.firstTrack;
  // Example: audio tracks 2 to 12 give 11, the count a medium must have to match when no medium
  // lists the disc id.
  const int audioTracks = summary.lastTrack == 0 ? 0 : summary.lastTrack - summary.firstTrack + 1;
  out.result = LookUpDisc(out.discId, audioTracks, options);
  return out;
}

void ApplyRelease(const Release& release, int firstTrack) {
  // Release-wide fields go into every item first, so an item whose track names no artist keeps the
  // release artist.
  for (ItemTags& tags : g_itemTags) {
    if (!release.title.empty()) tags.album = release.title;
    if (!release.artist.empty()) {
      tags.albumArtist = release.artist;
      tags.artist = release.artist;
    }
    if (!release.year.empty()) tags.year = release.year;
  }
  // Below 1 means the table had no audio track, so no track can be placed on an item.
  if (firstTrack < 1) return;
  for (const ReleaseTrack& track : release.tracks) {
    // Example: firstTrack 2 and position 1 give item 2, stored at g_itemTags[1]; items outside
    // 1..kMaxItems are skipped.
    const int item = firstTrack + track.position - 1;
    if (track.position < 1 || item < 1 || item > kMaxItems) continue;
    ItemTags& tags = g_itemTags[static_cast<size_t>(item - 1)];
    if (!track.title.empty()) tags.title = track.title;
    if (!track.artist.empty()) tags.artist = track.artist;
  }
}

void ApplyCoverPath(const std::string& coverPath) {
  if (coverPath.empty()) return;
  for (ItemTags& tags : g_itemTags) tags.coverPath = coverPath;
}

std::string DescribeRelease(const Release& r) {
  std::string line = r.title.empty() ? "(no title)" : r.title;
  if (!r.artist.empty()) line += " \u2014 " + r.artist;
  std::string details;
  // Details appear in this fixed order, empty ones left out, with commas between them.
  for (const std::string* part : {&r.country, &r.date, &r.label, &r.format}) {
    if (part->empty()) continue;
    if (!details.empty()) details += ", ";
    details += *part;
  }
  if (!details.empty()) line += " (" + details + ")";
  return line;
}

}  // namespace tavik::online
