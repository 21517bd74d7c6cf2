// SPDX-License-Identifier: GPL-3.0-or-later
// The AccurateRip entry over HTTP and through the cache, against a server
// on 127.0.0.1 whose replies the tests write: the address asked, an entry
// kept and used without a second request, what is never kept (404, a reply
// that cannot be read), a stale or planted cache file, and the failures
// (server gone, too slow, another status) as one sentence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "online/accuraterip_fetch.h"
#include "online/http_get.h"
#include "pipeline/accuraterip_db.h"
#include "support/local_http_server.h"
#include "support/test_support.h"

namespace tavik::online {
namespace {

namespace fs = std::filesystem;
using test::LocalHttpServer;

const std::string kPath = "/9/1/4/dBAR-002-00164419-00b9f6e2-9e11600b.bin";

// A readable entry: one block of two tracks.
std::string Entry(uint8_t confidence = 5) {
  std::string s("\x02\x19\x44\x16\x00\xe2\xf6\xb9\x00\x0b\x60\x11\x9e", 13);
  for (int t = 0; t < 2; ++t) {
    s += static_cast<char>(confidence);
    s += std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AccurateRipFetchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = std::make_unique<ScopedCoreApplication>(); }
  static void TearDownTestSuite() { app_.reset(); }
  void SetUp() override {
    setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    setenv("TAVIK_ACCURATERIP_URL", (server.base() + "/accuraterip").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CACHE_HOME");
    setenv("TAVIK_ACCURATERIP_URL", "http://127.0.0.1:9", 1);
  }
  fs::path Cached() const { return dir.path() / "tavik" / "accuraterip" / "dBAR-002-00164419-00b9f6e2-9e11600b.bin"; }

  static std::unique_ptr<ScopedCoreApplication> app_;
  test::TempDir dir;
  LocalHttpServer server;
};
std::unique_ptr<ScopedCoreApplication> AccurateRipFetchTest::app_;

TEST_F(AccurateRipFetchTest, EntryIsFetchedOnceThenTakenFromTheCache) {
  EXPECT_EQ(AccurateRipCacheFolder(), (dir.path() / "tavik" / "accuraterip").string());
  server.Route("/accuraterip" + kPath, {200, Entry(), "application/octet-stream"});
  const AccurateRipFetch first = FetchAccurateRipEntry(kPath);
  ASSERT_EQ(first.status, AccurateRipFetch::Status::kFound) << first.error;
  EXPECT_EQ(first.bytes, Entry());
  EXPECT_FALSE(first.fromCache);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/accuraterip" + kPath);
  EXPECT_EQ(server.requests()[0].headers.at("user-agent").rfind("Tavik/", 0), 0u);
  EXPECT_EQ(ReadText(Cached()), Entry());
  // Only the entry lies in the cache folder: the temporary name is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(Cached().parent_path()), fs::directory_iterator()), 1);

  server.Stop();
  const AccurateRipFetch second = FetchAccurateRipEntry(kPath);
  ASSERT_EQ(second.status, AccurateRipFetch::Status::kFound) << second.error;
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.bytes, Entry());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AccurateRipFetchTest, StaleBrokenOrPlantedCacheFilesAreFetchedAgain) {
  server.Route("/accuraterip" + kPath, {200, Entry(9), "application/octet-stream"});
  fs::create_directories(Cached().parent_path());
  const fs::path other = dir.path() / "elsewhere.bin";
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"older than the cache's time",
       [&] {
         test::WriteFileBytes(Cached(), Bytes(Entry(1)));
         const std::time_t old = std::time(nullptr) - (kAccurateRipCacheDays * 24 + 1) * 3600;
         struct utimbuf times{old, old};
         ASSERT_EQ(utime(Cached().c_str(), &times), 0);
       }},
      {"cut short", [&] { test::WriteFileBytes(Cached(), Bytes(Entry(1).substr(0, Entry(1).size() - 1))); }},
      {"a link to another file",
       [&] {
         test::WriteFileBytes(other, Bytes(Entry(1)));
         fs::create_symlink(other, Cached());
       }},
  };
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(Cached());
    c.plant();
    const AccurateRipFetch f = FetchAccurateRipEntry(kPath);
    ASSERT_EQ(f.status, AccurateRipFetch::Status::kFound) << f.error;
    EXPECT_FALSE(f.fromCache);
    EXPECT_EQ(f.bytes, Entry(9));
    EXPECT_EQ(server.requests().size(), ++requests);
    EXPECT_EQ(ReadText(Cached()), Entry(9));
    EXPECT_FALSE(fs::is_symlink(Cached()));
  }
  // The file the link pointed to is untouched.
  EXPECT_EQ(ReadText(other), Entry(1));
}

TEST_F(AccurateRipFetchTest, NotFoundAndUnreadableRepliesAreNeverKept) {
  server.Route("/accuraterip" + kPath, {404, "Not Found", "text/html"});
  for (int i = 0; i < 2; ++i) {
    const AccurateRipFetch f = FetchAccurateRipEntry(kPath);
    EXPECT_EQ(f.status, AccurateRipFetch::Status::kNotFound) << f.error;
  }
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(fs::exists(Cached()));

  // Bytes that are no entry go to the check (which says so), not the cache.
  server.Route("/accuraterip" + kPath, {200, "<html>busy</html>", "text/html"});
  const AccurateRipFetch garbage = FetchAccurateRipEntry(kPath);
  EXPECT_EQ(garbage.status, AccurateRipFetch::Status::kFound);
  EXPECT_EQ(garbage.bytes, "<html>busy</html>");
  EXPECT_FALSE(fs::exists(Cached()));
}

TEST_F(AccurateRipFetchTest, FailuresAreOneSentence) {
  server.Route("/accuraterip" + kPath, {200, Entry(), "application/octet-stream", 1500});
  const AccurateRipFetch slow = FetchAccurateRipEntry(kPath, 300);
  EXPECT_EQ(slow.status, AccurateRipFetch::Status::kFailed);
  EXPECT_EQ(slow.error, "127.0.0.1 did not answer within 1 s");
  EXPECT_FALSE(fs::exists(Cached()));

  server.Route("/accuraterip" + kPath, {503, "busy", "text/plain"});
  const AccurateRipFetch busy = FetchAccurateRipEntry(kPath);
  EXPECT_EQ(busy.status, AccurateRipFetch::Status::kFailed);
  EXPECT_NE(busy.error.find("answered 503"), std::string::npos) << busy.error;

  server.Route("/accuraterip" + kPath, {200, std::string(kAccurateRipMaxEntryBytes + 10, '\x01'), "x/y"});
  const AccurateRipFetch big = FetchAccurateRipEntry(kPath);
  EXPECT_EQ(big.status, AccurateRipFetch::Status::kFailed);
  EXPECT_NE(big.error.find("sent more than"), std::string::npos) << big.error;

  server.Stop();
  const AccurateRipFetch gone = FetchAccurateRipEntry(kPath);
  EXPECT_EQ(gone.status, AccurateRipFetch::Status::kFailed);
  EXPECT_EQ(gone.error.rfind("cannot reach 127.0.0.1", 0), 0u) << gone.error;
}

// Only the shape the engine makes is asked for: nothing else can name a
// file of the cache or another address.
TEST_F(AccurateRipFetchTest, PathsOfAnotherShapeAreRefusedWithoutARequest) {
  const std::string bad[] = {
      "",
      "/9/1/4/../../../etc/passwd",
      "/9/1/4/dBAR-002-00164419-00b9f6e2-9e11600b.bin/",
      "/1/1/4/dBAR-002-00164419-00b9f6e2-9e11600b.bin",      // folders not the id's digits
      "/9/1/4/dBAR-002-00164419-00B9F6E2-9e11600b.bin",      // upper case
      "/9/1/4/dBAR-0x2-00164419-00b9f6e2-9e11600b.bin",
      "9/1/4/dBAR-002-00164419-00b9f6e2-9e11600b.bin?",
  };
  for (const std::string& p : bad) {
    SCOPED_TRACE(p);
    const AccurateRipFetch f = FetchAccurateRipEntry(p);
    EXPECT_EQ(f.status, AccurateRipFetch::Status::kFailed);
    EXPECT_NE(f.error.find("is not the path of a database entry"), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

// The fetcher the front ends set, called from a job's thread (no event
// loop of its own) while the application object lives on this one.
TEST_F(AccurateRipFetchTest, TheEnginesFetcherWorksFromAnotherThread) {
  server.Route("/accuraterip" + kPath, {200, Entry(), "application/octet-stream"});
  UseOnlineAccurateRip();
  AccurateRipFetcher fetcher = SetAccurateRipFetcher({});
  ASSERT_TRUE(fetcher);
  AccurateRipFetch got;
  std::thread([&] { got = fetcher(kPath); }).join();
  EXPECT_EQ(got.status, AccurateRipFetch::Status::kFound) << got.error;
  EXPECT_EQ(got.bytes, Entry());
}

}  // namespace
}  // namespace tavik::online
