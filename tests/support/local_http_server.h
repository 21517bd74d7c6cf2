// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP/1.1 server on 127.0.0.1 for tests of the online lookups: the
// test writes every reply (status, body, a delay, or a connection dropped
// without a reply) and reads back what was asked. One connection at a time,
// closed after each reply. Nothing leaves the machine.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavik::test {

class LocalHttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    int delayMs = 0;       // wait this long before answering
    bool hangUp = false;   // read the request, then close without a reply
    std::map<std::string, std::string> headers;  // extra reply headers (e.g. Location)
  };
  struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::map<std::string, std::string> headers;  // names in lower case
  };

  LocalHttpServer();  // listens on an ephemeral port at once
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  std::string base() const;  // "http://127.0.0.1:<port>"

  // The reply for a target (path with its query, exactly as requested);
  // a target without a route gets 404.
  void Route(const std::string& target, Response response);
  // The reply for every target that starts with `prefix` and has no exact route.
  void RoutePrefix(const std::string& prefix, Response response);
  std::vector<Request> requests() const;
  // Stops listening: later connections are refused (the "server gone" case).
  void Stop();

 private:
  void Serve();
  void Handle(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Response> routes_;
  std::vector<std::pair<std::string, Response>> prefixes_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace tavik::test
