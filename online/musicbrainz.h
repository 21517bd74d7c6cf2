// SPDX-License-Identifier: GPL-3.0-or-later
// The disc lookup in the MusicBrainz web service: the releases filed under a
// disc id, with title, artist credit, date, country, label, format, and the
// titles and artists of the tracks of the medium that matches the disc.
// Every request carries the user agent the service asks for and waits until
// a second has passed since the previous one (for the whole process).
#pragma once

#include <string>
#include <vector>

namespace tavik::online {

struct ReleaseTrack {
  int position = 0;    // 1-based place on the medium
  std::string title;   // empty when the reply has none
  std::string artist;  // the track's artist credit, joined; empty = none given
};

struct Release {
  std::string mbid;     // the release's id (36 characters, lower-case hex and dashes)
  std::string title;
  std::string artist;   // the release's artist credit with its join phrases
  std::string date;     // as given: "1999", "1999-05", "1999-05-01" or empty
  std::string year;     // the first four digits of the date, or empty
  std::string country;
  std::string label;    // the labels' names, ", " between them
  std::string format;   // the medium's format ("CD", "Enhanced CD"); "CD 2/3" on a set
  std::vector<ReleaseTrack> tracks;  // of the matching medium; empty when none matched
};

// Reads a reply of /ws/2/discid/<id>?fmt=json. The medium of a release is the
// one whose disc ids hold `discId`, else the first whose track count is
// `trackCount`. Anything missing or of the wrong type is left empty; a reply
// that is not a JSON object, or has no list of releases, gives none. Never
// throws; texts are UTF-8 without control characters.
std::vector<Release> ParseDiscIdReply(const std::string& body, const std::string& discId,
                                      int trackCount);

struct LookupOptions {
  int timeoutMs = 15000;
};

struct LookupResult {
  std::vector<Release> releases;
  // Empty when at least one release was found; otherwise one sentence for
  // the user ("MusicBrainz knows no release of this disc", "MusicBrainz
  // cannot be reached: ...", "MusicBrainz sent a reply that cannot be read").
  std::string message;
};

// Asks <base>/ws/2/discid/<discId>?inc=artist-credits+recordings+labels+
// release-groups&fmt=json, base from TAVIK_MUSICBRAINZ_URL or
// https://musicbrainz.org. Needs a QCoreApplication; blocks the calling
// thread (never call it on the GUI thread).
LookupResult LookUpDisc(const std::string& discId, int trackCount,
                        const LookupOptions& options = {});

// "Tavik/<version> ( <maker address> )", as sent with every request.
std::string OnlineUserAgent();

// The shortest time between two requests to the service, in milliseconds
// (1000). Tests of the spacing read it; nothing sets it.
int MusicBrainzRequestSpacingMs();

}  // namespace tavik::online
