// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/disc_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "dvd/disc_files_dvdread.h"
#include "platform/source_check.h"

namespace tavik {

namespace {

// Folds only the ASCII letters a-z, so names match case-insensitively in ASCII alone; any other
// byte stays as it is. For example, "vts_01_1.vob" becomes "VTS_01_1.VOB".
std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Refuses the empty name, "." and "..", and any name with a slash or a NUL. A name that passes,
// joined to the folder, names one entry directly inside that folder, and its c_str() carries the
// whole name.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` whose name equals `name` ignoring case; the exact
// name is preferred. Empty when there is none.
std::string FindEntry(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  struct stat st{};
  // The exact name wins as soon as lstat finds the entry, whatever its type; callers check the
  // type afterwards.
  if (::lstat(exact.c_str(), &st) == 0) return exact;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  const std::string wanted = UpperAscii(name);
  std::string found;
  // The first entry that matches ignoring case, in readdir order, is taken. If several entries
  // differ only in case and none is exact, which one is returned depends on the directory's order.
  while (dirent* e = ::readdir(dir)) {
    if (UpperAscii(e->d_name) == wanted) {
      found = folder + "/" + e->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

class FolderFile : public DiscFile {
 public:
  // Owns the descriptor and closes it on destruction. The size is the one taken when the file was
  // opened.
  FolderFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FolderFile() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  // Loops over short reads and retries after EINTR. It returns the bytes read, fewer at end of
  // file. It returns -1 only when an error comes before any byte; a later error returns the
  // partial count. It stops before an offset beyond INT64_MAX, which off_t cannot hold.
  int64_t ReadAt(uint64_t offset, void* dst, size_t len) override {
    auto* out = static_cast<uint8_t*>(dst);
    size_t done = 0;
    while (done < len) {
      const uint64_t at = offset + done;
      if (at > static_cast<uint64_t>(INT64_MAX)) break;
      const ssize_t n = ::pread(fd_, out + done, len - done, static_cast<off_t>(at));
      if (n < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<int64_t>(done) : -1;
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
  }

 private:
  int fd_;
  uint64_t size_;
};

class FolderDiscFiles : public DiscFiles {
 public:
  explicit FolderDiscFiles(std::string videoTs) : videoTs_(std::move(videoTs)) {}

  std::unique_ptr<DiscFile> Open(const std::string& name) override {
    if (!IsPlainName(name)) return nullptr;
    const std::string path = FindEntry(videoTs_, name);
    if (path.empty()) return nullptr;
    // Opened without blocking and checked on the descriptor: a FIFO in a
    // file's place would otherwise hang the reader.
    std::string refused;
    const int fd = OpenRegularForReading(path, false, refused);
    if (fd < 0) {
      // The entry exists (it was just listed): whatever keeps it from being
      // read is worth a line.
      LogLine("dvd: %s; not read", refused.c_str());
      return nullptr;
    }
    // The size is taken from the opened descriptor, so it belongs to the file actually opened.
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<FolderFile>(fd, static_cast<uint64_t>(st.st_size));
  }

  // Answers from stat without opening the file, following symbolic links. If
  // CheckReadableSourceFile gives no reason, the logged line falls back to the path.
  bool FileSize(const std::string& name, uint64_t* size) override {
    if (!IsPlainName(name)) return false;
    const std::string path = FindEntry(videoTs_, name);
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
      // Named like a disc file but something else (a FIFO, a device): say so
      // once here, as Open would, instead of leaving the file silently out.
      std::string refused;
      if (!CheckReadableSourceFile(path, refused) || S_ISBLK(st.st_mode))
        LogLine("dvd: %s; not read", refused.empty() ? path.c_str() : refused.c_str());
      return false;
    }
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  std::string Describe() const override { return videoTs_; }

 private:
  std::string videoTs_;
};

class MemoryFile : public DiscFile {
 public:
  explicit MemoryFile(std::shared_ptr<const std::vector<uint8_t>> bytes) : bytes_(std::move(bytes)) {}
  uint64_t Size() const override { return bytes_->size(); }
  // An offset at or past the end reads 0 bytes, and reads near the end are short. For example,
  // with 10 bytes, offset 8 and len 5, it copies 2.
  int64_t ReadAt(uint64_t offset, void* dst, size_t len) override {
    if (offset >= bytes_->size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes_->size() - offset));
    std::memcpy(dst, bytes_->data() + offset, n);
    return static_cast<int64_t>(n);
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

}  // namespace

// The default opens the file only to report its size; the file is closed again when the pointer
// goes out of scope.
bool DiscFiles::FileSize(const std::string& name, uint64_t* size) {
  auto file = Open(name);
  if (!file) return false;
  *size = file->Size();
  return true;
}

// %02u pads to two digits but does not cut: title set 3 gives "VTS_03_0.IFO", title set 123 gives
// "VTS_123_0.IFO".
std::string TitleSetIfoName(unsigned titleSet) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", titleSet);
  return name;
}

std::string TitleSetVobName(unsigned titleSet, unsigned fileNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_%u.VOB", titleSet, fileNumber);
  return name;
}

// Trailing slashes are stripped, but a lone "/" is kept. VIDEO_TS is first looked for inside the
// root in any case; otherwise the root itself is accepted when its last component reads VIDEO_TS
// ignoring case. For example, "/mnt/disc/" looks for "/mnt/disc/VIDEO_TS".
std::unique_ptr<DiscFiles> OpenDiscFolder(const std::string& root) {
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) {
    LogLine("dvd: no disc folder given");
    return nullptr;
  }
  std::string videoTs = FindEntry(base, "VIDEO_TS");
  if (videoTs.empty() || !IsDirectory(videoTs)) {
    // The VIDEO_TS folder itself may have been chosen.
    const size_t slash = base.find_last_of('/');
    const std::string last = slash == std::string::npos ? base : base.substr(slash + 1);
    if (UpperAscii(last) == "VIDEO_TS" && IsDirectory(base)) {
      videoTs = base;
    } else {
      LogLine("dvd: no VIDEO_TS folder in %s", base.c_str());
      return nullptr;
    }
  }
  return std::make_unique<FolderDiscFiles>(videoTs);
}

std::unique_ptr<DiscFiles> OpenDiscFiles(const std::string& root) {
  // A folder is read directly; an image file or a device through libdvdread.
  struct stat st {};
  // A path that cannot be stat'ed, or is neither a regular file nor a block device, falls through
  // to the folder path, which logs why it fails.
  if (!root.empty() && ::stat(root.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    return OpenDiscImage(root);
  }
  return OpenDiscFolder(root);
}

void MemoryDiscFiles::Add(const std::string& name, std::vector<uint8_t> bytes) {
  // The key is the upper-cased name, so adding a name in another case replaces the earlier file.
  // The bytes are shared, so files already opened keep them after Remove or replacement.
  files_[UpperAscii(name)] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

void MemoryDiscFiles::Remove(const std::string& name) { files_.erase(UpperAscii(name)); }

std::unique_ptr<DiscFile> MemoryDiscFiles::Open(const std::string& name) {
  // Every requested name is recorded as given, including names that are not found.
  opened_.push_back(name);
  auto it = files_.find(UpperAscii(name));
  if (it == files_.end()) return nullptr;
  return std::make_unique<MemoryFile>(it->second);
}

}  // namespace tavik
