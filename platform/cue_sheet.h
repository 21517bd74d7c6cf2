// SPDX-License-Identifier: GPL-3.0-or-later
// CUE sheets read as written: the files a sheet names (one or several;
// BINARY, MOTOROLA or WAVE), its tracks with INDEX 00/01, PREGAP and
// POSTGAP, and the texts TITLE, PERFORMER and SONGWRITER, laid out as a
// disc: sectors counted as a drive counts them (the first track's INDEX 01
// of a sheet without gaps at sector 0), so the CD layer can serve its
// table of contents and audio frames from the files.
//
// The parser is bounded: it accepts only what it can place on a disc of at
// most 99 tracks and 100 minutes, and refuses the rest with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {

inline constexpr uint32_t kCueSectorBytes = 2352;
// 100 minutes of sectors: nothing on a CD lies beyond.
inline constexpr uint32_t kCueMaxSectors = 100 * 60 * 75;

enum class CueFileType : uint8_t { kBinary, kMotorola, kWave };

struct CueTexts {
  std::string title, performer, songwriter;
};

// One FILE line.
struct CueFile {
  std::string name;  // as written
  CueFileType type = CueFileType::kBinary;
};

struct CueIndex {
  int number = 0;         // 0..99
  size_t file = 0;        // the FILE it lies in (index into CueSheet::files)
  uint32_t position = 0;  // sectors from the start of that file
};

struct CueTrack {
  int number = 0;
  bool audio = true;
  uint32_t sectorBytes = kCueSectorBytes;  // bytes per sector in its file
  uint32_t pregap = 0;                     // sectors of silence not in the file
  uint32_t postgap = 0;
  bool copyPermitted = false;  // FLAGS DCP
  bool preEmphasis = false;    // FLAGS PRE
  std::vector<CueIndex> indexes;  // in sheet order
  CueTexts texts;
};

// What the text of a sheet says.
struct CueSheet {
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  CueTexts texts;  // disc level
};

// Parses the text of a sheet (track numbers must follow one another) (a UTF-8 byte-order mark, CR LF line ends and
// unknown commands are accepted). False with a reason ("line 7: INDEX
// before TRACK") when the text does not describe a disc.
bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error);

// A run of sectors the sheet puts beyond the end of its file.
inline constexpr int kCueMissing = -2;

// A run of the disc's sectors: from a file, or silence (a gap the sheet
// says is not in the files).
struct CueSegment {
  uint32_t firstSector = 0;
  uint32_t sectors = 0;
  int file = -1;             // index into CueImage's files; -1: silence; kCueMissing: unreadable
  uint32_t filePosition = 0; // the run's first sector, counted in its file
  uint64_t byteOffset = 0;   // where the run's first sector starts in the file
  uint32_t sectorBytes = kCueSectorBytes;
  bool audio = true;
};

struct CueImageTrack {
  int number = 0;
  bool audio = true;
  uint32_t start = 0;         // INDEX 01
  int64_t index0 = -1;        // INDEX 00, -1 when none
  bool copyPermitted = false;
  bool preEmphasis = false;
  CueTexts texts;
};

// How the sectors of one FILE are stored in it.
struct CueFileLayout {
  CueFileType type = CueFileType::kBinary;
  uint64_t dataOffset = 0;  // WAVE: where the samples start
  uint64_t dataBytes = 0;   // bytes of sectors the file holds
};

// The sheet laid out as a disc over its files. Not thread-safe for reads
// from several threads at once (a CD handle is read by one thread).
struct CueLayout {
  std::vector<CueImageTrack> tracks;
  std::vector<CueSegment> segments;  // in order, no holes, from sector 0
  uint32_t leadOut = 0;
  CueTexts texts;
};

// Lays a parsed sheet out over files whose stored layouts are given (one
// per FILE). Sectors the sheet places beyond the end of a file (one cut
// short) are on the disc but unreadable; an index that goes back within
// its file points into what is laid out already (its track comes out
// empty or overlapping, as the sheet says). False with a reason when the
// disc grows longer than 100 minutes.
bool LayOutCueSheet(const CueSheet& sheet, const std::vector<CueFileLayout>& files, CueLayout& layout,
                    std::string& error);

// The stored layout of a WAVE file from its first bytes and its size: the
// data chunk's place and size. False with a reason when it is no RIFF WAVE
// file or not 44.1 kHz 16-bit stereo PCM.
bool ReadWaveLayout(int fd, uint64_t fileBytes, CueFileLayout& layout, std::string& error);

// A sheet opened over its files.
class CueImage {
 public:
  ~CueImage();
  CueImage(const CueImage&) = delete;
  CueImage& operator=(const CueImage&) = delete;

  // Reads the sheet at `path` and opens every file it names: relative
  // names in the sheet's folder (a name that leads out of it with ".." is
  // refused), absolute names as they stand. Null with a reason that names
  // the file at fault ("'Track 02.bin', named in 'x.cue', is missing";
  // "'a.wav' is not 44.1 kHz 16-bit stereo PCM").
  static std::unique_ptr<CueImage> Open(const std::string& path, std::string& error);

  const CueLayout& layout() const { return layout_; }
  // The files in FILE order, as opened.
  const std::vector<std::string>& filePaths() const { return paths_; }
  CueFileType fileType(size_t i) const { return files_.at(i).type; }

  // Reads `count` sectors from `first` into `out` (count × 2352 bytes;
  // audio as little-endian 16-bit stereo, data sectors raw, gaps zero).
  // False when a sector lies outside the disc, is stored in another size
  // than 2352 bytes, or a file cannot be read.
  bool ReadAudio(uint32_t first, uint32_t count, uint8_t* out) const;

 private:
  CueImage() = default;
  CueLayout layout_;
  std::vector<CueFileLayout> files_;
  std::vector<std::string> paths_;
  std::vector<int> fds_;
};

}  // namespace tavik
