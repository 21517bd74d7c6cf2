// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip's online lookup end to end, against a server on 127.0.0.1 whose
// replies the test writes: the tags in the files (read back with ffprobe
// and mutagen), the first of several releases taken and the others printed,
// tags given on the command line winning, nothing found or no network never
// failing the rip, and no request at all without --lookup.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "online/musicbrainz_replies.h"
#include "support/cli_run.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::LocalHttpServer;
using test::RunCommand;
using test::TempDir;

// The Debian interpreter, which has python3-mutagen (a version manager's
// python3 earlier on PATH may not).
std::string SystemPython() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Body the fake cover route serves: 4 marker bytes and 64 filler bytes. The test checks only that
// it is fetched and lands in the cover cache, never its picture.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'c');

std::string ThreeTrackReply() {
  return R"({"releases":[{"id":")" + test::kReleaseA + R"(","title":"Harbour Lights","date":"2003-10-01",
    "country":"GB","artist-credit":[{"name":"Mira Okon","joinphrase":" and "},{"name":"Tom Vale"}],
    "media":[{"format":"CD","track-count":2,"tracks":[
      {"position":1,"title":"First Light"},
      {"position":2,"title":"Second \u00c9t\u00e9","artist-credit":[{"name":"Tom Vale"}]}]}]},
    {"id":")" + test::kReleaseB + R"(","title":"Harbour Lights, Deluxe","country":"US",
    "artist-credit":[{"name":"Mira Okon"}],"media":[{"format":"CD","track-count":2,"tracks":[]}]}]})";
}

// Collects stream and format tags into one map keyed by bare names, which the checks below index
// by title, album, artist and date.
std::map<std::string, std::string> Tags(const fs::path& file) {
  return test::FfprobeValues({"-show_entries", "stream_tags:format_tags"}, file, {.dropTagPrefix = true});
}

class RipLookupTest : public ::testing::Test {
 protected:
  // Config and cache go under the temporary dir, so no user settings leak in and covers are cached
  // under dir/cache/tavik/covers. Both web services are sent to the local server, which records
  // every request. dir and server are members built before SetUp runs, so their paths and address
  // already exist here. The disc image must build first; a failure stops the test with the tool's
  // output.
  void SetUp() override {
    if (!test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffprobe missing");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("TAVIK_MUSICBRAINZ_URL", server.base().c_str(), 1);
    setenv("TAVIK_COVERART_URL", server.base().c_str(), 1);
    cue = (dir / "disc.cue").string();
    const CommandResult made = RunCommand({"python3", std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py",
                                           "--content", "tone", cue, "1s", "1s"});
    ASSERT_EQ(made.exitCode, 0) << made.out;
  }
  // Runs the tavik-rip binary, which is put in front of args as the program to execute.
  CommandResult Rip(std::vector<std::string> args) {
    args.insert(args.begin(), TAVIK_RIP);
    return RunCommand(args);
  }
  TempDir dir;
  LocalHttpServer server;
  std::string cue;
};

TEST_F(RipLookupTest, FirstReleaseTagsTheFilesAndTheOthersArePrinted) {
  // A prefix route, because the rip computes the disc id in the path from the image and the test
  // does not know it.
  server.RoutePrefix("/ws/2/discid/", {200, ThreeTrackReply(), "application/json"});
  // Only the first release gets a cover route, so any fetch for the second would raise the request
  // count checked below.
  server.Route("/release/" + test::kReleaseA + "/front-500", {200, kJpeg, "image/jpeg"});
  const fs::path out = dir / "out";
  const CommandResult r = Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "--lookup", "--no-log"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("MusicBrainz: Harbour Lights \u2014 Mira Okon and Tom Vale (GB, 2003-10-01, CD)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("not used): Harbour Lights, Deluxe"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cover: " + (dir / "cache" / "tavik" / "covers").string()), std::string::npos) << r.out;
  const auto requests = server.requests();
  // Exactly two requests: the disc-id lookup and the first release's front cover. Nothing is asked
  // about the second release.
  ASSERT_EQ(requests.size(), 2u);
  // rfind from position 0 matches only at the start, so this is a prefix check.
  EXPECT_EQ(requests[0].target.rfind("/ws/2/discid/", 0), 0u);
  EXPECT_NE(requests[0].target.find("?inc=artist-credits+recordings+labels+release-groups&fmt=json"),
            std::string::npos);
  // Header names are read back in lower case.
  EXPECT_EQ(requests[0].headers.at("user-agent").rfind("Tavik/", 0), 0u);

  auto one = Tags(out / "Track 01.ogg");
  EXPECT_EQ(one["title"], "First Light");
  EXPECT_EQ(one["album"], "Harbour Lights");
  EXPECT_EQ(one["artist"], "Mira Okon and Tom Vale");
  EXPECT_EQ(one["date"], "2003");
  auto two = Tags(out / "Track 02.ogg");
  EXPECT_EQ(two["title"], "Second \xC3\x89t\xC3\xA9");
  EXPECT_EQ(two["artist"], "Tom Vale");

  // The same read back by mutagen, where it is installed.
  const CommandResult m = RunCommand({SystemPython(), "-c",
                                      "import sys, mutagen; f = mutagen.File(sys.argv[1]); "
                                      "print(f['title'][0] + '|' + f['album'][0])",
                                      (out / "Track 02.ogg").string()});
  // mutagen is optional on a developer machine, but when it is missing or fails in CI, that counts
  // as a failure.
  if (m.exitCode == 0) {
    EXPECT_EQ(m.out, "Second \xC3\x89t\xC3\xA9|Harbour Lights\n");
  } else if (test::InCi()) {
    ADD_FAILURE() << "mutagen: " << m.out;
  }
}

TEST_F(RipLookupTest, TagsGivenOnTheCommandLineWin) {
  server.RoutePrefix("/ws/2/discid/", {200, ThreeTrackReply(), "application/json"});
  const fs::path out = dir / "out";
  // -q is given, yet the missing-cover line checked below still appears.
  const CommandResult r =
      Rip({"cd", cue, "-f", "ogg", "-o", out.string(), "--lookup", "--album", "Mine", "--no-log", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto one = Tags(out / "Track 01.ogg");
  // The album given on the command line replaces the looked-up one, while the track title still
  // comes from the lookup.
  EXPECT_EQ(one["album"], "Mine");
  EXPECT_EQ(one["title"], "First Light");
  // No cover route: a 404 is one line, the rip goes on.
  EXPECT_NE(r.out.find("has no front cover"), std::string::npos) << r.out;
}

TEST_F(RipLookupTest, NoLookupUnlessAskedAndFailuresNeverFailTheRip) {
  // Address of a server started and stopped at once, so nothing listens there when the rip
  // connects.
  const std::string gone = [] {
    LocalHttpServer s;
    std::string base = s.base();
    s.Stop();
    return base;
  }();
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string mbBase;
    std::string line;  // expected on stderr; empty = no lookup at all
  };
  // This test sets no route, so the live server has nothing for the disc id; that is the not-found
  // case. The default and --lookup followed by --no-lookup must send no request at all.
  const Case cases[] = {
      {"default", {}, server.base(), ""},
      {"last one wins", {"--lookup", "--no-lookup"}, server.base(), ""},
      {"not found", {"--lookup"}, server.base(), "tavik-rip: MusicBrainz knows no release of this disc"},
      {"server gone", {"--lookup"}, gone, "tavik-rip: MusicBrainz lookup failed (cannot reach 127.0.0.1"},
  };
  // Gives each case a fresh output dir, so files from an earlier case cannot satisfy the existence
  // check.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces SetUp's URL for this case; the value stays set for later cases, so each case sets
    // its own.
    setenv("TAVIK_MUSICBRAINZ_URL", c.mbBase.c_str(), 1);
    // The server's request log spans all cases, so only growth since this point counts.
    const size_t before = server.requests().size();
    const fs::path out = dir / ("out" + std::to_string(n++));
    std::vector<std::string> args = {"cd", cue, "-f", "wav", "-o", out.string(), "--no-log"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CommandResult r = Rip(args);
    // Every case, lookup failures included, must still finish the rip and write both tracks.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(fs::exists(out / "Track 02.wav"));
    if (c.line.empty()) {
      EXPECT_EQ(server.requests().size(), before);
      EXPECT_EQ(r.out.find("MusicBrainz"), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
  }
}

}  // namespace
}  // namespace tavik
