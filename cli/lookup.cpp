// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/lookup.h"

#include <cstdio>

#include "core/state.h"
#include "online/cover_art.h"
#include "online/disc_lookup.h"
#include "online/http_get.h"

namespace tavik::cli {

void LookUpChosenCd(bool quiet) {
  // Qt's network layer needs an application object on this thread.
  online::ScopedCoreApplication app;
  // The lookup works from drive-table entry 0's table of contents; a non-empty message in the
  // result stands for nothing found or a failed request.
  const online::DiscLookup found = online::LookUpToc(g_drives[0].toc);
  // Only an empty message lets the code go on to index releases[0] below.
  if (!found.result.message.empty()) {
    std::fprintf(stderr, "tavik-rip: %s\n", found.result.message.c_str());
    return;
  }
  const auto& releases = found.result.releases;
  // Only the first release fills the tags, with the lookup's first track number passed along.
  online::ApplyRelease(releases[0], found.firstTrack);
  if (!quiet) {
    std::printf("MusicBrainz: %s\n", online::DescribeRelease(releases[0]).c_str());
    for (size_t i = 1; i < releases.size(); ++i) {
      std::printf("  also filed under this disc (not used): %s\n", online::DescribeRelease(releases[i]).c_str());
    }
  }
  const online::CoverResult cover = online::FetchFrontCover(releases[0].mbid);
  // A failed cover fetch is reported on its own and leaves the applied tags in place.
  if (!cover.message.empty()) {
    std::fprintf(stderr, "tavik-rip: %s\n", cover.message.c_str());
  } else {
    online::ApplyCoverPath(cover.path);
    if (!quiet) std::printf("cover: %s\n", cover.path.c_str());
  }
  std::fflush(stdout);
}

}  // namespace tavik::cli
