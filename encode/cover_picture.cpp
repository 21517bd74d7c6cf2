// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/cover_picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "core/checksums.h"
#include "core/error_text.h"
#include "core/log.h"

namespace tavik {

namespace {

// Big-endian reads; callers check beforehand that the bytes are inside the buffer.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

bool IsJpegFrameHeader(uint8_t marker) {
  // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// A frame header segment (`length` bytes from its length field on): the
// picture's size and bits per pixel.
bool ReadJpegFrameHeader(const uint8_t* segment, size_t length, CoverPicture& out, std::string& why) {
  // `length` counts from the length field: 2 length bytes, 1 precision, 2 height, 2 width and 1
  // component count make the 8-byte minimum.
  if (length < 8) {
    why = "it is a damaged JPEG picture";
    return false;
  }
  const uint32_t precision = segment[2];
  out.height = Be16(segment + 3);
  out.width = Be16(segment + 5);
  const uint32_t components = segment[7];
  if (out.width == 0 || out.height == 0 || components == 0 || precision == 0) {
    why = "it is a JPEG picture without a size";
    return false;
  }
  // Bits per pixel, e.g. 8-bit precision with 3 components gives 24.
  out.depth = precision * components;
  out.colors = 0;
  return true;
}

// Moves `i` over a scan's entropy-coded data to the marker after it. The
// data ends at the first marker other than a stuffed 0xFF00, a restart
// marker or fill bytes. False for a file cut before that marker.
bool SkipJpegScan(const uint8_t* p, size_t n, size_t& i, std::string& why) {
  for (;;) {
    const void* ff = i < n ? std::memchr(p + i, 0xFF, n - i) : nullptr;
    if (ff == nullptr) {
      why = "it is a cut JPEG picture";
      return false;
    }
    i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
    // A 0xFF as the very last byte has no marker byte after it.
    if (i + 1 >= n) {
      why = "it is a cut JPEG picture";
      return false;
    }
    const uint8_t next = p[i + 1];
    // A stuffed 0xFF00 and the restart markers RST0..RST7 belong to the scan data, so both bytes
    // are skipped. After 0xFF 0xFF, stepping one byte lets the second 0xFF be looked at as a new
    // prefix.
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      i += 2;
    } else if (next == 0xFF) {
      ++i;
    } else {
      return true;  // the marker after the scan, read by the segment loop
    }
  }
}

// Walks the JPEG's segments and scans up to its end marker (EOI), so a file
// cut anywhere before the end is refused; bytes after EOI are allowed (some
// cameras add them).
bool ParseJpeg(const uint8_t* p, size_t n, CoverPicture& out, std::string& why) {
  // The caller has checked that p[0..2] is FF D8 FF, so index 2 is the 0xFF of the first marker
  // after SOI.
  size_t i = 2;  // after SOI
  bool haveSize = false;
  for (;;) {
    if (i >= n) {
      why = "it is a cut JPEG picture";
      return false;
    }
    if (p[i] != 0xFF) {
      why = "it is a damaged JPEG picture";
      return false;
    }
    while (i < n && p[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) {
      why = "it is a cut JPEG picture";
      return false;
    }
    const uint8_t marker = p[i++];
    if (marker == 0xD9) {  // EOI
      if (!haveSize) {
        why = "it is a JPEG picture without a frame header";
        return false;
      }
      return true;
    }
    if (marker == 0x00) {
      why = "it is a damaged JPEG picture";
      return false;
    }
    // TEM (0x01), RST0..RST7 and SOI have no length field. Because `i < n` holds here, `n - i`
    // below cannot wrap.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (n - i < 2) {
      why = "it is a cut JPEG picture";
      return false;
    }
    // The length counts its own two bytes, so any value below 2 is impossible.
    const size_t length = Be16(p + i);
    if (length < 2) {
      why = "it is a damaged JPEG picture";
      return false;
    }
    if (n - i < length) {
      why = "it is a cut JPEG picture";
      return false;
    }
    // Only the first frame header sets the size; any later ones are skipped like other segments.
    if (IsJpegFrameHeader(marker) && !haveSize) {
      if (!ReadJpegFrameHeader(p + i, length, out, why)) return false;
      haveSize = true;
    }
    // After this step `i` is past the segment. For SOS (0xDA) that segment was the scan header,
    // and the entropy-coded data starts at `i`.
    i += length;
    if (marker != 0xDA) continue;  // SOS: entropy-coded data follows
    // A scan that comes before any frame header is refused.
    if (!haveSize) {
      why = "it is a damaged JPEG picture";
      return false;
    }
    if (!SkipJpegScan(p, n, i, why)) return false;
  }
}

// The 13 bytes of an IHDR chunk: the picture's size and bits per pixel, and
// whether it has a palette. False for values no PNG picture has.
bool ReadPngHeader(const uint8_t* data, CoverPicture& out, bool& palette) {
  // Reads all 13 IHDR bytes; the caller has already checked that the chunk is exactly 13 bytes
  // long.
  out.width = Be32(data);
  out.height = Be32(data + 4);
  const uint32_t bits = data[8];
  const uint8_t colorType = data[9];
  // The bit depths PNG allows for each color type: 0 gray, 2 RGB, 3 indexed, 4 gray with alpha, 6
  // RGB with alpha.
  const bool bitsFit = (colorType == 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16)) ||
                       (colorType == 3 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) ||
                       ((colorType == 2 || colorType == 4 || colorType == 6) && (bits == 8 || bits == 16));
  if (!bitsFit || out.width == 0 || out.height == 0 || out.width > 0x7FFFFFFFu || out.height > 0x7FFFFFFFu) {
    return false;
  }
  // Bits per pixel; a palette's entries are 8-bit RGB.
  switch (colorType) {
    case 0: out.depth = bits; break;
    // For example, RGB at 16 bits gives 48 bits per pixel, and RGBA at 8 bits gives 32 through the
    // default case. An indexed picture counts 24 whatever its index width.
    case 2: out.depth = 3 * bits; break;
    case 3: out.depth = 24; palette = true; break;
    case 4: out.depth = 2 * bits; break;
    default: out.depth = 4 * bits; break;
  }
  // Left at 0 here; a PLTE chunk sets it later for indexed pictures.
  out.colors = 0;
  return true;
}

// Walks the PNG's chunks, each with its CRC checked, from IHDR to IEND.
bool ParsePng(const uint8_t* p, size_t n, CoverPicture& out, std::string& why) {
  size_t i = 8;  // after the signature
  bool first = true;
  bool palette = false;
  bool havePalette = false;
  for (;;) {
    // A chunk has at least 12 bytes: 4 for the length, 4 for the type and 4 for the CRC. `i` never
    // passes `n`, so `n - i` cannot wrap.
    if (n - i < 12) {
      why = "it is a cut PNG picture";
      return false;
    }
    const uint32_t length = Be32(p + i);
    if (length > 0x7FFFFFFFu) {
      why = "it is a damaged PNG picture";
      return false;
    }
    if (n - i - 12 < length) {
      why = "it is a cut PNG picture";
      return false;
    }
    const uint8_t* type = p + i + 4;
    const uint8_t* data = p + i + 8;
    // The CRC covers the type and the data but not the length field, and it is stored right after
    // the data.
    if (Crc32(0, type, 4 + size_t{length}) != Be32(data + length)) {
      why = "it is a damaged PNG picture";
      return false;
    }
    // The first chunk must be an IHDR of exactly 13 bytes. Chunks other than IHDR, PLTE and IEND
    // are only CRC-checked.
    if (first) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13 || !ReadPngHeader(data, out, palette)) {
        why = "it is a damaged PNG picture";
        return false;
      }
      first = false;
    } else if (std::memcmp(type, "PLTE", 4) == 0) {
      // PLTE holds 1 to 256 entries of 3 bytes each.
      if (length == 0 || length % 3 != 0 || length > 3 * 256) {
        why = "it is a damaged PNG picture";
        return false;
      }
      // The entry count is kept only for indexed pictures; a PLTE in a truecolor picture is
      // accepted but not counted.
      if (palette) out.colors = length / 3;
      havePalette = true;
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      // An indexed picture that reaches IEND without a PLTE is refused.
      if (palette && !havePalette) {
        why = "it is a damaged PNG picture";
        return false;
      }
      return true;
    }
    i += 12 + size_t{length};
  }
}

// Whole MiB, rounded down. The callers pass kMaxCoverBytes + 256, which is 16,777,216 and reads
// "16 MiB"; kMaxCoverBytes alone would read "15 MiB".
std::string SizeText(size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// Tells whether a path still names the same file contents: its device, inode, size and
// modification time in nanoseconds.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t mtimeNs = 0;
  bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives the default value (size -1), so a path that stays unreadable still matches
  // its own cache entry.
  if (::stat(path.c_str(), &st) != 0) return {};
  return Identity{st.st_dev, st.st_ino, st.st_size,
                  static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct Cached {
  Identity identity;
  std::shared_ptr<const CoverPicture> picture;  // null: refused
};

// g_coverMutex guards both g_covers and g_reported. g_reported holds the paths already logged in
// this job, so each bad path is logged once.
std::mutex g_coverMutex;
std::map<std::string, Cached> g_covers;
std::set<std::string> g_reported;

}  // namespace

bool ParseCoverPicture(std::vector<uint8_t> bytes, CoverPicture& out, std::string& why) {
  why.clear();
  // `out` is reset first, and again on failure (in case a parser had already filled width and
  // height), so a refused picture leaves no partial fields.
  out = CoverPicture{};
  if (bytes.size() > kMaxCoverBytes) {
    why = "it is larger than " + SizeText(kMaxCoverBytes + 256);
    return false;
  }
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const uint8_t* p = bytes.data();
  const size_t n = bytes.size();
  bool ok;
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) {
    out.mime = "image/jpeg";
    ok = ParseJpeg(p, n, out, why);
  } else if (n >= sizeof kPng && std::memcmp(p, kPng, sizeof kPng) == 0) {
    out.mime = "image/png";
    ok = ParsePng(p, n, out, why);
  } else {
    why = "it is no JPEG or PNG picture";
    ok = false;
  }
  if (!ok) {
    out = CoverPicture{};
    return false;
  }
  // The bytes are moved in only on success.
  out.bytes = std::move(bytes);
  return true;
}

bool LoadCoverPicture(const std::string& path, CoverPicture& out, std::string& why) {
  out = CoverPicture{};
  why.clear();
  // Not blocking on a pipe or a device that is no file at all.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = std::string("cannot read it: ") + ErrorText(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  struct stat st {};
  int err = 0;
  // A failed fstat keeps its errno in `err`; the two refusals below are reported through `why`
  // instead.
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    why = "it is no regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxCoverBytes) {
    why = "it is larger than " + SizeText(kMaxCoverBytes + 256);
  } else {
    // Read to the end (the file may have grown), never past the limit.
    bytes.resize(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
      if (have == bytes.size()) {
        if (bytes.size() > kMaxCoverBytes) break;
        bytes.resize(std::min(bytes.size() * 2, kMaxCoverBytes + 1));
      }
      const ssize_t r = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (r < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      if (r == 0) break;
      have += static_cast<size_t>(r);
    }
    bytes.resize(have);
  }
  ::close(fd);
  // A read error wins over any other reason; the descriptor is already closed on every path by
  // this point.
  if (err != 0) {
    why = std::string("cannot read it: ") + ErrorText(err);
    return false;
  }
  if (!why.empty()) return false;
  return ParseCoverPicture(std::move(bytes), out, why);
}

std::shared_ptr<const CoverPicture> ItemCoverPicture(const ItemTags& tags) {
  if (tags.coverPath.empty()) return nullptr;
  const std::string& path = tags.coverPath;
  // The file's identity is taken before the lock is held, then compared with the cached one.
  const Identity identity = IdentityOf(path);
  std::lock_guard lock(g_coverMutex);
  // A hit returns the shared picture, or null for a refused file, so an unchanged file is neither
  // read nor logged again.
  if (const auto it = g_covers.find(path); it != g_covers.end() && it->second.identity == identity) {
    return it->second.picture;
  }
  auto picture = std::make_shared<CoverPicture>();
  std::string why;
  // operator[] creates the entry, or overwrites the stale one when the file has changed since it
  // was read.
  Cached& entry = g_covers[path];
  entry.identity = identity;
  if (LoadCoverPicture(path, *picture, why)) {
    entry.picture = std::move(picture);
  } else {
    entry.picture = nullptr;
    // insert(...).second is true only the first time a path fails in a job, so only that first
    // failure is logged.
    if (g_reported.insert(path).second) LogLine("cover picture %s not embedded: %s", path.c_str(), why.c_str());
  }
  return entry.picture;
}

void ForgetCoverPictures() {
  std::lock_guard lock(g_coverMutex);
  g_covers.clear();
  g_reported.clear();
}

// Writes, in order, big-endian 32-bit fields for the type, MIME length, MIME text, description
// length, width, height, depth, color count and data length, then the data. The 32 reserved bytes
// are those eight 4-byte fields.
std::vector<uint8_t> FlacPictureBlockBody(const CoverPicture& picture) {
  std::vector<uint8_t> out;
  out.reserve(32 + picture.mime.size() + picture.bytes.size());
  auto put32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  };
  put32(kFrontCoverType);
  put32(static_cast<uint32_t>(picture.mime.size()));
  out.insert(out.end(), picture.mime.begin(), picture.mime.end());
  put32(0);  // no description
  put32(picture.width);
  put32(picture.height);
  put32(picture.depth);
  put32(picture.colors);
  put32(static_cast<uint32_t>(picture.bytes.size()));
  out.insert(out.end(), picture.bytes.begin(), picture.bytes.end());
  return out;
}

std::string Base64Encode(const uint8_t* data, size_t length) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each 3 bytes become 4 characters, padding included; for example, 4 bytes take 8 characters.
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left over fills one character and 2 bits of a second, then "=="; two bytes left over
  // give three characters and one "=".
  if (length - i == 1) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += "==";
  } else if (length - i == 2) {
    const uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += '=';
  }
  return out;
}

std::string MetadataBlockPictureValue(const CoverPicture& picture) {
  const std::vector<uint8_t> body = FlacPictureBlockBody(picture);
  return Base64Encode(body.data(), body.size());
}

}  // namespace tavik
