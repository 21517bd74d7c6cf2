// SPDX-License-Identifier: GPL-3.0-or-later
// One output file of a job, written so that nothing the user already has is
// lost and nothing half-made looks finished.
//
// The item is written to a new temporary file in the output folder, next to
// its final name ("Track 01.mp3.k3Xq9a.partial"), created with
// O_CREAT|O_EXCL|O_NOFOLLOW so that a planted symlink or a file of another
// run is never written through. Commit flushes it to the disk and renames it
// over the final name in one step; Discard (or destruction without Commit)
// removes it and leaves whatever held the final name untouched. After a
// crash the only trace is a file whose name says it is partial; the next
// Create for the same final name removes such leftovers (only those no live
// writer holds: each writer keeps a lock on its temporary file).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

// The part of a temporary file's name after the final name's.
inline constexpr const char* kPartialSuffix = ".partial";

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `finalPath`. False with a reason (for the
  // log and the item's outcome) when the folder refuses it or the final
  // name is taken by something a file cannot replace (a folder).
  bool Create(const std::string& finalPath);

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& finalPath() const { return finalPath_; }
  const std::string& tempPath() const { return tempPath_; }

  // Appends all of `len` bytes (retrying short writes and interruptions).
  // False once any write has failed; the first failure's reason is kept.
  bool Write(const void* data, size_t len);
  // Writes at an absolute offset (a header rewritten at the end); the
  // append position does not move.
  bool WriteAt(uint64_t offset, const void* data, size_t len);

  // Bytes appended so far.
  uint64_t size() const { return size_; }
  bool failed() const { return errno_ != 0 || !error_.empty(); }
  // Why the file failed: "No space left on device", "the file size limit
  // was reached", "'…' is a folder"; empty while all is well.
  const std::string& error() const { return error_; }

  // Flushes the data to the disk, closes the file and renames it over the
  // final name. With `replace` false an existing final name is kept and the
  // temporary removed (false, reason set). False (temporary removed) when a
  // write had failed or the flush or rename fails.
  bool Commit(bool replace = true);
  // Like Commit without replacing, but when the final name is taken the
  // file goes to the first free name "<stem> (2).<ext>", "<stem> (3).<ext>",
  // ...; finalPath() then tells the name it took. Nothing is ever replaced.
  bool CommitToFreeName();
  // Removes the temporary file; the final name is not touched.
  void Discard();

 private:
  void Fail(int err);
  bool FlushAndClose();
  // Renames the temporary file to `target` without replacing: 0 or errno.
  int RenameNoReplace(const std::string& target);
  void CloseFd();

  int fd_ = -1;
  int errno_ = 0;
  uint64_t size_ = 0;
  std::string finalPath_;
  std::string tempPath_;
  std::string error_;
};

// The reason text for an errno of a write: strerror, except for the file
// size limit (EFBIG), which names the limit.
std::string WriteErrorText(int err);

// The k-th name tried for `path` when its name is taken (k >= 2):
// "/out/Track 01.mp3" -> "/out/Track 01 (k).mp3"; a name without an
// extension (or a leading-dot name) gets the number at its end.
std::string NumberedName(const std::string& path, int k);

// True when `path` names one of OutputFile's temporary files.
bool IsPartialOutputName(const std::string& path);

}  // namespace tavik
