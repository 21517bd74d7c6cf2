// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/accuraterip_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/log.h"
#include "online/http_get.h"
#include "online/musicbrainz.h"

namespace tavik::online {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "/x/y/z/dBAR-nnn-hhhhhhhh-hhhhhhhh-hhhhhhhh.bin", the three folders being
// the last three digits of the first id, last first. Anything else could
// name another file of the cache folder or another address.
bool IsEntryPath(const std::string& p) {
  // '*' a lower-case hex digit, '#' a decimal digit.
  static const std::string kShape = "/*/*/*/dBAR-###-********-********-********.bin";
  if (p.size() != kShape.size()) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char want = kShape[i];
    if (want == '*' ? !IsHex(p[i]) : want == '#' ? !(p[i] >= '0' && p[i] <= '9') : p[i] != want) return false;
  }
  // The folders repeat the id's digits.
  const size_t id1 = 16;
  return p[1] == p[id1 + 7] && p[3] == p[id1 + 6] && p[5] == p[id1 + 5];
}

bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Readable(const std::string& bytes) {
  std::vector<AccurateRipBlock> blocks;
  std::string error;
  return ParseAccurateRipEntry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), blocks, error);
}

// The cached entry when it is a regular file (no link followed), younger
// than the cache's time and readable as an entry.
bool ReadCached(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st{};
  const std::time_t now = std::time(nullptr);
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= kAccurateRipMaxEntryBytes && st.st_mtime <= now &&
            now - st.st_mtime < static_cast<std::time_t>(kAccurateRipCacheDays) * 24 * 3600;
  if (ok) {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ok = done == bytes.size() && Readable(bytes);
  }
  close(fd);
  return ok;
}

// Written whole under a temporary name of its own in the same folder, then
// renamed: a reader never sees half an entry.
bool WriteCached(const std::string& folder, const std::string& path, const std::string& bytes, std::string& error) {
  if (!MakeFolders(folder)) {
    error = std::strerror(errno);
    return false;
  }
  std::string temp = folder + "/.entry-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && fsync(fd) == 0;
  if (!ok) error = done == bytes.size() ? std::strerror(errno) : "the disk is full";
  if (close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string AccurateRipCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return std::string(cache) + "/tavik/accuraterip";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.cache/tavik/accuraterip";
}

AccurateRipFetch FetchAccurateRipEntry(const std::string& entryPath, int timeoutMs) {
  AccurateRipFetch result;
  if (!IsEntryPath(entryPath)) {
    result.error = "'" + entryPath + "' is not the path of a database entry";
    return result;
  }
  const std::string folder = AccurateRipCacheFolder();
  const std::string cached = folder + entryPath.substr(entryPath.rfind('/'));
  if (ReadCached(cached, result.bytes)) {
    result.status = AccurateRipFetch::Status::kFound;
    result.fromCache = true;
    return result;
  }
  result.bytes.clear();

  HttpRequest request;
  request.url = ServiceBase("TAVIK_ACCURATERIP_URL", "http://www.accuraterip.com/accuraterip") + entryPath;
  request.userAgent = OnlineUserAgent();
  request.timeoutMs = timeoutMs;
  request.maxBytes = kAccurateRipMaxEntryBytes;
  HttpReply reply = HttpGet(request);
  if (reply.status == 404) {
    result.status = AccurateRipFetch::Status::kNotFound;
    return result;
  }
  if (!reply.ok) {
    result.error = reply.error;
    return result;
  }
  result.status = AccurateRipFetch::Status::kFound;
  result.bytes = std::move(reply.body);
  // What cannot be read is handed on (the check says so) but never kept.
  if (Readable(result.bytes)) {
    std::string error;
    if (!WriteCached(folder, cached, result.bytes, error)) {
      LogLine("cannot keep the AccurateRip entry in %s: %s", folder.c_str(), error.c_str());
    }
  }
  return result;
}

void UseOnlineAccurateRip() {
  SetAccurateRipFetcher([](const std::string& entryPath) { return FetchAccurateRipEntry(entryPath); });
}

}  // namespace tavik::online
