// SPDX-License-Identifier: GPL-3.0-or-later
// A CUE sheet opened over files made from the input in a private folder,
// then read at positions the input chooses (inside, across and past the
// disc's end).
//
// The input: a 13-byte head, then the sheet's text.
//   0, 1   sectors in each file (12 bits; file i holds that many plus i)
//          and stray bytes after them (4 bits)
//   2      what the first four files are, two bits each: 0 as the sheet
//          says (a WAVE file gets a proper header), 1 a WAVE header the
//          head's byte 3 damages, 2 missing, 3 a FIFO; later files as 0
//   3      the damage: bit 0 data size 0xFFFFFFFF, bit 1 an odd chunk
//          before "fmt ", bit 2 48 kHz, bit 3 mono, bit 4 no data chunk,
//          bit 5 the extensible format, bit 6 data before "fmt ", bit 7 a
//          data size larger than the file
//   4..12  three reads of 3 bytes: the first sector (20 bits; with the top
//          bit set counted back from the lead-out) and a count of 0..7
// A file's first 64 KiB hold a pattern (beyond, zeros), so every sector a
// read returns is checked against the file and place the layout names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "platform/cue_sheet.h"

namespace {

constexpr size_t kHead = 13;
constexpr size_t kPatternBytes = 65536;
constexpr uint32_t kMaxReadSectors = 7;

std::string g_folder;
std::string g_sheetPath;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The files of one input, to be removed after it.
std::vector<std::string> g_made;

void RemoveMade() {
  for (const std::string& p : g_made) ::unlink(p.c_str());
  g_made.clear();
}

void RemoveFolder() {
  RemoveMade();
  ::unlink(g_sheetPath.c_str());
  ::rmdir(g_folder.c_str());
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, static_cast<uint16_t>(x));
  Put16(v, static_cast<uint16_t>(x >> 16));
}
void PutTag(std::vector<uint8_t>& v, const char* tag) { v.insert(v.end(), tag, tag + 4); }

// A WAVE header for `dataBytes` bytes of samples; `damage` as the head's byte 3.
std::vector<uint8_t> WaveHeader(uint64_t dataBytes, uint8_t damage) {
  std::vector<uint8_t> h;
  PutTag(h, "RIFF");
  Put32(h, static_cast<uint32_t>(std::min<uint64_t>(dataBytes + 36, UINT32_MAX)));
  PutTag(h, "WAVE");
  std::vector<uint8_t> fmt;
  const bool extensible = damage & 0x20;
  const uint16_t channels = (damage & 0x08) ? 1 : 2;
  const uint32_t rate = (damage & 0x04) ? 48000 : 44100;
  Put16(fmt, extensible ? 0xFFFE : 1);
  Put16(fmt, channels);
  Put32(fmt, rate);
  Put32(fmt, rate * channels * 2);
  Put16(fmt, static_cast<uint16_t>(channels * 2));
  Put16(fmt, 16);
  if (extensible) {
    Put16(fmt, 22);
    Put16(fmt, 16);
    Put32(fmt, 3);
    Put16(fmt, 1);  // the sub-format's first two bytes: PCM
    for (int i = 0; i < 14; ++i) fmt.push_back(0);
  }
  std::vector<uint8_t> data;
  PutTag(data, "data");
  const uint32_t size = (damage & 0x01)   ? UINT32_MAX
                        : (damage & 0x80) ? static_cast<uint32_t>(std::min<uint64_t>(dataBytes + 4096, UINT32_MAX))
                                          : static_cast<uint32_t>(std::min<uint64_t>(dataBytes, UINT32_MAX));
  Put32(data, size);
  if (damage & 0x02) {
    PutTag(h, "LIST");
    Put32(h, 3);
    h.insert(h.end(), {'a', 'b', 'c', 0});  // padded to even
  }
  if (damage & 0x40) {
    if (!(damage & 0x10)) h.insert(h.end(), data.begin(), data.end());
    PutTag(h, "fmt ");
    Put32(h, static_cast<uint32_t>(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
  } else {
    PutTag(h, "fmt ");
    Put32(h, static_cast<uint32_t>(fmt.size()));
    h.insert(h.end(), fmt.begin(), fmt.end());
    if (!(damage & 0x10)) h.insert(h.end(), data.begin(), data.end());
  }
  return h;
}

// What the harness put into one file.
struct Made {
  bool regular = false;
  uint64_t size = 0;
  std::vector<uint8_t> prefix;  // the first bytes; zeros after them
  uint8_t At(uint64_t offset) const { return offset < prefix.size() ? prefix[offset] : 0; }
};

// A regular file: `head`, then pattern bytes up to 64 KiB, then zeros up to `size`.
Made MakeFile(const std::string& path, const std::vector<uint8_t>& head, uint64_t size, size_t index) {
  Made m;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return m;
  g_made.push_back(path);
  m.prefix = head;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, kPatternBytes));
  if (m.prefix.size() > n) m.prefix.resize(n);
  for (size_t i = m.prefix.size(); i < n; ++i) m.prefix.push_back(static_cast<uint8_t>(i * 31 + index * 7 + (i >> 9)));
  const bool ok = WriteAll(fd, m.prefix.data(), m.prefix.size()) && ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  ::close(fd);
  if (!ok) return Made{};
  m.regular = true;
  m.size = size;
  return m;
}

// A name the harness can make in its folder: one plain name.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() < 200 && name != "sheet.cue";
}

// Whether a read of [first, first + count) has to succeed: inside the disc,
// every run it touches readable (silence, or 2352-byte sectors of a file
// that holds them).
bool ReadableRange(const tavik::CueLayout& layout, const std::vector<Made>& made, uint32_t first, uint32_t count) {
  using namespace tavik;
  if (count == 0) return true;
  if (first >= layout.leadOut || count > layout.leadOut - first) return false;
  const uint32_t end = first + count;
  for (const CueSegment& s : layout.segments) {
    if (s.firstSector + s.sectors <= first || s.firstSector >= end) continue;
    if (s.file == kCueMissing) return false;
    if (s.file < 0) continue;
    if (s.sectorBytes != kCueSectorBytes) return false;
    const uint32_t to = std::min(end, s.firstSector + s.sectors);
    const uint64_t last = s.byteOffset + static_cast<uint64_t>(to - s.firstSector) * kCueSectorBytes;
    if (last > made[static_cast<size_t>(s.file)].size) return false;
  }
  return true;
}

// The bytes a successful read must have returned.
void CheckRead(const tavik::CueLayout& layout, const std::vector<Made>& made, const std::vector<tavik::CueFileType>& types,
               uint32_t first, uint32_t count, const uint8_t* out) {
  using namespace tavik;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t sector = first + k;
    const CueSegment* seg = nullptr;
    for (const CueSegment& s : layout.segments) {
      if (sector >= s.firstSector && sector < s.firstSector + s.sectors) seg = &s;
    }
    Check(seg != nullptr);
    const uint8_t* got = out + static_cast<size_t>(k) * kCueSectorBytes;
    if (seg->file < 0) {
      for (uint32_t i = 0; i < kCueSectorBytes; ++i) Check(got[i] == 0);
      continue;
    }
    const auto file = static_cast<size_t>(seg->file);
    const uint64_t at = seg->byteOffset + static_cast<uint64_t>(sector - seg->firstSector) * kCueSectorBytes;
    const bool swap = types[file] == CueFileType::kMotorola;
    for (uint32_t i = 0; i < kCueSectorBytes; ++i) {
      const uint32_t from = swap ? (i ^ 1u) : i;
      Check(got[i] == made[file].At(at + from));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavik::SetLogSink([](const std::string&) {});
  char inMemory[] = "/dev/shm/fuzz_cue_image.XXXXXX";
  char onDisk[] = "/tmp/fuzz_cue_image.XXXXXX";
  const char* folder = mkdtemp(inMemory);
  if (folder == nullptr) folder = mkdtemp(onDisk);
  if (folder == nullptr) std::abort();
  g_folder = folder;
  g_sheetPath = g_folder + "/sheet.cue";
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size < kHead) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + kHead), size - kHead);
  CueSheet sheet;
  std::string error;
  // The files are made for the names the sheet gives (the image parses it again).
  const bool parsed = ParseCueSheet(text, sheet, error);
  const uint32_t sectors = static_cast<uint32_t>(data[0]) << 4 | data[1] >> 4;
  const uint32_t stray = data[1] & 0x0F;
  std::vector<Made> made;
  std::vector<CueFileType> types;
  // The reads are checked byte for byte only where the harness made every
  // file (a sheet may name absolute paths, or the sheet itself).
  bool oracle = parsed;
  if (parsed) {
    for (size_t i = 0; i < sheet.files.size(); ++i) {
      const CueFile& f = sheet.files[i];
      types.push_back(f.type);
      made.emplace_back();
      bool again = false;
      for (size_t j = 0; j < i && !again; ++j) {
        if (sheet.files[j].name == f.name) {
          made.back() = made[j];  // named twice: one file
          again = true;
        }
      }
      if (again) continue;
      if (!PlainName(f.name)) {
        oracle = false;
        continue;
      }
      const int kind = i < 4 ? (data[2] >> (2 * i)) & 3 : 0;
      const std::string path = g_folder + "/" + f.name;
      if (kind == 2) continue;
      if (kind == 3) {
        if (::mkfifo(path.c_str(), 0600) == 0) g_made.push_back(path);
        continue;
      }
      const uint64_t bytes = static_cast<uint64_t>(sectors + i) * kCueSectorBytes + stray;
      std::vector<uint8_t> head;
      if (f.type == CueFileType::kWave) head = WaveHeader(bytes, kind == 1 ? data[3] : 0);
      made.back() = MakeFile(path, head, head.size() + bytes, i);
    }
  }
  {
    const int fd = ::open(g_sheetPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    const bool ok = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ::close(fd);
    if (!ok) std::abort();
  }

  std::string why;
  const std::unique_ptr<CueImage> image = CueImage::Open(g_sheetPath, why);
  if (!image) {
    Check(!why.empty());
    RemoveMade();
    return 0;
  }
  // What opens parses, and has a file for every FILE line.
  Check(parsed);
  const CueLayout& layout = image->layout();
  Check(image->filePaths().size() == sheet.files.size());
  Check(layout.tracks.size() == sheet.tracks.size() && layout.leadOut <= kCueMaxSectors);
  uint32_t at = 0;
  for (const CueSegment& s : layout.segments) {
    Check(s.firstSector == at && s.sectors > 0);
    at += s.sectors;
  }
  Check(at == layout.leadOut);
  if (oracle) {
    for (const Made& m : made) Check(m.regular);
  }

  static std::vector<uint8_t> out(kMaxReadSectors * kCueSectorBytes);
  for (int r = 0; r < 3; ++r) {
    const uint8_t* q = data + 4 + 3 * r;
    const uint32_t raw = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
                         static_cast<uint32_t>(q[2] & 0x0F) << 16;
    const uint32_t count = (q[2] >> 4) & 7;
    const uint32_t first = (q[2] & 0x80) ? layout.leadOut - (raw & 0xFFFF) : raw;  // may wrap: a hostile position
    const bool ok = image->ReadAudio(first, count, out.data());
    if (!oracle) continue;
    Check(ok == ReadableRange(layout, made, first, count));
    if (ok) CheckRead(layout, made, types, first, count, out.data());
  }
  RemoveMade();
  return 0;
}
