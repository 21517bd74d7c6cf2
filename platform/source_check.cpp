// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/source_check.h"

#include "core/error_text.h"
#include "core/log.h"
#include "platform/cue_sheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fstream>
#include <sstream>

namespace tavik {

namespace {

// Logical block size assumed for both ISO 9660 and UDF reads here, and the size of every sector
// this file reads.
constexpr uint64_t kSector = 2048;

const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

uint32_t Le32(const uint8_t* p) {
  // `p[3]` is widened to 32 bits before the shift by 24, so a high byte of 0x80 or more stays a
  // plain unsigned value instead of going through `int`.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool ReadSector(int fd, uint64_t sector, uint8_t* buf) {
  // Only a full 2048-byte read counts; a short read at the end of a truncated image is a failure.
  const ssize_t n = ::pread(fd, buf, kSector, static_cast<off_t>(sector * kSector));
  return n == static_cast<ssize_t>(kSector);
}

// The end of the ISO 9660 volume: volume space size x logical block size.
uint64_t IsoVolumeBytes(int fd) {
  uint8_t s[kSector];
  // The volume descriptor set starts at sector 16 and ends with type 255.
  for (uint64_t sector = 16; sector < 16 + 32; ++sector) {
    if (!ReadSector(fd, sector, s) || std::memcmp(s + 1, "CD001", 5) != 0) return 0;
    if (s[0] == 1) {
      // The little-endian copies of the volume space size and the logical block size. For example,
      // 300000 blocks of 2048 bytes declare 614400000 bytes. A block size of 0 falls back to 2048.
      const uint64_t blocks = Le32(s + 80);
      const uint64_t blockSize = Le16(s + 128);
      return blocks * (blockSize == 0 ? kSector : blockSize);
    }
    if (s[0] == 255) return 0;
  }
  return 0;
}

// The end of the UDF partition, found through the anchor at sector 256 and
// the partition descriptor of the main volume descriptor sequence.
uint64_t UdfVolumeBytes(int fd) {
  uint8_t s[kSector];
  // Tag 2 is the anchor volume descriptor pointer. Its main sequence extent gives the length in
  // bytes at 16 and the starting sector at 20.
  if (!ReadSector(fd, 256, s) || Le16(s) != 2) return 0;
  const uint64_t length = Le32(s + 16) / kSector;
  const uint64_t location = Le32(s + 20);
  // Starts as the end of the descriptor sequence itself, at least one sector. An image cut inside
  // the sequence still counts as short.
  uint64_t end = (location + std::max<uint64_t>(length, 1)) * kSector;
  // At most 64 descriptors are read. A failed read stops the scan but keeps the end found so far.
  for (uint64_t i = 0; i < std::min<uint64_t>(length, 64); ++i) {
    if (!ReadSector(fd, location + i, s)) break;
    const uint16_t tag = Le16(s);
    if (tag == 8) break;  // terminating descriptor
    if (tag == 5) {       // partition descriptor
      // Partition starting sector and length in sectors. For example, start 257 and 100000 blocks
      // give an end of 100257 × 2048 bytes.
      const uint64_t start = Le32(s + 188);
      const uint64_t blocks = Le32(s + 192);
      end = std::max(end, (start + blocks) * kSector);
    }
  }
  return end;
}

}  // namespace

int OpenRegularForReading(const std::string& path, bool allowDevice, std::string& error) {
  // `O_NONBLOCK` keeps the open of a FIFO from waiting for a writer, and `O_NOCTTY` keeps a
  // terminal from becoming the controlling one. The type is checked only after opening, on the
  // same descriptor that is returned.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    error = err == ELOOP ? "'" + path + "' is a symlink loop" : "cannot open '" + path + "': " + ErrorText(err);
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    error = "cannot open '" + path + "': " + ErrorText(errno);
    ::close(fd);
    return -1;
  }
  // `allowDevice` admits block devices (a drive). FIFOs, character devices, sockets and folders
  // are always refused.
  if (!S_ISREG(st.st_mode) && !(allowDevice && S_ISBLK(st.st_mode))) {
    error = "'" + path + "' is " + KindOf(st.st_mode) + ", not a file" + (allowDevice ? " or drive" : "");
    ::close(fd);
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Back to blocking reads for the caller. If the flags cannot be read, the descriptor stays
  // non-blocking.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool CheckReadableSourceFile(const std::string& path, std::string& error) {
  // Opens and closes again only, so a drive passes as well as a file.
  const int fd = OpenRegularForReading(path, true, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A file a TOC sheet names must be what a disc image is made of: a WAVE
// file of CD audio, or raw sectors (a whole number of 2352-byte sectors).
// Anything else (a text file, a file of the system) is refused by name.
static bool CheckTocSourceFile(const std::string& path, const std::string& name, std::string& error) {
  const int fd = OpenRegularForReading(path, false, error);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = ::fstat(fd, &st) == 0;
  const uint64_t bytes = ok ? static_cast<uint64_t>(st.st_size) : 0;
  uint8_t head[4] = {};
  const bool riff = ok && ::pread(fd, head, 4, 0) == 4 && std::memcmp(head, "RIFF", 4) == 0;
  if (riff) {
    CueFileLayout layout;
    std::string why;
    ok = ReadWaveLayout(fd, bytes, layout, why);
    if (!ok) error = "'" + name + "' " + why;
  } else if (bytes == 0 || bytes % 2352 != 0) {
    ok = false;
    error = "'" + name + "' is neither CD audio in a WAVE file nor a raw image of whole 2352-byte sectors";
  }
  ::close(fd);
  return ok;
}

bool CheckSheetFiles(const std::string& sheet, std::string& error) {
  const std::string lower = Lower(sheet);
  // The extension is compared case-insensitively, so "Disc.CUE" counts. Files with any other
  // extension pass unchecked.
  const bool cue = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".cue") == 0;
  const bool toc = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".toc") == 0;
  if (!cue && !toc) return true;
  if (cue) {
    // The sheet is read as written: every file it names opened and checked.
    return CueImage::Open(sheet, error) != nullptr;
  }
  const int fd = OpenRegularForReading(sheet, false, error);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  ssize_t n;
  // A sheet is a few kilobytes; a huge one is not a sheet worth reading.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  const size_t slash = sheet.rfind('/');
  // Keeps the trailing slash. It is empty when the sheet has no slash, so names stay relative to
  // the working folder.
  const std::string folder = slash == std::string::npos ? "" : sheet.substr(0, slash + 1);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // Strips a UTF-8 byte order mark that begins a line.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos) continue;
    size_t j = line.find_first_of(" \t", i);
    if (j == std::string::npos) continue;
    const std::string keyword = Lower(line.substr(i, j - i));
    // Only FILE, AUDIOFILE and DATAFILE lines, in any case, name files. A keyword with nothing
    // after it was skipped above.
    if (keyword != "file" && keyword != "audiofile" && keyword != "datafile") continue;
    i = line.find_first_not_of(" \t", j);
    if (i == std::string::npos) continue;
    std::string name;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      // A name whose opening quote is never closed skips the line.
      if (close == std::string::npos) continue;
      name = line.substr(i + 1, close - i - 1);
    } else {
      // An unquoted name also stops at a carriage return, so CRLF sheets give clean names.
      const size_t end = line.find_first_of(" \t\r", i);
      name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    if (name.empty() || name == "-") continue;
    const std::string path = name[0] == '/' ? name : folder + name;
    struct stat st{};
    // Only ENOENT is reported as missing. Other stat errors reach CheckTocSourceFile, which
    // reports its own open error.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      // With no slash, `slash` is npos and npos + 1 wraps to 0, so the whole sheet name is shown.
      error = "'" + name + "', named in '" + sheet.substr(slash + 1) + "', is missing";
      return false;
    }
    if (!CheckTocSourceFile(path, name, error)) return false;
    LogLine("cd: %s: audio from %s", sheet.c_str(), path.c_str());
  }
  return true;
}

// The larger of the two readings. An image with neither structure declares 0, and so is never
// reported as short.
uint64_t DeclaredImageBytes(int fd) { return std::max(IsoVolumeBytes(fd), UdfVolumeBytes(fd)); }

bool CheckImageComplete(const std::string& path, std::string& error) {
  const int fd = OpenRegularForReading(path, true, error);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = true;
  // Only regular files are measured; a drive passes without the size check.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t declared = DeclaredImageBytes(fd);
    const auto size = static_cast<uint64_t>(st.st_size);
    // For example, 614400000 declared bytes against a 600000000-byte file fails the check.
    if (declared > size) {
      error = "'" + path + "' is cut short: it holds " + std::to_string(size) + " of the " +
              std::to_string(declared) + " bytes of its volume";
      ok = false;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace tavik
