// SPDX-License-Identifier: GPL-3.0-or-later
// The front cover of a release from the Cover Art Archive, kept in the
// user's cache folder so a disc chosen again needs no second download.
#pragma once

#include <string>

namespace tavik::online {

struct CoverResult {
  std::string path;     // the picture on disk; empty when there is none
  std::string message;  // empty on success; else one sentence for the user
};

// $XDG_CACHE_HOME/tavik/covers, or ~/.cache/tavik/covers (not created here).
std::string CoverCacheFolder();

// "jpg" for JPEG, "png" for PNG (told by their first bytes), else empty.
std::string PictureKind(const std::string& bytes);

// Fetches <base>/release/<mbid>/front-500 (base from TAVIK_COVERART_URL or
// https://coverartarchive.org; redirects followed), keeps it as
// <cache>/<mbid>.jpg or .png when it is a JPEG or PNG of at most 8 MiB, and
// returns its path. A picture cached before is used without a request. A
// release id that is not 36 hex digits and dashes is refused (it names a
// file). Needs a QCoreApplication; blocks the calling thread.
CoverResult FetchFrontCover(const std::string& mbid, int timeoutMs = 15000);

}  // namespace tavik::online
