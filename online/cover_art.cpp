// SPDX-License-Identifier: GPL-3.0-or-later
#include "online/cover_art.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "online/http_get.h"
#include "online/musicbrainz.h"

namespace tavik::online {
namespace {

// Largest accepted cover body, 8 MiB (8 × 1,048,576 = 8,388,608 bytes); HttpGet refuses a longer
// reply rather than truncating it.
constexpr std::size_t kMaxCoverBytes = 8u << 20;

// Accepts only the 8-4-4-4-12 layout of lower-case hex digits with dashes at 8, 13, 18 and 23, so
// the id can go into a file name and a URL path with no slash or dot in it.
bool IsReleaseId(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Creates each prefix of `path` that ends before a slash, then `path` itself, like mkdir -p; pos
// starts at 1 so a leading "/" is not tried as an empty name. EEXIST is accepted at every level,
// so the final stat confirms the result is a directory and not a file of that name.
bool MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Refuses a symbolic link in the last component and reads at most 8 bytes, enough for both
// signatures PictureKind knows; an empty or unreadable file counts as no picture.
bool IsPictureFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char head[8] = {};
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  return n > 0 && !PictureKind(std::string(head, static_cast<size_t>(n))).empty();
}

// Writes to a sibling temporary named with the process id, flushes it with fsync and only then
// renames it over `path`, so a reader sees either no file or the complete one; any failure removes
// the temporary.
bool WriteWhole(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".part" + std::to_string(getpid());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; zero or any other error ends the loop, and the
    // size check below then fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = done == bytes.size() && fsync(fd) == 0;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string CoverCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is ignored, since the XDG base directory rules allow only absolute
  // paths.
  if (cache && cache[0] == '/') return std::string(cache) + "/tavik/covers";
  const char* home = std::getenv("HOME");
  // With HOME unset or empty the folder falls under /tmp.
  return std::string(home && *home ? home : "/tmp") + "/.cache/tavik/covers";
}

std::string PictureKind(const std::string& b) {
  // A JPEG file begins with the start-of-image marker FF D8, followed by the FF of the next
  // marker.
  if (b.size() >= 3 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8 &&
      static_cast<unsigned char>(b[2]) == 0xFF)
    return "jpg";
  // The eight-byte PNG file signature.
  if (b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return "png";
  return {};
}

CoverResult FetchFrontCover(const std::string& mbid, int timeoutMs) {
  CoverResult result;
  // Checked first because the id becomes part of the cached file's name.
  if (!IsReleaseId(mbid)) {
    result.message = "no cover: the release has no valid id";
    return result;
  }
  const std::string folder = CoverCacheFolder();
  // A cached picture ends the call without any request; jpg is tried before png.
  for (const char* ext : {"jpg", "png"}) {
    const std::string cached = folder + "/" + mbid + "." + ext;
    if (IsPictureFile(cached)) {
      result.path = cached;
      return result;
    }
  }
  HttpRequest req;
  req.url = ServiceBase("TAVIK_COVERART_URL", "https://coverartarchive.org") + "/release/" + mbid + "/front-500";
  req.userAgent = OnlineUserAgent();
  req.timeoutMs = timeoutMs;
  req.maxBytes = kMaxCoverBytes;
  const HttpReply reply = HttpGet(req);
  // 404 is told apart from other failures because it means the archive answered but holds no front
  // cover.
  if (reply.status == 404) {
    result.message = "the Cover Art Archive has no front cover of this release";
    return result;
  }
  if (!reply.ok) {
    result.message = "no cover: " + reply.error;
    return result;
  }
  const std::string kind = PictureKind(reply.body);
  if (kind.empty()) {
    result.message = "no cover: the Cover Art Archive sent something that is not a JPEG or PNG picture";
    return result;
  }
  const std::string path = folder + "/" + mbid + "." + kind;
  // The folder is made only at this point, so a failed lookup leaves nothing on disk.
  if (!MakeFolders(folder) || !WriteWhole(path, reply.body)) {
    result.message = "no cover: cannot write " + path + ": " + std::strerror(errno);
    return result;
  }
  result.path = path;
  return result;
}

}  // namespace tavik::online
