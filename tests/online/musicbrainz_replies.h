// SPDX-License-Identifier: GPL-3.0-or-later
// Replies of the disc database written for the tests, in the shape its web
// service answers a disc id lookup with artist credits, recordings and labels.
#pragma once

#include <string>

namespace tavik::test {

// Disc id of the six-track example table (first track at sector 0, lead-out
// at 95312) that the lookup tests use.
inline const std::string kSixTrackDiscId = "49HHV7Eb8UKF3aQiNmu1GR8vKTY-";
inline const std::string kReleaseA = "0f0e0d0c-0b0a-4909-8807-060504030201";
inline const std::string kReleaseB = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

// One release: credit of two artists with a join phrase, a two-disc set
// whose second medium holds our disc, a track with its own artist, a track
// whose title is only in its recording.
inline std::string OneReleaseReply() {
  return R"({"id":"49HHV7Eb8UKF3aQiNmu1GR8vKTY-","sectors":95462,"offset-count":6,
  "releases":[{"id":")" + kReleaseA + R"(","title":"Glass Harbour","date":"1998-04-12","country":"GB",
   "artist-credit":[{"name":"Mira Okon","joinphrase":" & ","artist":{"id":"x","name":"Mira Okon"}},
                    {"name":"","joinphrase":"","artist":{"id":"y","name":"The Lanterns"}}],
   "label-info":[{"catalog-number":"LH 1","label":{"name":"Lighthouse"}},{"label":{"name":"Lighthouse"}}],
   "release-group":{"id":"g","primary-type":"Album"},
   "media":[{"position":1,"format":"CD","track-count":6,"discs":[{"id":"otherdiscidotherdiscidother-"}],
             "tracks":[{"position":1,"title":"Wrong medium"}]},
            {"position":2,"format":"CD","track-count":6,"discs":[{"id":"49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}],
             "tracks":[{"position":1,"number":"1","title":"Tide Clock"},
                       {"position":2,"title":"Salt \u00c9t\u00e9","artist-credit":[{"name":"Guest Singer","joinphrase":" feat. "},{"name":"Mira Okon"}]},
                       {"position":3,"title":null,"recording":{"title":"From The Recording"}},
                       {"position":4,"title":"Four"},
                       {"position":5,"title":"Five"},
                       {"position":6,"title":"Six"}]}]}]})";
}

// Two releases of the same disc: the first without a disc id match (matched
// by track count), the second with no date and no label.
inline std::string TwoReleasesReply() {
  return R"({"releases":[
   {"id":")" + kReleaseA + R"(","title":"Glass Harbour","date":"1998","country":"GB",
    "artist-credit":[{"name":"Mira Okon"}],"label-info":[{"label":{"name":"Lighthouse"}}],
    "media":[{"format":"CD","track-count":6,"tracks":[{"position":1,"title":"Tide Clock"}]}]},
   {"id":")" + kReleaseB + R"(","title":"Glass Harbour, Remastered","country":"XE",
    "artist-credit":[{"name":"Mira Okon"}],
    "media":[{"format":"Enhanced CD","track-count":7,"discs":[{"id":"49HHV7Eb8UKF3aQiNmu1GR8vKTY-"}],
              "tracks":[{"position":1,"title":"Tide Clock, 2020"}]}]}]})";
}

}  // namespace tavik::test
