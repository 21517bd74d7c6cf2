// SPDX-License-Identifier: GPL-3.0-or-later
// Replies of the disc database through the reply parser and the line that
// describes a release. Whatever comes in, every release out has texts
// without control characters, a year of four digits or none, a release id
// of 36 characters or none, and track positions 1..99.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/disc_lookup.h"
#include "online/musicbrainz.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckText(const std::string& s) {
  Check(s.size() <= 4096);
  for (unsigned char c : s) Check(c >= 0x20 && c != 0x7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik::online;
  if (size < 1) return 0;
  // The first byte picks the track count the media are matched against.
  const int trackCount = data[0] % 100;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto releases = ParseDiscIdReply(body, "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", trackCount);
  Check(releases.size() <= 100);
  for (const Release& r : releases) {
    for (const std::string* s : {&r.title, &r.artist, &r.date, &r.country, &r.label, &r.format}) CheckText(*s);
    Check(r.mbid.empty() || r.mbid.size() == 36);
    Check(r.year.empty() || r.year.size() == 4);
    Check(r.tracks.size() <= 99);
    for (const ReleaseTrack& t : r.tracks) {
      Check(t.position >= 1 && t.position <= 99);
      CheckText(t.title);
      CheckText(t.artist);
    }
    CheckText(DescribeRelease(r));
  }
  return 0;
}
