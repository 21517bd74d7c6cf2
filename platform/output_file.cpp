// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

#include "core/error_text.h"

namespace tavik {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomTag() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::string tag(6, 'x');
  for (char& c : tag) c = kChars[device() % (sizeof kChars - 1)];
  return tag;
}

// The folder's entry of a renamed file reaches the disk too.
void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Removes what an earlier run of the same item left behind after a crash:
// "<name>.<6 characters>.partial" in the same folder, a regular file not
// changed for a minute that no live writer holds (every OutputFile keeps a
// lock on its temporary file).
void RemoveStalePartials(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::string prefix = name + ".";
  const std::string suffix = kPartialSuffix;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + 6 + suffix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string path = folder;
    path.append("/").append(entry);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    // A writer takes its lock just after creating its file: a file changed
    // in the last minute may be one whose lock is still to come.
    const bool old = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime + 60 < ::time(nullptr);
    if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

std::string WriteErrorText(int err) {
  if (err == EFBIG) return "the file size limit was reached";
  return ErrorText(err);
}

bool IsPartialOutputName(const std::string& path) {
  const std::string suffix = kPartialSuffix;
  return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Fail(int err) {
  if (errno_ != 0 || !error_.empty()) return;  // the first reason is the one that matters
  errno_ = err;
  error_ = WriteErrorText(err);
}

void OutputFile::CloseFd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OutputFile::Create(const std::string& finalPath) {
  Discard();
  finalPath_ = finalPath;
  errno_ = 0;
  error_.clear();
  size_ = 0;
  struct stat st{};
  if (::lstat(finalPath.c_str(), &st) == 0) {
    // Only a file (or a link, which a replacing rename swaps, never its
    // target) may stand at the name: renaming over a device, a FIFO or a
    // socket would put a plain file in its place, /dev/null included.
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISCHR(st.st_mode)  ? "a device"
                       : S_ISBLK(st.st_mode)  ? "a device"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : nullptr;
    if (what != nullptr) {
      error_ = "'" + finalPath + "' is " + what + (S_ISDIR(st.st_mode) ? "" : ", not a file");
      return false;
    }
  }
  const std::string folder = FolderOf(finalPath);
  RemoveStalePartials(folder, NameOf(finalPath));
  const std::string stem = folder + "/" + NameOf(finalPath) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = stem + RandomTag() + kPartialSuffix;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held while the file is being written: a later run cleaning up after
      // a crash leaves it alone.
      ::flock(fd, LOCK_EX | LOCK_NB);
      fd_ = fd;
      tempPath_ = candidate;
      return true;
    }
    if (errno != EEXIST) {
      const int err = errno;
      error_ = "cannot create a file in '" + folder + "': " + ErrorText(err);
      return false;
    }
  }
  error_ = "cannot create a file in '" + folder + "': too many partial files";
  return false;
}

namespace {

// Writes all `len` bytes through `once(p, len, doneSoFar)` (a write, or a
// pwrite at the running offset), going on after interruptions. `written`
// counts what reached the file; the result is 0 or the errno that stopped it
// (ENOSPC when the system accepts nothing more).
template <typename Once>
int WriteFully(const void* data, size_t len, uint64_t& written, Once once) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    const ssize_t n = once(p, len, written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    p += n;
    len -= static_cast<size_t>(n);
    written += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace

bool OutputFile::Write(const void* data, size_t len) {
  if (fd_ < 0) {
    if (error_.empty()) error_ = "the file is not open";
    return false;
  }
  if (failed()) return false;
  uint64_t written = 0;
  const int err = WriteFully(data, len, written, [&](const uint8_t* p, size_t n, uint64_t) {
    return ::write(fd_, p, n);
  });
  size_ += written;
  if (err != 0) Fail(err);
  return err == 0;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t len) {
  if (fd_ < 0 || failed()) return false;
  uint64_t written = 0;
  const int err = WriteFully(data, len, written, [&](const uint8_t* p, size_t n, uint64_t done) {
    return ::pwrite(fd_, p, n, static_cast<off_t>(offset + done));
  });
  if (err != 0) Fail(err);
  return err == 0;
}

bool OutputFile::FlushAndClose() {
  if (tempPath_.empty()) {
    if (error_.empty()) error_ = "the file is not open";
    return false;
  }
  if (!failed() && fd_ >= 0 && ::fsync(fd_) != 0) Fail(errno);
  if (fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  if (failed()) {
    Discard();
    return false;
  }
  return true;
}

int OutputFile::RenameNoReplace(const std::string& target) {
  int result = ::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the flag: a hard link never replaces either.
    result = ::link(tempPath_.c_str(), target.c_str());
    if (result == 0) ::unlink(tempPath_.c_str());
  }
  return result == 0 ? 0 : errno;
}

bool OutputFile::Commit(bool replace) {
  if (!FlushAndClose()) return false;
  int err = 0;
  if (replace) {
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) err = errno;
  } else {
    err = RenameNoReplace(finalPath_);
  }
  if (err != 0) {
    if (err == EEXIST && !replace) {
      error_ = "'" + finalPath_ + "' already exists and was kept";
    } else if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) {
      error_ = "'" + finalPath_ + "' is a folder";
    } else {
      error_ = "cannot rename the file to '" + finalPath_ + "': " + ErrorText(err);
    }
    errno_ = err;
    Discard();
    return false;
  }
  tempPath_.clear();
  SyncFolder(FolderOf(finalPath_));
  return true;
}

bool OutputFile::CommitToFreeName() {
  if (!FlushAndClose()) return false;
  // Enough numbers for any re-rip habit; past them the item fails rather
  // than searching a folder without end.
  constexpr int kMaxNumber = 9999;
  int err = 0;
  for (int k = 1; k <= kMaxNumber; ++k) {
    const std::string target = k == 1 ? finalPath_ : NumberedName(finalPath_, k);
    err = RenameNoReplace(target);
    if (err == 0) {
      finalPath_ = target;
      tempPath_.clear();
      SyncFolder(FolderOf(finalPath_));
      return true;
    }
    // A folder or a file at the name: try the next number.
    if (err != EEXIST && err != EISDIR && err != ENOTEMPTY) break;
  }
  error_ = err == EEXIST || err == EISDIR || err == ENOTEMPTY
               ? "no free name for '" + finalPath_ + "' up to number " + std::to_string(kMaxNumber)
               : "cannot rename the file to '" + finalPath_ + "': " + ErrorText(err);
  errno_ = err;
  Discard();
  return false;
}

std::string NumberedName(const std::string& path, int k) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  return path.substr(0, dot) + " (" + std::to_string(k) + ")" + path.substr(dot);
}

void OutputFile::Discard() {
  CloseFd();
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

}  // namespace tavik
