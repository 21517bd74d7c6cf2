// SPDX-License-Identifier: GPL-3.0-or-later
// What the front ends do with an online lookup of the chosen CD: the id and
// lookup of its table of contents, a release put into the item tags, and the
// line that describes a release in a list.
#pragma once

#include <string>

#include "online/musicbrainz.h"
#include "platform/cd_access.h"

namespace tavik::online {

struct DiscLookup {
  std::string discId;   // empty when the table has no audio
  int firstTrack = 0;   // the first audio track: item of a medium's position 1
  LookupResult result;
};

// Computes the disc id of `toc` and asks the service (blocking; see
// LookUpDisc). The track count matched against the media is the number of
// audio tracks.
DiscLookup LookUpToc(const CdToc& toc, const LookupOptions& options = {});

// Puts what `release` holds into g_itemTags; what it lacks stays as it was:
// album, album artist and year in every item; title and artist of the item
// of each track (item = firstTrack + position - 1); a track without its own
// artist gets the release's. A non-empty `coverPath` goes into every item.
void ApplyRelease(const Release& release, int firstTrack);
void ApplyCoverPath(const std::string& coverPath);

// "Title — Artist (GB, 1999-05-01, Label, CD)", the parts that are known.
std::string DescribeRelease(const Release& release);

}  // namespace tavik::online
