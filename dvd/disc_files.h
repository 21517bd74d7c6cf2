// SPDX-License-Identifier: GPL-3.0-or-later
// Access to the files of a DVD-Video disc's VIDEO_TS folder.
//
// The information-file reader, the title listing and the DVD extraction job
// reach the disc only through this interface, so that the same code reads a
// mounted disc, a copied folder or (through another backend) a disc image or
// an unmounted device. Files are named as on the disc ("VTS_01_0.IFO",
// "VTS_01_1.VOB"); a backend matches names without regard to case, because
// Linux mounts some discs with lower-case names.
//
// All offsets and sizes are 64-bit: a title set's video object files together
// pass 4 GiB on a full disc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavik {

inline constexpr uint32_t kDvdSectorSize = 2048;
inline constexpr unsigned kMaxTitleSets = 32;
inline constexpr unsigned kMaxVobFileNumber = 98;

// One open file. Closed when the object is destroyed.
class DiscFile {
 public:
  virtual ~DiscFile() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `len` bytes at `offset` into `dst`. Returns the number of
  // bytes read: fewer than `len` only at the end of the file (0 at or past
  // it); -1 on a read error.
  virtual int64_t ReadAt(uint64_t offset, void* dst, size_t len) = 0;
};

class DiscFiles {
 public:
  virtual ~DiscFiles() = default;
  // Opens a file of the VIDEO_TS folder for reading; null when it does not
  // exist or cannot be opened. `name` is a plain file name (no folder part).
  virtual std::unique_ptr<DiscFile> Open(const std::string& name) = 0;
  // The size of a file without keeping it open; false when it is missing.
  virtual bool FileSize(const std::string& name, uint64_t* size);
  // Where the files come from, for log lines.
  virtual std::string Describe() const = 0;
};

// "VTS_%02u_0.IFO": the information file of title set n (1..32).
std::string TitleSetIfoName(unsigned titleSet);
// "VTS_%02u_%u.VOB": video object file `fileNumber` (1..98) of title set n.
std::string TitleSetVobName(unsigned titleSet, unsigned fileNumber);

// A folder backend. `root` is the folder that holds VIDEO_TS (a disc's mount
// point or a copy of a disc) or the VIDEO_TS folder itself. Null (logged)
// when no VIDEO_TS folder is found there.
std::unique_ptr<DiscFiles> OpenDiscFolder(const std::string& root);

// The backend for a disc root as the drive dialog stores it (g_drivePath).
// A folder gets the folder backend; an image file or a block device (an
// unmounted disc) the libdvdread backend (dvd/disc_files_dvdread.h).
std::unique_ptr<DiscFiles> OpenDiscFiles(const std::string& root);

// Files held in memory: for tests, fuzzing and callers that already have the
// bytes. Names are matched without regard to case like the folder backend.
class MemoryDiscFiles : public DiscFiles {
 public:
  void Add(const std::string& name, std::vector<uint8_t> bytes);
  void Remove(const std::string& name);
  std::unique_ptr<DiscFile> Open(const std::string& name) override;
  std::string Describe() const override { return "memory"; }
  // Names asked for through Open, in order (tests check what was looked at).
  const std::vector<std::string>& OpenedNames() const { return opened_; }

 private:
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;  // key: upper case
  std::vector<std::string> opened_;
};

}  // namespace tavik
