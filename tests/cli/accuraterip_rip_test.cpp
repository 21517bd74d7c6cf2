// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip's AccurateRip check end to end, against a server on 127.0.0.1
// that serves entries the test builds from the sums of the generated image:
// the summary line's count, the log's lines (and its seal), the entry taken
// from the cache by a second rip, the server gone never failing the rip,
// and no request at all without the option.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "disc/cd_fixture.h"
#include "pipeline/accuraterip_db.h"
#include "support/accuraterip_entry.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::LocalHttpServer;
using test::RunCommand;
using test::TempDir;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RipAccurateRipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("TAVIK_ACCURATERIP_URL", (server.base() + "/ar").c_str(), 1);
    cue = dir / "disc.cue";
    ASSERT_TRUE(layout.Write(cue));
    std::vector<TocTrack> toc;
    for (int t = 1; t <= layout.TrackCount(); ++t) toc.push_back({t, layout.TrackStart(t), true});
    ids = ComputeDiscIds(toc, layout.LeadOut());
    for (int t = 1; t <= layout.TrackCount(); ++t) {
      sums.push_back(test::ArSumsOf(layout.TrackBytes(t), t == 1, t == layout.TrackCount()));
    }
  }
  void TearDown() override { setenv("TAVIK_ACCURATERIP_URL", "http://127.0.0.1:9", 1); }
  CommandResult Rip(const fs::path& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {TAVIK_RIP, "cd", cue.string(), "-f", "wav", "-o", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunCommand(args);
  }

  TempDir dir;
  LocalHttpServer server;
  test::CdLayout layout = test::CdLayout::Audio({160, 90, 130});
  fs::path cue;
  DiscIds ids;
  std::vector<test::ArSums> sums;
};

// Two tracks in the database, one with other sums: the files are complete
// all the same (another pressing or a damaged disc of another submitter
// cannot fail a rip); the count and the log say what the database said.
TEST_F(RipAccurateRipTest, AccurateTracksAreCountedAndASecondRipUsesTheCache) {
  server.Route("/ar" + AccurateRipEntryPath(ids),
               {200, test::Block(ids, {{5, sums[0].v1}, {6, sums[1].v2}, {2, sums[2].v1 ^ 1}}),
                "application/octet-stream"});
  const CommandResult r = Rip(dir / "out", {"--accuraterip"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("3 files complete, 2 accurately ripped, 1 not accurate, "), std::string::npos) << r.out;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/ar" + AccurateRipEntryPath(ids));
  const fs::path log = dir / "out" / "Tavik rip.log";
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("\nAccurateRip database: entry read: 1 block for this disc\n"), std::string::npos) << text;
  const char* const expected[] = {"accurately ripped (confidence 5, v1)", "accurately ripped (confidence 6, v2)",
                                  "not accurate (2 submissions disagree)"};
  size_t at = 0;
  for (const char* e : expected) {
    at = text.find("  AccurateRip database: " + std::string(e) + "\n", at);
    EXPECT_NE(at, std::string::npos) << e << "\n" << text;
  }
  EXPECT_NE(text.find("\nSummary: 3 files complete, 2 accurately ripped, 1 not accurate\n"), std::string::npos)
      << text;
  const CommandResult verified = RunCommand({TAVIK_RIP, "verify-log", log.string()});
  EXPECT_EQ(verified.exitCode, 0) << verified.out;
  EXPECT_TRUE(fs::exists(dir / "cache" / "tavik" / "accuraterip" / AccurateRipEntryName(ids)));

  // The same disc again: the entry comes from the cache, the server is not asked.
  const CommandResult again = Rip(dir / "again", {"--accuraterip"});
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_NE(again.out.find("2 accurately ripped, 1 not accurate"), std::string::npos) << again.out;
  EXPECT_NE(ReadText(dir / "again" / "Tavik rip.log").find("entry read (from the cache): 1 block"),
            std::string::npos);
}

TEST_F(RipAccurateRipTest, ServerGoneOrDiscUnknownNeverFailsTheRip) {
  server.Stop();
  const CommandResult gone = Rip(dir / "gone", {"--accuraterip"});
  EXPECT_EQ(gone.exitCode, 0) << gone.out;
  EXPECT_NE(gone.out.find("tavik: AccurateRip database not checked: cannot reach 127.0.0.1"), std::string::npos)
      << gone.out;
  EXPECT_NE(gone.out.find("3 files complete, AccurateRip not checked, "), std::string::npos) << gone.out;
  EXPECT_NE(ReadText(dir / "gone" / "Tavik rip.log").find("  AccurateRip database: not checked (cannot reach 127.0.0.1"),
            std::string::npos);

  LocalHttpServer other;
  setenv("TAVIK_ACCURATERIP_URL", (other.base() + "/ar").c_str(), 1);
  const CommandResult unknown = Rip(dir / "unknown", {"--accuraterip"});
  EXPECT_EQ(unknown.exitCode, 0) << unknown.out;
  EXPECT_EQ(other.requests().size(), 1u);
  EXPECT_NE(unknown.out.find("3 files complete, not in the AccurateRip database, "), std::string::npos) << unknown.out;
  EXPECT_EQ(unknown.out.find("tavik: AccurateRip"), std::string::npos) << unknown.out;
}

// Without the option (and with the saved setting off, the default), or
// with --no-accuraterip over a saved "on", nothing goes out.
TEST_F(RipAccurateRipTest, NoRequestWithoutTheCheck) {
  server.RoutePrefix("/ar/", {200, test::Block(ids, {{5, sums[0].v1}, {5, sums[1].v1}, {5, sums[2].v1}})});
  const CommandResult plain = Rip(dir / "plain", {});
  ASSERT_EQ(plain.exitCode, 0) << plain.out;
  EXPECT_EQ(plain.out.find("accurately"), std::string::npos) << plain.out;
  EXPECT_NE(ReadText(dir / "plain" / "Tavik rip.log").find("  AccurateRip database: not checked\n"), std::string::npos);

  fs::create_directories(dir / "config" / "tavik");
  std::ofstream(dir / "config" / "tavik" / "tavik.conf") << "[General]\ncdAccurateRip=1\n";
  const CommandResult off = Rip(dir / "off", {"--no-accuraterip"});
  ASSERT_EQ(off.exitCode, 0) << off.out;
  EXPECT_TRUE(server.requests().empty());

  // The saved setting alone turns the check on.
  const CommandResult saved = Rip(dir / "saved", {});
  ASSERT_EQ(saved.exitCode, 0) << saved.out;
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_NE(saved.out.find("3 files complete, 3 accurately ripped, "), std::string::npos) << saved.out;
}

}  // namespace
}  // namespace tavik
