// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tavik::test {

namespace {

// Gives only the reason phrase of the status line; codes not listed get the generic "Status".
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

void SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE in the test process. EINTR is
    // retried; an error or 0 ends the send without a report.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back into port_.
  addr.sin_port = 0;
  // Connections wait in a backlog of 16 until Serve accepts them one by one.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once listenFd_ and port_ are set, since Serve reads listenFd_.
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() { Stop(); }

std::string LocalHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalHttpServer::Route(const std::string& target, Response response) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[target] = std::move(response);
}

void LocalHttpServer::RoutePrefix(const std::string& prefix, Response response) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefixes_.emplace_back(prefix, std::move(response));
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LocalHttpServer::Stop() {
  // exchange makes a second Stop, such as the destructor's after an explicit one, do nothing.
  // Setting stopping_ before the join lets Serve, Handle's reads and delays notice it within about
  // 50 ms.
  if (stopping_.exchange(true)) return;
  if (thread_.joinable()) thread_.join();
  // The socket is closed only after the join, so Serve never polls a closed descriptor.
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

void LocalHttpServer::Serve() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms timeout bounds how long Stop waits for the loop to see stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are handled inline, so a delayed reply holds up every later connection.
    Handle(fd);
    ::close(fd);
  }
}

void LocalHttpServer::Handle(int fd) {
  // Read up to the end of the headers (GET requests carry no body).
  std::string in;
  char buf[4096];
  // A 5 s deadline and a 64 KiB cap keep a client that never ends its headers from holding the
  // thread forever.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (in.find("\r\n\r\n") == std::string::npos && in.size() < 65536) {
    pollfd p{fd, POLLIN, 0};
    if (stopping_ || std::chrono::steady_clock::now() > until) return;
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    in.append(buf, static_cast<size_t>(n));
  }
  Request req;
  size_t lineEnd = in.find("\r\n");
  const std::string first = in.substr(0, lineEnd);
  const size_t sp1 = first.find(' ');
  // For example, in "GET /a?b HTTP/1.1" sp1 is 3 and sp2 is 8, so the target is "/a?b".
  const size_t sp2 = first.find(' ', sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return;
  req.method = first.substr(0, sp1);
  req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t pos = lineEnd + 2;
  // The loop stops at the empty line that ends the headers (end == pos).
  while (pos < in.size()) {
    const size_t end = in.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    const std::string line = in.substr(pos, end - pos);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Names are stored in lower case and the spaces before a value are stripped. A repeated
      // header keeps its last value.
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      size_t v = colon + 1;
      while (v < line.size() && line[v] == ' ') ++v;
      req.headers[name] = line.substr(v);
    }
    pos = end + 2;
  }

  Response res;
  res.status = 404;
  res.body = "not found";
  res.contentType = "text/plain";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Every parsed request is recorded, including those answered 404 or hung up on.
    requests_.push_back(req);
    // An exact route beats any prefix. Prefixes are tried in the order they were added, and the
    // first match wins.
    if (auto it = routes_.find(req.target); it != routes_.end()) {
      res = it->second;
    } else {
      for (const auto& [prefix, r] : prefixes_) {
        if (req.target.compare(0, prefix.size(), prefix) == 0) {
          res = r;
          break;
        }
      }
    }
  }
  // The delay sleeps in 10 ms steps so Stop cuts it short. For example, delayMs 1500 takes up to
  // 150 steps.
  for (int waited = 0; waited < res.delayMs && !stopping_; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // With hangUp nothing is written, and Serve then closes the socket, so the client sees the
  // connection end without a reply.
  if (res.hangUp || stopping_) return;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + Reason(res.status) + "\r\n";
  out += "Content-Type: " + res.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  for (const auto& [name, value] : res.headers) out += name + ": " + value + "\r\n";
  // Content-Length and Connection: close tell the client where the body ends; Serve closes the
  // socket after this returns.
  out += "Connection: close\r\n\r\n";
  out += res.body;
  SendAll(fd, out);
}

}  // namespace tavik::test
