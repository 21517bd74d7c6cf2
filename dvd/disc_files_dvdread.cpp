// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/disc_files_dvdread.h"

#include <dvdread/dvd_reader.h>

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "platform/source_check.h"

namespace tavik {

namespace {

// Formats only error-level libdvdread messages into one log line; every other level is dropped. A
// message longer than the 511 characters the buffer holds is cut short by vsnprintf.
void SilentLog(void* /*priv*/, dvd_logger_level_t level, const char* fmt, va_list args) {
  if (level != DVD_LOGGER_LEVEL_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, fmt, args);
  LogLine("libdvdread: %s", line);
}

// Handed to DVDOpen2 so that libdvdread's messages go through SilentLog and not to stdout.
const dvd_logger_cb kLogger = {SilentLog};

// What a file name asks for: title set (0 = the video manager), domain and,
// for title VOBs, the part number 1..9.
struct FileKey {
  int titleSet = 0;
  dvd_read_domain_t domain = DVD_READ_INFO_FILE;
  int part = 0;
};

// Upper-cases the name, then accepts only 12-character names of the form VIDEO_TS.xxx (title set
// 0) or VTS_nn_k.xxx. For example "vts_03_2.vob" gives title set 3, part 2 and
// DVD_READ_TITLE_VOBS.
bool ParseName(const std::string& name, FileKey* key) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto ext = [&](const char* e) { return n.size() > 4 && n.compare(n.size() - 4, 4, e) == 0; };
  std::string stem;
  if (n.size() == 12 && n.compare(0, 8, "VIDEO_TS") == 0) {
    key->titleSet = 0;
    key->part = 0;
  } else if (n.size() == 12 && n.compare(0, 4, "VTS_") == 0 && n[6] == '_' && std::isdigit(static_cast<unsigned char>(n[4])) &&
             std::isdigit(static_cast<unsigned char>(n[5])) && std::isdigit(static_cast<unsigned char>(n[7]))) {
    key->titleSet = (n[4] - '0') * 10 + (n[5] - '0');
    key->part = n[7] - '0';
    // Two digits allow 0..99, but only title sets 1..kMaxTitleSets are accepted.
    if (key->titleSet < 1 || key->titleSet > static_cast<int>(kMaxTitleSets)) return false;
  } else {
    return false;
  }
  // Information and backup files exist only as part 0, so a name like VTS_01_1.IFO is refused.
  if (ext(".IFO") && key->part == 0) {
    key->domain = DVD_READ_INFO_FILE;
  } else if (ext(".BUP") && key->part == 0) {
    key->domain = DVD_READ_INFO_BACKUP_FILE;
  } else if (ext(".VOB")) {
    key->domain = key->part == 0 ? DVD_READ_MENU_VOBS : DVD_READ_TITLE_VOBS;
    if (key->titleSet == 0 && key->part != 0) return false;
  } else {
    return false;
  }
  return true;
}

// The reader shared by every open file of one backend. libdvdread's reader
// is not meant for use from several threads at once: every call holds the
// lock.
struct Reader {
  dvd_reader_t* dvd = nullptr;
  std::string path;
  std::mutex mutex;
  // Set by exchange, so the scrambled-sector message is logged once per backend, across all of its
  // files.
  std::atomic<bool> scrambledLogged{false};
  // Runs when the last shared owner, the backend or any still-open file, lets go. Files can
  // therefore outlive the backend.
  ~Reader() {
    if (dvd != nullptr) DVDClose(dvd);
  }
};

class DvdReadFile : public DiscFile {
 public:
  DvdReadFile(std::shared_ptr<Reader> reader, dvd_file_t* file, bool blocks, uint64_t offset, uint64_t size)
      : reader_(std::move(reader)), file_(file), blocks_(blocks), offset_(offset), size_(size) {}
  // Takes the lock because other files may be using the same reader at the same moment.
  ~DvdReadFile() override {
    std::lock_guard lock(reader_->mutex);
    DVDCloseFile(file_);
  }
  uint64_t Size() const override { return size_; }

  // Clamps the length to the end of the file before locking. For example, size 5000, offset 4096
  // and len 2048 reads 904 bytes. Only block reads add offset_, which is the start of this title
  // part within libdvdread's joined file.
  int64_t ReadAt(uint64_t offset, void* dst, size_t len) override {
    if (offset >= size_) return 0;
    if (len > size_ - offset) len = static_cast<size_t>(size_ - offset);
    if (len == 0) return 0;
    std::lock_guard lock(reader_->mutex);
    return blocks_ ? ReadBlocks(offset_ + offset, static_cast<uint8_t*>(dst), len) : ReadBytes(offset, dst, len);
  }

 private:
  // Information files: byte reads.
  int64_t ReadBytes(uint64_t offset, void* dst, size_t len) {
    // DVDFileSeek takes a 32-bit offset, so larger offsets fail instead of wrapping.
    if (offset > INT32_MAX) return -1;
    if (DVDFileSeek(file_, static_cast<int32_t>(offset)) != static_cast<int32_t>(offset)) return -1;
    const ssize_t n = DVDReadBytes(file_, dst, len);
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }

  // Video objects: whole blocks only, through a bounce buffer when the
  // range is not block-aligned.
  int64_t ReadBlocks(uint64_t offset, uint8_t* dst, size_t len) {
    // For example, offset 3000 and len 2000 give blocks 1..2. The range is not aligned, so 4096
    // bytes go into the bounce buffer and 2000 bytes are copied out from byte 952.
    const uint64_t firstBlock = offset / kDvdSectorSize;
    const uint64_t lastBlock = (offset + len - 1) / kDvdSectorSize;
    const size_t count = static_cast<size_t>(lastBlock - firstBlock + 1);
    // DVDReadBlocks takes an int block number.
    if (lastBlock > INT32_MAX) return -1;
    const bool aligned = offset % kDvdSectorSize == 0 && len % kDvdSectorSize == 0;
    uint8_t* target = dst;
    if (!aligned) {
      bounce_.resize(count * kDvdSectorSize);
      target = bounce_.data();
    }
    const ssize_t n = DVDReadBlocks(file_, static_cast<int>(firstBlock), count, target);
    // A short block count fails the whole read; no partial data is returned.
    if (n != static_cast<ssize_t>(count)) return -1;
    for (size_t i = 0; i < count; ++i) {
      // A single scrambled sector anywhere in the range fails the read.
      if (DvdSectorScrambled(target + i * kDvdSectorSize)) {
        if (!reader_->scrambledLogged.exchange(true)) {
          LogLine("dvd: %s is encrypted and could not be decrypted (the decryption library libdvdread looks for "
                  "is not installed); nothing is read from it",
                  reader_->path.c_str());
        }
        return -1;
      }
    }
    if (!aligned) std::memcpy(dst, target + offset % kDvdSectorSize, len);
    return static_cast<int64_t>(len);
  }

  std::shared_ptr<Reader> reader_;
  dvd_file_t* file_;
  bool blocks_;
  uint64_t offset_;  // where this part starts in libdvdread's file
  uint64_t size_;
  // Reused across reads; it only grows, to the size of the largest unaligned read.
  std::vector<uint8_t> bounce_;
};

class DvdReadDiscFiles : public DiscFiles {
 public:
  explicit DvdReadDiscFiles(std::shared_ptr<Reader> reader) : reader_(std::move(reader)) {}

  std::unique_ptr<DiscFile> Open(const std::string& name) override {
    FileKey key;
    uint64_t offset = 0;
    uint64_t size = 0;
    // Locate takes the non-recursive mutex itself, so it must run before the lock below is taken.
    if (!ParseName(name, &key) || !Locate(key, &offset, &size)) return nullptr;
    std::lock_guard lock(reader_->mutex);
    dvd_file_t* file = DVDOpenFile(reader_->dvd, key.titleSet, key.domain);
    if (file == nullptr) return nullptr;
    const bool blocks = key.domain == DVD_READ_MENU_VOBS || key.domain == DVD_READ_TITLE_VOBS;
    return std::make_unique<DvdReadFile>(reader_, file, blocks, offset, size);
  }

  // Answers from DVDFileStat alone; no file is opened.
  bool FileSize(const std::string& name, uint64_t* size) override {
    FileKey key;
    uint64_t offset = 0;
    return ParseName(name, &key) && Locate(key, &offset, size);
  }

  std::string Describe() const override { return reader_->path; }

 private:
  // Where the named file lies in libdvdread's file of its domain, and its size.
  bool Locate(const FileKey& key, uint64_t* offset, uint64_t* size) {
    std::lock_guard lock(reader_->mutex);
    dvd_stat_t st{};
    // A stat size of zero or less counts as a missing file.
    if (DVDFileStat(reader_->dvd, key.titleSet, key.domain, &st) != 0 || st.size <= 0) return false;
    *offset = 0;
    if (key.domain != DVD_READ_TITLE_VOBS) {
      *size = static_cast<uint64_t>(st.size);
      return true;
    }
    // The part must exist according to the stat and be at most 9. For example, with part sizes
    // 1073709056, 1073709056 and 500000, part 3 starts at 2147418112 and is 500000 bytes long.
    if (key.part < 1 || key.part > st.nr_parts || key.part > 9) return false;
    for (int p = 0; p < key.part - 1; ++p) *offset += static_cast<uint64_t>(st.parts_size[p]);
    *size = static_cast<uint64_t>(st.parts_size[key.part - 1]);
    return true;
  }

  std::shared_ptr<Reader> reader_;
};

}  // namespace

// Requires an MPEG-2 pack header with no stuffing, so the PES packet starts at byte 14. Its stream
// id (byte 17) must be private stream 1 or an audio/video id, and the scrambling-control bits 0x30
// of its flags byte (0x14) are then tested. A pack with stuffing is reported as not scrambled.
bool DvdSectorScrambled(const uint8_t* s) {
  const bool pack = s[0] == 0 && s[1] == 0 && s[2] == 1 && s[3] == 0xBA && (s[4] & 0xC0) == 0x40;
  if (!pack || (s[13] & 0x07) != 0) return false;
  const bool pes = s[14] == 0 && s[15] == 0 && s[16] == 1;
  // Packets with the MPEG-2 header extension carry the scrambling bits.
  const uint8_t id = s[17];
  const bool extended = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
  return pes && extended && (s[0x14] & 0x30) != 0;
}

std::unique_ptr<DiscFiles> OpenDiscImage(const std::string& path) {
  // A cut-short image is refused before libdvdread reads past its end.
  std::string refused;
  if (!CheckImageComplete(path, refused)) {
    LogLine("dvd: %s; not read", refused.c_str());
    return nullptr;
  }
  auto reader = std::make_shared<Reader>();
  reader->path = path;
  // On failure the shared reader is destroyed with a null handle, so nothing is closed.
  reader->dvd = DVDOpen2(nullptr, &kLogger, path.c_str());
  if (reader->dvd == nullptr) {
    LogLine("dvd: libdvdread cannot open %s", path.c_str());
    return nullptr;
  }
  dvd_file_t* vmg = DVDOpenFile(reader->dvd, 0, DVD_READ_INFO_FILE);
  if (vmg == nullptr) {
    LogLine("dvd: %s holds no DVD-Video disc (no VIDEO_TS.IFO)", path.c_str());
    return nullptr;
  }
  // The probe only proves that VIDEO_TS.IFO exists. When it is missing, returning null drops the
  // reader, and its destructor closes the disc.
  DVDCloseFile(vmg);
  return std::make_unique<DvdReadDiscFiles>(std::move(reader));
}

}  // namespace tavik
