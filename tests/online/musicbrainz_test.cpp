// SPDX-License-Identifier: GPL-3.0-or-later
// The disc id, the reply parser, the lookup and the cover download against
// a server on 127.0.0.1 whose replies the tests write.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/state.h"
#include "musicbrainz_replies.h"
#include "online/cover_art.h"
#include "online/disc_id.h"
#include "online/disc_lookup.h"
#include "online/http_get.h"
#include "online/musicbrainz.h"
#include "support/local_http_server.h"
#include "support/release_tags.h"
#include "support/test_support.h"

namespace tavik::online {
namespace {

using test::LocalHttpServer;

// One track's row for MakeToc: its number, its start sector, and whether it is a data track.
// MakeToc gives data tracks a different control byte from audio tracks.
struct TrackStart {
  int track;
  uint32_t sector;
  bool data;
};

// Fills a raw CdToc in order. Bytes 2 and 3 get the first and last track numbers, then one
// PutTocEntry per row, then an entry numbered 0xAA that carries the lead-out sector. Bytes 0 and 1
// get the length, high byte first. For six tracks the length is 2 + 8 × 7 = 58, stored as 0 and
// 58.
CdToc MakeToc(int first, int last, std::initializer_list<TrackStart> tracks, uint32_t leadOut) {
  CdToc toc{};
  toc[2] = static_cast<uint8_t>(first);
  toc[3] = static_cast<uint8_t>(last);
  int i = 0;
  for (const TrackStart& t : tracks) {
    // Data rows get 0x14 and audio rows 0x10. The id and summary tests depend on this to leave
    // data tracks out of the audio.
    PutTocEntry(toc, i++, {static_cast<uint8_t>(t.data ? 0x14 : 0x10), static_cast<uint8_t>(t.track), t.sector});
  }
  // After the loop, i equals the number of rows, so the lead-out entry goes right after the last
  // track entry.
  PutTocEntry(toc, i, {0x10, 0xAA, leadOut});
  // Two bytes for the first and last fields, plus eight for each entry, the lead-out included.
  const int length = 2 + 8 * (i + 1);
  toc[0] = static_cast<uint8_t>(length >> 8);
  toc[1] = static_cast<uint8_t>(length & 0xff);
  return toc;
}

// This table's id is kSixTrackDiscId. The reply texts and DiscTarget use that id too, so moving
// any sector here also breaks the lookup tests.
CdToc SixTrackToc() {
  return MakeToc(1, 6,
                 {{1, 0, false}, {2, 15213, false}, {3, 32164, false}, {4, 46442, false}, {5, 63264, false},
                  {6, 80339, false}},
                 95312);
}

// Expected ids: the two published examples of the disc id's description,
// and one computed by hand (SHA-1 of the hex text, base64 with ._-) for an
// enhanced CD whose audio ends 11,400 sectors before its data track.
TEST(DiscId, MatchesIdsComputedByHand) {
  // Fifteen audio tracks with the lead-out at 325732: the second of the two published examples.
  const CdToc fifteen =
      MakeToc(1, 15,
              {{1, 0, false}, {2, 18641, false}, {3, 34667, false}, {4, 56350, false}, {5, 77006, false},
               {6, 106094, false}, {7, 125729, false}, {8, 149785, false}, {9, 168885, false},
               {10, 185910, false}, {11, 205829, false}, {12, 230142, false}, {13, 246659, false},
               {14, 265614, false}, {15, 289479, false}},
              325732);
  struct Case {
    const char* name;
    CdToc toc;
    std::string id;
    int first, last;
  };
  // Each case pairs a table with its expected id and its first and last audio track. The enhanced
  // CD has four tracks, but its last audio track is 3 because track 4 is data.
  const Case cases[] = {
      {"six tracks", SixTrackToc(), "49HHV7Eb8UKF3aQiNmu1GR8vKTY-", 1, 6},
      {"fifteen tracks", fifteen, "MUtMmKN402WPj3_VFsgUelxpc8U-", 1, 15},
      {"enhanced CD", MakeToc(1, 4, {{1, 0, false}, {2, 10000, false}, {3, 20000, false}, {4, 50000, true}}, 60000),
       "Stmo3wYnfbslWjZ3JjhyOIm1L20-", 1, 3},
  };
  for (const Case& c : cases) {
    // Ids must match exactly, trailing character included, since an empty id is what marks
    // failure.
    EXPECT_EQ(DiscIdOfToc(c.toc), c.id) << c.name;
    const DiscTocSummary s = SummariseToc(c.toc);
    EXPECT_EQ(s.firstTrack, c.first) << c.name;
    EXPECT_EQ(s.lastTrack, c.last) << c.name;
  }
  const DiscTocSummary enhanced = SummariseToc(cases[2].toc);
  // Track 3 starts at 20000 and offsets[3] reads 20150, so each offset is the start sector plus
  // 150. offsets[0] holds the audio's end: the data track's 50000, less 11400, plus 150, giving
  // 38750.
  EXPECT_EQ(enhanced.offsets[0], 50000 - 11400 + 150);
  EXPECT_EQ(enhanced.offsets[3], 20150);
  // Only the three audio tracks get offsets, so the slot after track 3 stays 0.
  EXPECT_EQ(enhanced.offsets[4], 0);
}

TEST(DiscId, TablesWithoutUsableAudioGiveNoId) {
  struct Case {
    const char* name;
    CdToc toc;
  };
  CdToc noLeadOut = SixTrackToc();
  // Entry 6 was the lead-out. Overwriting it with an ordinary track 7 entry keeps the length but
  // leaves no 0xAA entry.
  PutTocEntry(noLeadOut, 6, {0x10, 7, 95312});
  // Each case breaks one rule: no tracks, no audio, last number below first, starts going back,
  // lead-out before the last start, no lead-out, a number skipping ahead, and a data track at
  // 5000, where subtracting 11400 would put the audio's end below sector 0.
  const Case cases[] = {
      {"zeroed table", CdToc{}},
      {"data only", MakeToc(1, 1, {{1, 0, true}}, 20000)},
      {"last before first", MakeToc(3, 2, {{3, 0, false}}, 20000)},
      {"sectors going back", MakeToc(1, 2, {{1, 5000, false}, {2, 4000, false}}, 20000)},
      {"lead-out before the last track", MakeToc(1, 2, {{1, 0, false}, {2, 4000, false}}, 3000)},
      {"no lead-out entry", noLeadOut},
      {"track numbers out of step", MakeToc(1, 2, {{1, 0, false}, {5, 4000, false}}, 9000)},
      {"data track too close to the audio", MakeToc(1, 2, {{1, 0, false}, {2, 5000, true}}, 90000)},
  };
  for (const Case& c : cases) {
    // Both answers must show the failure: an empty id and a summary whose lastTrack is 0.
    EXPECT_EQ(DiscIdOfToc(c.toc), "") << c.name;
    EXPECT_EQ(SummariseToc(c.toc).lastTrack, 0) << c.name;
  }
}

TEST(DiscIdReply, OneReleaseWithItsMediumAndCredits) {
  // The disc id and track count let the parser choose the medium holding this disc, out of the
  // release's two.
  const auto releases = ParseDiscIdReply(test::OneReleaseReply(), test::kSixTrackDiscId, 6);
  ASSERT_EQ(releases.size(), 1u);
  const Release& r = releases[0];
  EXPECT_EQ(r.mbid, test::kReleaseA);
  EXPECT_EQ(r.title, "Glass Harbour");
  // The second credit's own name is empty, so the artist's name "The Lanterns" follows the first
  // credit's join phrase " & ".
  EXPECT_EQ(r.artist, "Mira Okon & The Lanterns");
  EXPECT_EQ(r.date, "1998-04-12");
  // The year is the first four characters of the date.
  EXPECT_EQ(r.year, "1998");
  EXPECT_EQ(r.country, "GB");
  // Both label-info rows name the same label, and it appears only once.
  EXPECT_EQ(r.label, "Lighthouse");
  // The medium's position and the medium count follow the format when the release has more than
  // one medium.
  EXPECT_EQ(r.format, "CD 2/2");  // the second medium holds the disc id
  ASSERT_EQ(r.tracks.size(), 6u);
  EXPECT_EQ(r.tracks[0].title, "Tide Clock");
  // A track without its own credit keeps an empty artist.
  EXPECT_EQ(r.tracks[0].artist, "");
  EXPECT_EQ(r.tracks[1].title, "Salt \xC3\x89t\xC3\xA9");
  EXPECT_EQ(r.tracks[1].artist, "Guest Singer feat. Mira Okon");
  // The track's title is null, so the recording's title is taken instead.
  EXPECT_EQ(r.tracks[2].title, "From The Recording");
  EXPECT_EQ(r.tracks[5].position, 6);
}

TEST(DiscIdReply, MediumByTrackCountWhenNoDiscIdMatches) {
  const auto releases = ParseDiscIdReply(test::TwoReleasesReply(), test::kSixTrackDiscId, 6);
  ASSERT_EQ(releases.size(), 2u);
  // The first release's only medium lists no disc ids but has six tracks, which equals the count
  // passed in.
  EXPECT_EQ(releases[0].format, "CD");  // matched by its six tracks
  ASSERT_EQ(releases[0].tracks.size(), 1u);
  // This medium has seven tracks, yet its listed disc id matches, and the format follows that
  // medium.
  EXPECT_EQ(releases[1].format, "Enhanced CD");  // matched by the disc id, not the count
  // With no date the year is empty, and with no label-info the label is empty.
  EXPECT_EQ(releases[1].year, "");
  EXPECT_EQ(releases[1].label, "");
  // No medium of the first release has 9 tracks or our id: no track titles.
  const auto other = ParseDiscIdReply(test::TwoReleasesReply(), "nomatchnomatchnomatchnomatc-", 9);
  ASSERT_EQ(other.size(), 2u);
  // With neither the id nor the count matching, no medium is chosen, so the release keeps no
  // tracks but still keeps its format and title.
  EXPECT_TRUE(other[0].tracks.empty());
  EXPECT_EQ(other[0].format, "CD");  // shown in the list all the same
  EXPECT_EQ(other[0].title, "Glass Harbour");
}

TEST(DiscIdReply, OddRepliesGiveNothingOrOnlyWhatIsSound) {
  struct Case {
    const char* name;
    std::string body;
    size_t releases;
  };
  // Empty, cut, non-object, error or wrongly typed bodies give no release. A release carrying only
  // a title is kept, and so is one whose tracks have bad types.
  const Case cases[] = {
      {"empty", "", 0},
      {"not JSON", "<html>busy</html>", 0},
      {"truncated", test::OneReleaseReply().substr(0, 200), 0},
      {"array at the top", "[1,2,3]", 0},
      {"error object", R"({"error":"Not Found"})", 0},
      {"releases not a list", R"({"releases":{"id":"x"}})", 0},
      {"release not an object", R"({"releases":[1,"two",null]})", 0},
      {"fields of the wrong type", R"({"releases":[{"id":5,"title":["a"],"artist-credit":"x","media":7,"date":19}]})", 0},
      {"title only", R"({"releases":[{"title":"Only A Title","id":"not-a-release-id"}]})", 1},
      {"tracks of the wrong type",
       R"({"releases":[{"title":"T","media":[{"track-count":6,"tracks":[1,{"position":-4,"title":"x"},{"position":1e300}]}]}]})",
       1},
  };
  for (const Case& c : cases) {
    const auto releases = ParseDiscIdReply(c.body, test::kSixTrackDiscId, 6);
    EXPECT_EQ(releases.size(), c.releases) << c.name;
    for (const Release& r : releases) {
      // No id in these bodies has the release-id form, so every mbid must stay empty.
      EXPECT_TRUE(r.mbid.empty()) << c.name;  // none of these ids is a release id
      // Rows with position -4 or 1e300 must not come through with those positions; any kept track
      // lies in 1–99.
      for (const ReleaseTrack& t : r.tracks) EXPECT_TRUE(t.position >= 1 && t.position <= 99) << c.name;
    }
  }
  // Control characters never reach a tag; over-long texts are cut on a
  // character boundary.
  const std::string longTitle(3000, 'x');
  // An empty disc id and a count of 0 pick no medium, so only the release's own fields are read.
  const auto cleaned = ParseDiscIdReply(
      R"({"releases":[{"title":"A\u0000B\nC\u0085D","artist-credit":[{"name":")" + longTitle + "\\u00e9\"}]}]}",
      "", 0);
  ASSERT_EQ(cleaned.size(), 1u);
  EXPECT_EQ(cleaned[0].title, "ABCD");
  EXPECT_LE(cleaned[0].artist.size(), 1024u);
  // The credit is 3000 x's and then one escaped character. The cut keeps exactly the first 1024
  // x's.
  EXPECT_EQ(cleaned[0].artist, std::string(1024, 'x'));
}

// Lookup fixture. One core application lives for the whole suite. Each test gets its own server,
// cache directory and fresh item tags.
class LookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = std::make_unique<ScopedCoreApplication>(); }
  static void TearDownTestSuite() { app_.reset(); }
  void SetUp() override {
    // Both base URLs and the cache root come from the environment, so they must be set before any
    // lookup or cover fetch.
    setenv("TAVIK_MUSICBRAINZ_URL", server_.base().c_str(), 1);
    setenv("TAVIK_COVERART_URL", server_.base().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache_.str().c_str(), 1);
    // Resets g_itemTags so that one test's edits never reach the next.
    ResetItemTags();
  }
  // The exact path and query a lookup of the six-track id must request. A route under any other
  // target goes unanswered, and the server replies 404.
  std::string DiscTarget() const {
    return "/ws/2/discid/" + test::kSixTrackDiscId + "?inc=artist-credits+recordings+labels+release-groups&fmt=json";
  }
  static std::unique_ptr<ScopedCoreApplication> app_;
  LocalHttpServer server_;
  test::TempDir cache_;
};
std::unique_ptr<ScopedCoreApplication> LookupTest::app_;

TEST_F(LookupTest, OneReleaseFillsTheTagsAndSendsTheUserAgent) {
  // Route maps a request target to a status, a body and a content type.
  server_.Route(DiscTarget(), {200, test::OneReleaseReply(), "application/json"});
  const DiscLookup found = LookUpToc(SixTrackToc());
  EXPECT_EQ(found.discId, test::kSixTrackDiscId);
  EXPECT_EQ(found.result.message, "");
  ASSERT_EQ(found.result.releases.size(), 1u);
  ASSERT_EQ(server_.requests().size(), 1u);
  const std::string agent = server_.requests()[0].headers.at("user-agent");
  // rfind from position 0 tests only the prefix.
  EXPECT_EQ(agent.rfind("Tavik/", 0), 0u) << agent;
  EXPECT_NE(agent.find("( https://tavik.example.org/ )"), std::string::npos) << agent;

  g_itemTags[6].title = "kept";  // item 7 is not on the disc
  // The first track passed here maps release position 1 onto the disc's first audio item.
  ApplyRelease(found.result.releases[0], found.firstTrack);
  EXPECT_TRUE(test::HasReleaseTags(
      g_itemTags[0], {"Glass Harbour", "Mira Okon & The Lanterns", "Mira Okon & The Lanterns", "1998", "Tide Clock"}));
  EXPECT_EQ(g_itemTags[1].artist, "Guest Singer feat. Mira Okon");
  EXPECT_EQ(g_itemTags[2].title, "From The Recording");
  EXPECT_EQ(g_itemTags[6].title, "kept");
  // Applying a release also sets the comment to DefaultComment().
  EXPECT_EQ(g_itemTags[0].comment, DefaultComment());
}

TEST_F(LookupTest, OnlyWhatWasFoundReplacesATag) {
  // A release with a title but no artist, date or track titles: the texts a
  // disc's own text (or the user) gave stay.
  g_itemTags[0].artist = "From The Disc";
  g_itemTags[0].title = "Disc Title 1";
  g_itemTags[0].year = "2001";
  Release r;
  r.title = "Only The Album";
  r.tracks = {{1, "", ""}, {2, "Second", ""}};
  // The release has an empty artist, no date and an empty first title. The texts set above
  // survive, and only the album and the second title change.
  ApplyRelease(r, 1);
  EXPECT_TRUE(test::HasReleaseTags(g_itemTags[0], {"Only The Album", "", "From The Disc", "2001", "Disc Title 1"}));
  EXPECT_EQ(g_itemTags[1].title, "Second");
  // A disc whose audio starts at track 3: position 1 is item 3.
  ResetItemTags();
  // With first track 3, position n lands on item n + 2, that is, index n + 1.
  ApplyRelease(r, 3);
  EXPECT_EQ(g_itemTags[3].title, "Second");
  // Index 1 is not touched, so it keeps what ResetItemTags gave it.
  EXPECT_EQ(g_itemTags[1].title, "(My Music No.2)");
}

TEST_F(LookupTest, FailuresLeaveOneSentenceAndNoRelease) {
  // Each prefix serves the same target with one kind of failure. The slow route's extra 2500
  // outlasts the 800 ms timeout set for these cases.
  server_.Route("/slow" + DiscTarget(), {200, test::OneReleaseReply(), "application/json", 2500});
  server_.Route("/bad" + DiscTarget(), {200, "{\"releases\": [", "application/json"});
  server_.Route("/busy" + DiscTarget(), {503, "busy", "text/plain"});
  server_.Route("/empty" + DiscTarget(), {200, R"({"releases":[]})", "application/json"});
  struct Case {
    std::string base;
    std::string message;
  };
  const Case cases[] = {
      {server_.base(), "MusicBrainz knows no release of this disc"},  // no route: 404
      {server_.base() + "/empty", "MusicBrainz knows no release of this disc"},
      {server_.base() + "/bad", "MusicBrainz sent a reply that cannot be read"},
      {server_.base() + "/busy", "answered 503"},
      {server_.base() + "/slow", "did not answer within 1 s"},
  };
  for (const Case& c : cases) {
    // Putting the prefix in the base URL sends the lookup to that prefix's route.
    setenv("TAVIK_MUSICBRAINZ_URL", c.base.c_str(), 1);
    LookupOptions options;
    options.timeoutMs = 800;
    const DiscLookup found = LookUpToc(SixTrackToc(), options);
    EXPECT_TRUE(found.result.releases.empty()) << c.base;
    EXPECT_NE(found.result.message.find(c.message), std::string::npos) << c.base << ": " << found.result.message;
    // Besides its cause, every failure message says that the tags stay unchanged.
    EXPECT_NE(found.result.message.find("the tags stay as they are"), std::string::npos) << found.result.message;
  }
  // Server gone: refused at once.
  LocalHttpServer gone;
  const std::string base = gone.base();
  // The base is taken before Stop, so the lookup is sent to an address where nothing answers.
  gone.Stop();
  setenv("TAVIK_MUSICBRAINZ_URL", base.c_str(), 1);
  const DiscLookup none = LookUpToc(SixTrackToc());
  EXPECT_NE(none.result.message.find("cannot reach 127.0.0.1"), std::string::npos) << none.result.message;
  // A table without audio asks nobody.
  const size_t asked = server_.requests().size();
  // A zeroed table has no id, so the lookup ends before sending anything, as the unchanged request
  // count shows.
  EXPECT_NE(LookUpToc(CdToc{}).result.message.find("no id"), std::string::npos);
  EXPECT_EQ(server_.requests().size(), asked);
}

TEST_F(LookupTest, RequestsAreASecondApart) {
  server_.Route(DiscTarget(), {200, test::TwoReleasesReply(), "application/json"});
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LookUpToc(SixTrackToc()).result.releases.size(), 2u);
  const auto took = std::chrono::steady_clock::now() - start;
  // The first may go at once (no earlier request in this second); the next
  // two wait for their turn.
  EXPECT_GE(took, std::chrono::milliseconds(2 * MusicBrainzRequestSpacingMs() - 20));
  EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(LookupTest, CoverIsKeptOnlyWhenItIsAPicture) {
  // A body with a JPEG-style head and one with a PNG-style head. The cover is saved with the
  // extension of the head it carries.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j');
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(50, 'p');
  LocalHttpServer::Response moved{307, "", "text/plain"};
  // Release A answers with a 307 to another path, so the fetch must follow Location to get the
  // bytes.
  moved.headers["Location"] = server_.base() + "/img/a.jpg";
  server_.Route("/release/" + test::kReleaseA + "/front-500", moved);
  server_.Route("/img/a.jpg", {200, jpeg, "image/jpeg"});
  server_.Route("/release/" + test::kReleaseB + "/front-500", {200, png, "image/png"});
  const std::string notPicture = "b0b0b0b0-0000-4000-8000-000000000001";
  // The content type says JPEG but the body is HTML, which shows the check looks at the bytes
  // rather than the header.
  server_.Route("/release/" + notPicture + "/front-500", {200, "<html>not a picture</html>", "image/jpeg"});

  const CoverResult a = FetchFrontCover(test::kReleaseA);
  EXPECT_EQ(a.message, "");
  // Covers go under XDG_CACHE_HOME/tavik/covers, named by the release id plus the picture's
  // extension.
  EXPECT_EQ(a.path, cache_.str() + "/tavik/covers/" + test::kReleaseA + ".jpg");
  EXPECT_EQ(test::ReadFileBytes(a.path), std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
  const CoverResult b = FetchFrontCover(test::kReleaseB);
  EXPECT_EQ(b.path, cache_.str() + "/tavik/covers/" + test::kReleaseB + ".png");

  const size_t asked = server_.requests().size();
  // A second fetch of the same id is served from the cached file, with no new request.
  EXPECT_EQ(FetchFrontCover(test::kReleaseA).path, a.path);  // from the cache
  EXPECT_EQ(server_.requests().size(), asked);

  struct Case {
    std::string mbid;
    std::string message;
  };
  // A refused body, a 404, and three ids that are not lowercase release ids. The last three are
  // turned away before any request is built from them.
  const Case cases[] = {
      {notPicture, "not a JPEG or PNG"},
      {"c0c0c0c0-0000-4000-8000-000000000002", "has no front cover"},  // 404
      {"../../../../etc/passwd-000000000000000", "no valid id"},
      {"", "no valid id"},
      {"A1B2C3D4-E5F6-4A7B-8C9D-0E1F2A3B4C5D", "no valid id"},
  };
  for (const Case& c : cases) {
    const CoverResult r = FetchFrontCover(c.mbid);
    EXPECT_EQ(r.path, "") << c.mbid;
    EXPECT_NE(r.message.find(c.message), std::string::npos) << c.mbid << ": " << r.message;
  }
  // A refused body must leave no file behind in the cache.
  EXPECT_FALSE(std::filesystem::exists(cache_.str() + "/tavik/covers/" + notPicture + ".jpg"));
  // ApplyCoverPath sets the same path on the items; the first item and index 31 are checked.
  ApplyCoverPath(a.path);
  EXPECT_EQ(g_itemTags[0].coverPath, a.path);
  EXPECT_EQ(g_itemTags[31].coverPath, a.path);
}

TEST(DescribeRelease, ListsTheKnownParts) {
  Release r;
  r.title = "Glass Harbour";
  r.artist = "Mira Okon";
  r.country = "GB";
  r.format = "CD";
  // Title, em dash, artist, then country and format in parentheses. A release with nothing in it
  // gives "(no title)".
  EXPECT_EQ(DescribeRelease(r), "Glass Harbour \u2014 Mira Okon (GB, CD)");
  EXPECT_EQ(DescribeRelease(Release{}), "(no title)");
}

}  // namespace
}  // namespace tavik::online
