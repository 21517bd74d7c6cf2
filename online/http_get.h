// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP(S) GET, synchronous, for the front ends' online lookups (disc
// databases, cover pictures). It lives outside the engine because it runs on
// Qt Network; the engine gets what it needs through callbacks the front ends
// set. Any thread may call it while a QCoreApplication exists (the GUI has
// one; tavik-rip makes one with ScopedCoreApplication before it goes online).
//
// Nothing here throws and nothing fails a rip: every failure comes back as a
// reply with ok == false and one sentence in `error`.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

class QCoreApplication;

namespace tavik::online {

struct HttpRequest {
  std::string url;                // http:// or https:// only
  std::string userAgent;          // sent as User-Agent (some services require one)
  std::map<std::string, std::string> headers;  // extra request headers
  int timeoutMs = 15000;          // for the whole exchange, redirects included
  std::size_t maxBytes = 16u << 20;  // a longer body is refused, not truncated
};

struct HttpReply {
  bool ok = false;     // a 2xx status and the whole body within maxBytes
  int status = 0;      // HTTP status, 0 when no reply came
  std::string body;    // the bytes received (also for non-2xx replies)
  std::string contentType;
  std::string error;   // empty when ok; else e.g. "the server did not answer within 15 s"
};

HttpReply HttpGet(const HttpRequest& request);

// The address a lookup goes to: the value of the environment variable
// `envName` when it is set and not empty (tests point the program at their
// own server this way), else `fallback`.
std::string ServiceBase(const char* envName, const std::string& fallback);

// Makes a QCoreApplication for the calling (main) thread when none exists,
// for the command-line ripper; keeps numbers formatted the C way afterwards
// (Qt sets the locale from the environment). Does nothing when an
// application object already exists.
class ScopedCoreApplication {
 public:
  ScopedCoreApplication();
  ~ScopedCoreApplication();
  ScopedCoreApplication(const ScopedCoreApplication&) = delete;
  ScopedCoreApplication& operator=(const ScopedCoreApplication&) = delete;

 private:
  std::unique_ptr<QCoreApplication> app_;
};

}  // namespace tavik::online
