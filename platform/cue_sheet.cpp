// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cue_sheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/error_text.h"
#include "platform/source_check.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// OnText keeps this many bytes of a text. CdTextFromCue checks for exactly 1024 bytes to tell when
// a UTF-8 character may have been cut.
constexpr size_t kMaxTextBytes = 1024;  // a TITLE longer than this is cut
// Checked both while CueImage::Open reads the file and again in ParseCueSheet.
constexpr size_t kMaxSheetBytes = 1 << 20;
constexpr size_t kMaxFiles = 99;
constexpr size_t kMaxIndexesPerTrack = 100;

// Only `a` is folded to upper case, so `b` must be an upper-case literal to match.
bool SameWord(std::string_view a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// Splits a line into words; a word in double quotes keeps its spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  // At most 8 words are kept; the rest of a longer line is ignored.
  while (i < line.size() && words.size() < 8) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      // A quote with no closing mark runs to the end of the line. A quoted word may be empty (""),
      // which OnFile refuses as a name.
      const size_t close = line.find('"', i + 1);
      const size_t end = close == std::string_view::npos ? line.size() : close;
      words.push_back(line.substr(i + 1, end - i - 1));
      // Skips the closing quote; past the line's end this stops the loop.
      i = end + 1;
    } else {
      size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      words.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return words;
}

bool ParseNumber(std::string_view s, uint32_t max, uint32_t& value) {
  // Four digits at most (9999), so v cannot overflow before the range check.
  if (s.empty() || s.size() > 4) return false;
  uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > max) return false;
  value = v;
  return true;
}

// "mm:ss:ff" in sectors.
bool ParseTime(std::string_view s, uint32_t& sectors) {
  const size_t a = s.find(':');
  // Only the first two colons split the time. Anything after the second must be digits, so
  // "1:2:3:4" fails in the frame field.
  const size_t b = a == std::string_view::npos ? a : s.find(':', a + 1);
  if (b == std::string_view::npos) return false;
  uint32_t m = 0, sec = 0, f = 0;
  if (!ParseNumber(s.substr(0, a), 99, m) || !ParseNumber(s.substr(a + 1, b - a - 1), 59, sec) ||
      !ParseNumber(s.substr(b + 1), 74, f)) {
    return false;
  }
  // At 75 sectors a second, "01:02:03" gives (1*60+2)*75+3 = 4653.
  sectors = (m * 60 + sec) * 75 + f;
  return true;
}

bool TrackMode(std::string_view mode, bool& audio, uint32_t& bytes) {
  struct Mode {
    const char* name;
    bool audio;
    uint32_t bytes;
  };
  // CDG counts as audio with 2448-byte sectors. ReadAudio refuses any sector size other than
  // kCueSectorBytes, so such tracks lay out but cannot be read.
  static constexpr Mode kModes[] = {{"AUDIO", true, 2352},      {"MODE1/2352", false, 2352},
                                    {"MODE1/2048", false, 2048}, {"MODE2/2352", false, 2352},
                                    {"MODE2/2336", false, 2336}, {"MODE2/2048", false, 2048},
                                    {"MODE2/2324", false, 2324}, {"CDI/2336", false, 2336},
                                    {"CDI/2352", false, 2352},   {"CDG", true, 2448}};
  for (const Mode& m : kModes) {
    if (SameWord(mode, m.name)) {
      audio = m.audio;
      bytes = m.bytes;
      return true;
    }
  }
  return false;
}

std::string LineError(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

using CueWords = std::vector<std::string_view>;

// What the parser holds while it walks the sheet line by line.
struct CueParse {
  CueSheet& sheet;
  std::string& error;
  size_t lineNumber = 0;

  // The track the lines belong to so far (none before the first TRACK).
  CueTrack* Track() { return sheet.tracks.empty() ? nullptr : &sheet.tracks.back(); }

  // Always returns false, so handlers can write `return p.Fail(...)`; the message is prefixed with
  // the current line number.
  bool Fail(const std::string& what) {
    error = LineError(lineNumber, what);
    return false;
  }
};

bool FileType(std::string_view word, CueFileType& type) {
  if (SameWord(word, "BINARY")) {
    type = CueFileType::kBinary;
  } else if (SameWord(word, "MOTOROLA")) {
    type = CueFileType::kMotorola;
  } else if (SameWord(word, "WAVE")) {
    type = CueFileType::kWave;
  } else {
    return false;
  }
  return true;
}

bool OnFile(CueParse& p, const CueWords& w) {
  if (w.size() < 3 || w[1].empty()) return p.Fail("FILE needs a name and a type");
  if (p.sheet.files.size() >= kMaxFiles) return p.Fail("more than 99 FILE lines");
  CueFile f;
  f.name = std::string(w[1]);
  // A name with a zero byte would be cut short once it is used as a C path string.
  if (f.name.find('\0') != std::string::npos) return p.Fail("a FILE name holds a zero byte");
  if (!FileType(w[2], f.type)) {
    return p.Fail("FILE type '" + std::string(w[2].substr(0, 16)) + "' is not read (only BINARY, MOTOROLA and WAVE)");
  }
  p.sheet.files.push_back(std::move(f));
  return true;
}

bool OnTrack(CueParse& p, const CueWords& w) {
  // Taken before this line's track is pushed, so it is the previous track.
  const CueTrack* before = p.Track();
  CueTrack t;
  uint32_t number = 0;
  if (p.sheet.files.empty()) return p.Fail("TRACK before any FILE");
  if (w.size() < 3 || !ParseNumber(w[1], 99, number) || number == 0) {
    return p.Fail("TRACK needs a number from 1 to 99 and a mode");
  }
  // Numbers must rise by exactly one. A first track may have any number from 1 to 99, so 3 then 4
  // is accepted but 3 then 5 is not.
  if (before != nullptr && static_cast<int>(number) != before->number + 1) {
    return p.Fail("track numbers must follow one another");
  }
  if (!TrackMode(w[2], t.audio, t.sectorBytes)) {
    return p.Fail("unknown track mode '" + std::string(w[2].substr(0, 16)) + "'");
  }
  t.number = static_cast<int>(number);
  p.sheet.tracks.push_back(std::move(t));
  return true;
}

bool OnIndex(CueParse& p, const CueWords& w) {
  CueTrack* track = p.Track();
  uint32_t number = 0, at = 0;
  if (track == nullptr) return p.Fail("INDEX before TRACK");
  if (w.size() < 3 || !ParseNumber(w[1], 99, number) || !ParseTime(w[2], at)) {
    return p.Fail("INDEX needs a number and a time mm:ss:ff");
  }
  if (!track->indexes.empty() && static_cast<int>(number) <= track->indexes.back().number) {
    return p.Fail("index numbers must rise within a track");
  }
  // A track starts with INDEX 00 or 01. The sequence 00 then 02 passes here, but EveryTrackStarts
  // later rejects a track with no 01.
  if (track->indexes.empty() && number > 1) return p.Fail("a track's first index must be 00 or 01");
  if (track->indexes.size() >= kMaxIndexesPerTrack) return p.Fail("more than 100 indexes in a track");
  // The index records the last FILE seen, so the indexes of one track may lie in different files.
  track->indexes.push_back({static_cast<int>(number), p.sheet.files.size() - 1, at});
  return true;
}

// PREGAP and POSTGAP.
bool OnGap(CueParse& p, const CueWords& w) {
  CueTrack* track = p.Track();
  // Only PREGAP and POSTGAP reach this handler, so anything other than PREGAP is POSTGAP. A
  // repeated gap line overwrites the earlier value.
  const bool pregap = SameWord(w[0], "PREGAP");
  uint32_t length = 0;
  if (track == nullptr || w.size() < 2 || !ParseTime(w[1], length)) {
    return p.Fail(std::string(pregap ? "PREGAP" : "POSTGAP") + " needs a track and a time mm:ss:ff");
  }
  if (!pregap) {
    track->postgap = length;
    return true;
  }
  // A pregap is silence placed before the track's first index, so it must come before any INDEX
  // line of that track.
  if (!track->indexes.empty()) return p.Fail("PREGAP after the track's INDEX");
  track->pregap = length;
  return true;
}

void OnFlags(CueParse& p, const CueWords& w) {
  CueTrack* track = p.Track();
  // FLAGS before the first TRACK is ignored without error.
  if (track == nullptr) return;
  for (size_t i = 1; i < w.size(); ++i) {
    if (SameWord(w[i], "DCP")) track->copyPermitted = true;
    if (SameWord(w[i], "PRE")) track->preEmphasis = true;
  }
}

// TITLE, PERFORMER and SONGWRITER: of the track, or of the disc before the
// first TRACK.
void OnText(CueParse& p, const CueWords& w) {
  if (w.size() < 2) return;
  CueTrack* track = p.Track();
  // Before any TRACK, a text belongs to the disc.
  CueTexts& texts = track != nullptr ? track->texts : p.sheet.texts;
  const std::string_view cmd = w[0];
  // OnText is called only for these three commands, so the last branch is SONGWRITER.
  std::string& field = SameWord(cmd, "TITLE")       ? texts.title
                       : SameWord(cmd, "PERFORMER") ? texts.performer
                                                    : texts.songwriter;
  // Cutting at a byte count may split a UTF-8 character; CdTextFromCue drops such a cut character.
  field = std::string(w[1].substr(0, kMaxTextBytes));
}

bool ParseLine(CueParse& p, const CueWords& w) {
  const std::string_view cmd = w[0];
  if (SameWord(cmd, "FILE")) return OnFile(p, w);
  if (SameWord(cmd, "TRACK")) return OnTrack(p, w);
  if (SameWord(cmd, "INDEX")) return OnIndex(p, w);
  if (SameWord(cmd, "PREGAP") || SameWord(cmd, "POSTGAP")) return OnGap(p, w);
  if (SameWord(cmd, "FLAGS")) {
    OnFlags(p, w);
  } else if (SameWord(cmd, "TITLE") || SameWord(cmd, "PERFORMER") || SameWord(cmd, "SONGWRITER")) {
    OnText(p, w);
  }
  // REM, CATALOG, ISRC, CDTEXTFILE and unknown commands: nothing to place
  // on the disc.
  return true;
}

// Every track needs an INDEX 01 (where it starts).
bool EveryTrackStarts(const CueSheet& sheet, std::string& error) {
  if (sheet.tracks.empty()) {
    error = "the sheet names no TRACK";
    return false;
  }
  for (const CueTrack& t : sheet.tracks) {
    const bool hasStart =
        std::any_of(t.indexes.begin(), t.indexes.end(), [](const CueIndex& i) { return i.number == 1; });
    if (!hasStart) {
      error = "track " + std::to_string(t.number) + " has no INDEX 01";
      return false;
    }
  }
  return true;
}

}  // namespace

// The sheet is reset first, so after a failure it holds what was parsed up to the error, not the
// caller's old contents.
bool ParseCueSheet(std::string_view text, CueSheet& sheet, std::string& error) {
  sheet = CueSheet{};
  if (text.size() > kMaxSheetBytes) {
    error = "the sheet is larger than 1 MiB";
    return false;
  }
  // A UTF-8 byte-order mark is skipped so that the first command word is recognized.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  CueParse parse{sheet, error};
  while (!text.empty()) {
    ++parse.lineNumber;
    // Either CR or LF ends a line. With CRLF, the LF starts an empty line, which yields no words
    // and is skipped.
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const CueWords w = Words(line);
    if (!w.empty() && !ParseLine(parse, w)) return false;
  }
  // Checked only after the whole sheet has been read, so the last track also needs its INDEX 01.
  return EveryTrackStarts(sheet, error);
}

namespace {

// Lays the disc out as it walks the sheet: the sectors of the files in
// order, the gaps where the sheet puts them, and the place of every index.
class Layouter {
 public:
  // Holds references only; the file layouts, output and error string must outlive Run.
  Layouter(const std::vector<CueFileLayout>& files, CueLayout& out, std::string& error)
      : files_(files), out_(out), error_(error) {}

  // Each index first moves the layout up to its file position. File sectors between two indexes
  // therefore go to whichever track was current, and the sectors before a track's first index go
  // to the track before it.
  bool Run(const CueSheet& sheet) {
    out_ = CueLayout{};
    out_.texts = sheet.texts;
    for (size_t ti = 0; ti < sheet.tracks.size(); ++ti) {
      const CueTrack& t = sheet.tracks[ti];
      CueImageTrack it;
      it.number = t.number;
      it.audio = t.audio;
      it.texts = t.texts;
      it.copyPermitted = t.copyPermitted;
      it.preEmphasis = t.preEmphasis;
      for (size_t k = 0; k < t.indexes.size(); ++k) {
        const CueIndex& index = t.indexes[k];
        // Up to the index, the file's sectors belong to the track before it
        // (or to this one after its first index).
        if (!MoveTo(index.file, index.position)) return false;
        if (k == 0) {
          // At a track's first index, the previous track's postgap and then this track's pregap
          // are inserted as silence. This happens after the file sectors up to that index, so the
          // pregap comes before INDEX 00 when the track has one.
          if (ti > 0 && !Silence(sheet.tracks[ti - 1].postgap, sheet.tracks[ti - 1].audio)) return false;
          if (!Silence(t.pregap, t.audio)) return false;
          // From here on, sector size and the audio flag follow this track's mode. Sectors emitted
          // before its first index keep the previous track's mode, or audio at 2352 bytes before
          // any track.
          mode_ = &t;
        }
        // For an index that points back, its sector is one already laid out; otherwise it is the
        // end of the layout so far.
        const uint32_t at = backwardsSector_ >= 0 ? static_cast<uint32_t>(backwardsSector_) : sector_;
        if (index.number == 0) it.index0 = at;
        if (index.number == 1) it.start = at;
      }
      out_.tracks.push_back(std::move(it));
    }
    // The rest of the files, then the last track's postgap.
    if (!MoveTo(files_.size(), 0)) return false;
    if (!Silence(sheet.tracks.back().postgap, sheet.tracks.back().audio)) return false;
    // The lead-out is the total number of sectors laid out. Run is only reached with a non-empty
    // track list, so back() above has a track.
    out_.leadOut = sector_;
    return true;
  }

 private:
  // Emits the files' sectors up to `position` of file `file` (file ==
  // files_.size(): to the end of the last file). Sectors the sheet places
  // beyond the end of a file (a file cut short) stay on the disc but cannot
  // be read. An index before what has been laid out of the same file (a
  // sheet whose times go backwards) points into the sectors laid out
  // already; nothing moves.
  bool MoveTo(size_t file, uint32_t position) {
    backwardsSector_ = -1;
    // Same file at an earlier position: the existing segment holding it is found. For example, a
    // segment of 50 sectors from disc sector 300 with filePosition 100 maps position 120 to sector
    // 320.
    if (file == file_ && position < filePosition_) {
      for (const CueSegment& s : out_.segments) {
        if (s.file != static_cast<int>(file) || position < s.filePosition || position >= s.filePosition + s.sectors) {
          continue;
        }
        backwardsSector_ = static_cast<int64_t>(s.firstSector) + (position - s.filePosition);
        return true;
      }
      // The position lies in no stored segment of this file, such as a missing stretch, so no
      // sector can be given.
      error_ = "the sheet's indexes go backwards";
      return false;
    }
    if (file < file_) {
      error_ = "the sheet's indexes go backwards";
      return false;
    }
    // Finishing a file takes only whole sectors of the current mode; a partial sector at its end
    // is dropped.
    while (file_ < file) {
      // The rest of the current file.
      const uint64_t bytes = files_[file_].dataBytes;
      const uint64_t left = bytes > fileByte_ ? (bytes - fileByte_) / SectorBytes() : 0;
      if (!Emit(left)) return false;
      ++file_;
      filePosition_ = 0;
      fileByte_ = 0;
    }
    // The target is past the last file, so everything stored has been emitted.
    if (file == files_.size()) return true;
    // No underflow here: a lower position in the same file was handled above, and a newly reached
    // file starts at 0.
    const uint32_t count = position - filePosition_;
    const uint32_t size = SectorBytes();
    const uint64_t bytes = files_[file_].dataBytes;
    const uint64_t stored = bytes > fileByte_ ? (bytes - fileByte_) / size : 0;
    // For example, with 10 whole sectors left in the file and count 15, 10 sectors are emitted
    // from the file and 5 are marked missing.
    if (count <= stored) return Emit(count);
    return Emit(stored) && Missing(count - static_cast<uint32_t>(stored));
  }

  uint32_t SectorBytes() const { return mode_ != nullptr ? mode_->sectorBytes : kCueSectorBytes; }

  bool Grow(uint64_t count) {
    // Compared in 64 bits before sector_ moves, so the 32-bit counter cannot wrap.
    if (sector_ + count > kCueMaxSectors) {
      error_ = "the sheet describes more than 100 minutes";
      return false;
    }
    return true;
  }

  bool Emit(uint64_t count) {
    if (count == 0) return true;
    if (!Grow(count)) return false;
    CueSegment s;
    s.firstSector = sector_;
    s.sectors = static_cast<uint32_t>(count);
    s.file = static_cast<int>(file_);
    // The file offset adds the bytes already used to the data start, which is the data chunk's
    // body for WAVE.
    s.byteOffset = files_[file_].dataOffset + fileByte_;
    s.filePosition = filePosition_;
    s.sectorBytes = SectorBytes();
    // Sectors laid out before any track's first index count as audio.
    s.audio = mode_ == nullptr || mode_->audio;
    out_.segments.push_back(s);
    sector_ += static_cast<uint32_t>(count);
    filePosition_ += static_cast<uint32_t>(count);
    fileByte_ += count * s.sectorBytes;
    return true;
  }

  // Sectors the sheet puts in a file that ends before them.
  bool Missing(uint32_t count) {
    if (count == 0) return true;
    if (!Grow(count)) return false;
    CueSegment s;
    s.firstSector = sector_;
    s.sectors = count;
    s.file = kCueMissing;
    s.filePosition = filePosition_;
    s.audio = mode_ == nullptr || mode_->audio;
    out_.segments.push_back(s);
    sector_ += count;
    filePosition_ += count;
    // fileByte_ also moves past the missing sectors, so later `stored` counts for this file stay
    // at 0.
    fileByte_ += static_cast<uint64_t>(count) * SectorBytes();
    return true;
  }

  // The segment keeps CueSegment's default file. ReadAudio fills any segment with a negative file
  // other than kCueMissing with zeros.
  bool Silence(uint32_t count, bool audio) {
    if (count == 0) return true;
    if (!Grow(count)) return false;
    CueSegment s;
    s.firstSector = sector_;
    s.sectors = count;
    s.audio = audio;
    out_.segments.push_back(s);
    sector_ += count;
    return true;
  }

  const std::vector<CueFileLayout>& files_;
  CueLayout& out_;
  std::string& error_;
  const CueTrack* mode_ = nullptr;  // the track whose sectors are being laid out
  size_t file_ = 0;
  // filePosition_ counts sectors and fileByte_ counts bytes from the file's data start. They
  // differ only by the sector size, which can change between tracks.
  uint32_t filePosition_ = 0;  // sectors of the current file laid out
  uint64_t fileByte_ = 0;
  // The next disc sector, which is also the number of sectors laid out so far.
  uint32_t sector_ = 0;
  int64_t backwardsSector_ = -1;  // set by MoveTo for an index that points back
};

}  // namespace

bool LayOutCueSheet(const CueSheet& sheet, const std::vector<CueFileLayout>& files, CueLayout& layout,
                    std::string& error) {
  // The file layouts must match the sheet's FILE lines one to one, in the same order.
  if (files.size() != sheet.files.size() || sheet.tracks.empty()) {
    error = "the sheet and its files do not match";
    return false;
  }
  Layouter l(files, layout, error);
  return l.Run(sheet);
}

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// pread is repeated until n bytes arrive; EINTR retries, while end of file or an error gives
// false.
bool ReadAt(int fd, void* to, size_t n, uint64_t at) {
  auto* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    at += static_cast<uint64_t>(got);
  }
  return true;
}

}  // namespace

// Walks the RIFF chunks for "fmt " and then "data". Only 44.1 kHz, 16-bit stereo PCM is accepted,
// and the data chunk's place and size go into `layout`.
bool ReadWaveLayout(int fd, uint64_t fileBytes, CueFileLayout& layout, std::string& error) {
  uint8_t head[12];
  if (fileBytes < 12 || !ReadAt(fd, head, 12, 0) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    error = "is no WAVE file";
    return false;
  }
  bool haveFormat = false;
  // At most 256 chunk headers are read, and each must fit inside the file, so the walk always
  // ends.
  uint64_t at = 12;
  // Chunks in turn, each bounded by the file; at most a few hundred.
  for (int chunks = 0; chunks < 256 && at + 8 <= fileBytes; ++chunks) {
    uint8_t ch[8];
    if (!ReadAt(fd, ch, 8, at)) break;
    const uint32_t size = Le32(ch + 4);
    const uint64_t body = at + 8;
    if (std::memcmp(ch, "fmt ", 4) == 0) {
      uint8_t fmt[40] = {};
      // Up to 40 bytes of the format body are read, so the sub-format of an extensible header at
      // byte 24 is covered; a shorter body leaves the rest zero.
      if (size < 16 || !ReadAt(fd, fmt, std::min<uint32_t>(size, 40), body)) break;
      uint16_t format = Le16(fmt);
      if (format == 0xFFFE && size >= 40) format = Le16(fmt + 24);  // the sub-format's first two bytes
      // Requires format 1 (PCM), 2 channels, 44100 Hz, 16 bits per sample and 4-byte blocks (two
      // 16-bit samples).
      if (format != 1 || Le16(fmt + 2) != 2 || Le32(fmt + 4) != 44100 || Le16(fmt + 14) != 16 ||
          Le16(fmt + 12) != 4) {
        error = "is not 44.1 kHz 16-bit stereo PCM";
        return false;
      }
      haveFormat = true;
    } else if (std::memcmp(ch, "data", 4) == 0) {
      // A data chunk before any fmt chunk ends the walk with the format error.
      if (!haveFormat) break;
      layout.type = CueFileType::kWave;
      layout.dataOffset = body;
      // A data size past the end (a file still being written, or one whose
      // size field says 0xFFFFFFFF) holds what the file holds.
      layout.dataBytes = std::min<uint64_t>(size, fileBytes - body);
      return true;
    }
    // Chunk bodies are padded to an even length. A 9-byte chunk at offset 12 puts the next header
    // at 12+8+9+1 = 30.
    at = body + size + (size & 1);
  }
  error = haveFormat ? "has no audio data" : "is not 44.1 kHz 16-bit stereo PCM";
  return false;
}

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// The file a FILE line names: relative names in the sheet's folder and
// never outside it.
bool ResolveSheetFile(const fs::path& folder, const std::string& name, std::string& path) {
  // An absolute name is taken as normalized. A relative one is refused when its normal form is
  // empty or starts with "..", so "a/../../x" fails.
  const fs::path named(name);
  if (named.is_absolute()) {
    path = named.lexically_normal().string();
    return true;
  }
  const fs::path normal = named.lexically_normal();
  if (normal.empty() || *normal.begin() == "..") return false;
  path = (folder / normal).string();
  return true;
}

}  // namespace

CueImage::~CueImage() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

std::unique_ptr<CueImage> CueImage::Open(const std::string& path, std::string& error) {
  // Only the sheet's file name is used in messages.
  const std::string sheetName = fs::path(path).filename().string();
  std::string why;
  const int sheetFd = OpenRegularForReading(path, false, why);
  if (sheetFd < 0) {
    error = why;
    return nullptr;
  }
  std::string text;
  char buffer[65536];
  bool tooLarge = false;
  for (;;) {
    const ssize_t n = ::read(sheetFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // Reading stops once the text passes 1 MiB, so a larger file is never read whole.
    if (text.size() > kMaxSheetBytes) {
      tooLarge = true;
      break;
    }
  }
  ::close(sheetFd);
  if (tooLarge) {
    error = Quoted(sheetName) + " is larger than 1 MiB: no CUE sheet";
    return nullptr;
  }
  CueSheet sheet;
  if (!ParseCueSheet(text, sheet, why)) {
    error = Quoted(sheetName) + ": " + why;
    return nullptr;
  }
  std::unique_ptr<CueImage> image(new CueImage);
  // A bare file name has an empty parent path, so the current folder is used.
  const fs::path folder = fs::path(path).parent_path().empty() ? fs::path(".") : fs::path(path).parent_path();
  for (const CueFile& f : sheet.files) {
    std::string filePath;
    if (!ResolveSheetFile(folder, f.name, filePath)) {
      error = Quoted(f.name) + ", named in " + Quoted(sheetName) + ", lies outside the sheet's folder";
      return nullptr;
    }
    struct stat st {};
    // lstat only picks out a missing file for its own message. Other failures are left to the open
    // below, which reports them.
    if (::lstat(filePath.c_str(), &st) != 0 && errno == ENOENT) {
      error = Quoted(f.name) + ", named in " + Quoted(sheetName) + ", is missing";
      return nullptr;
    }
    const int fd = OpenRegularForReading(filePath, false, why);
    if (fd < 0) {
      error = why;
      return nullptr;
    }
    // The descriptor is stored as soon as it is open, so the CueImage destructor closes it when a
    // later step returns nullptr.
    image->fds_.push_back(fd);
    image->paths_.push_back(filePath);
    CueFileLayout layout;
    layout.type = f.type;
    struct stat fst {};
    if (::fstat(fd, &fst) != 0) {
      error = Quoted(f.name) + ": " + ErrorText(errno);
      return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(fst.st_size);
    if (f.type == CueFileType::kWave) {
      if (!ReadWaveLayout(fd, bytes, layout, why)) {
        error = Quoted(f.name) + ", named in " + Quoted(sheetName) + ", " + why;
        return nullptr;
      }
    } else {
      // BINARY and MOTOROLA files hold sectors from their first byte; only their size is set here.
      layout.dataBytes = bytes;
    }
    image->files_.push_back(layout);
  }
  if (!LayOutCueSheet(sheet, image->files_, image->layout_, why)) {
    error = Quoted(sheetName) + ": " + why;
    return nullptr;
  }
  return image;
}

bool CueImage::ReadAudio(uint32_t first, uint32_t count, uint8_t* out) const {
  if (count == 0) return true;
  // Writing `count > leadOut - first` rather than first + count avoids overflow. The whole range
  // must lie before the lead-out.
  if (first >= layout_.leadOut || count > layout_.leadOut - first) return false;
  // The segment holding `first`: the last one starting at or before it.
  auto it = std::upper_bound(layout_.segments.begin(), layout_.segments.end(), first,
                             [](uint32_t s, const CueSegment& seg) { return s < seg.firstSector; });
  // Segments are emitted with rising firstSector, so upper_bound finds the first segment after
  // `first`, and the one before it holds `first`.
  if (it == layout_.segments.begin()) return false;
  --it;
  uint32_t sector = first;
  uint8_t* to = out;
  while (count > 0) {
    // Segments follow one another without gaps, so running off the list or landing before a
    // segment means a broken layout.
    if (it == layout_.segments.end() || sector < it->firstSector) return false;
    const uint32_t inSegment = it->firstSector + it->sectors - sector;
    const uint32_t n = std::min(count, inSegment);
    const size_t bytes = static_cast<size_t>(n) * kCueSectorBytes;
    // Sectors past the end of a cut-short file cannot be read, so the whole read fails.
    if (it->file == kCueMissing) return false;
    if (it->file < 0) {
      std::memset(to, 0, bytes);
    } else {
      // Only sectors of kCueSectorBytes can be copied; other modes make the read fail.
      if (it->sectorBytes != kCueSectorBytes) return false;
      const uint64_t at = it->byteOffset + static_cast<uint64_t>(sector - it->firstSector) * kCueSectorBytes;
      if (!ReadAt(fds_[static_cast<size_t>(it->file)], to, bytes, at)) return false;
      // MOTOROLA files store each 16-bit sample in the opposite byte order, so every byte pair is
      // swapped.
      if (files_[static_cast<size_t>(it->file)].type == CueFileType::kMotorola) {
        for (size_t i = 0; i + 1 < bytes; i += 2) std::swap(to[i], to[i + 1]);
      }
    }
    to += bytes;
    sector += n;
    count -= n;
    // The iterator moves on only when this segment was used up; otherwise count is now 0 and the
    // loop ends.
    if (n == inSegment) ++it;
  }
  return true;
}

}  // namespace tavik
