// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/http_get.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "support/local_http_server.h"

namespace tavik::online {
namespace {

using test::LocalHttpServer;

// One application object serves the whole suite, created once and reset at the end, while each
// test gets its own server.
class HttpGetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app_ = std::make_unique<ScopedCoreApplication>(); }
  static void TearDownTestSuite() { app_.reset(); }
  static std::unique_ptr<ScopedCoreApplication> app_;
  LocalHttpServer server_;
};
std::unique_ptr<ScopedCoreApplication> HttpGetTest::app_;

TEST_F(HttpGetTest, BodyComesBackWholeWithTheUserAgentSent) {
  // The explicit length of 10 keeps the NUL bytes, so the body must come back byte for byte, CR LF
  // and 0xff included.
  const std::string binary("\x00\x01\xff\r\n\x00tail", 10);
  server_.Route("/entry.bin?x=1", {200, binary, "application/octet-stream"});
  // The route includes the query, so the request must keep `?x=1` in the path it sends.
  const HttpReply r = HttpGet({server_.base() + "/entry.bin?x=1", "Tavik-test/1.0 ( a@b )"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, binary);
  EXPECT_EQ(r.contentType, "application/octet-stream");
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].headers.at("user-agent"), "Tavik-test/1.0 ( a@b )");
}

TEST_F(HttpGetTest, RedirectIsFollowed) {
  // A 302 with an empty body whose Location header names the second route; the reply carries the
  // second body.
  LocalHttpServer::Response moved{302, "", "text/plain"};
  moved.headers["Location"] = server_.base() + "/there";
  server_.Route("/here", moved);
  server_.Route("/there", {200, "arrived", "text/plain"});
  const HttpReply r = HttpGet({server_.base() + "/here", "t"});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "arrived");
}

// Every failure is a reply with one sentence, never an exception or a hang.
TEST_F(HttpGetTest, FailuresAreOneClearSentence) {
  // The four routes cover a reply delayed 1200 ms, a hang-up with no reply, a body of 5000 bytes
  // and a 503. /missing has no route and gets a 404.
  server_.Route("/slow", {200, "late", "text/plain", 1200});
  server_.Route("/gone", {200, "", "text/plain", 0, /*hangUp=*/true});
  server_.Route("/big", {200, std::string(5000, 'x'), "text/plain"});
  server_.Route("/err", {503, "busy", "text/plain"});
  struct Case {
    std::string url;
    int timeoutMs;
    size_t maxBytes;
    std::string expected;  // part of the error
    int status;
  };
  const std::string b = server_.base();
  // The last three addresses are refused before any request is made, so they expect status 0.
  const Case cases[] = {
      {b + "/missing", 5000, 1 << 20, "answered 404", 404},
      {b + "/err", 5000, 1 << 20, "answered 503", 503},
      {b + "/slow", 300, 1 << 20, "did not answer within 1 s", 0},
      {b + "/gone", 5000, 1 << 20, "cannot reach 127.0.0.1", 0},
      {b + "/big", 5000, 4096, "sent more than 4096 bytes", 200},
      {"file:///etc/passwd", 5000, 1 << 20, "is not an http or https address", 0},
      {"ftp://127.0.0.1/x", 5000, 1 << 20, "is not an http or https address", 0},
      {"http://", 5000, 1 << 20, "is not an http or https address", 0},
  };
  for (const Case& c : cases) {
    HttpRequest req{c.url, "t"};
    req.timeoutMs = c.timeoutMs;
    req.maxBytes = c.maxBytes;
    const HttpReply r = HttpGet(req);
    EXPECT_FALSE(r.ok) << c.url;
    EXPECT_NE(r.error.find(c.expected), std::string::npos) << c.url << ": " << r.error;
    // A status of 0 means none is checked. The oversized reply keeps its 200 status, but its body
    // must be dropped.
    if (c.status) {
      EXPECT_EQ(r.status, c.status) << c.url;
    }
    if (c.expected.find("more than") != std::string::npos) {
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST_F(HttpGetTest, ServerThatIsGoneIsNamed) {
  const std::string url = server_.base() + "/x";
  // The server is stopped after its address is taken, so the request meets a closed port and gets
  // status 0.
  server_.Stop();
  const HttpReply r = HttpGet({url, "t"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("cannot reach 127.0.0.1"), std::string::npos) << r.error;
}

// Job threads look things up while the main thread runs the application.
TEST_F(HttpGetTest, WorksFromAnotherThread) {
  server_.Route("/a", {200, "from a thread", "text/plain"});
  HttpReply r;
  // HttpGet runs on a thread with no event loop of its own while the application object lives on
  // this one.
  std::thread t([&] { r = HttpGet({server_.base() + "/a", "t"}); });
  t.join();
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.body, "from a thread");
}

TEST(ServiceBase, EnvironmentWinsWhenSet) {
  ::setenv("TAVIK_TEST_SERVICE", "http://127.0.0.1:1", 1);
  // An environment value wins only when it is non-empty. An empty or unset variable falls back to
  // the default.
  EXPECT_EQ(ServiceBase("TAVIK_TEST_SERVICE", "https://x.example"), "http://127.0.0.1:1");
  ::setenv("TAVIK_TEST_SERVICE", "", 1);
  EXPECT_EQ(ServiceBase("TAVIK_TEST_SERVICE", "https://x.example"), "https://x.example");
  ::unsetenv("TAVIK_TEST_SERVICE");
  EXPECT_EQ(ServiceBase("TAVIK_TEST_SERVICE", "https://x.example"), "https://x.example");
}

}  // namespace
}  // namespace tavik::online
