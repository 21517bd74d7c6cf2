// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "core/encoder_tables.h"
#include "encode/cover_picture.h"
#include "encode/genres.h"

namespace tavik::cli {
namespace {

// Converts each byte as unsigned char, because passing a negative char to tolower is undefined.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool ParseUnsigned(const std::string& text, unsigned long& value) {
  // Digits only: no sign, space or empty text. At most 9 digits keep the value below
  // 1,000,000,000, so strtoul cannot overflow even where unsigned long is 32 bits.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  value = std::strtoul(text.c_str(), nullptr, 10);
  return true;
}

// Finds `text` (compared ignoring case) in a list of names; -1 if absent.
template <size_t N>
int IndexOfName(const char* const (&names)[N], const std::string& text) {
  // Both sides are lowered on each pass, so the table's spelling need not be lowercase. The first
  // match wins.
  for (size_t i = 0; i < N; ++i) {
    if (Lower(names[i]) == Lower(text)) return static_cast<int>(i);
  }
  return -1;
}

// Index of `value` in a table of numbers; -1 if absent.
template <typename Table>
int IndexOfValue(const Table& table, unsigned long value) {
  // Exact numeric match, first index wins. Callers store this index, not the number itself.
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] == value) return static_cast<int>(i);
  }
  return -1;
}

std::string JoinValues(const auto& table) {
  // Writes the entries separated by ", " with nothing before the first. A three-entry table a, b,
  // c gives "a, b, c" for the error messages.
  std::ostringstream out;
  for (size_t i = 0; i < table.size(); ++i) out << (i ? ", " : "") << table[i];
  return out.str();
}

// Holds references to the Options being filled and to the caller's error text. lastClipHasTitle
// says whether the clip at the back of o.clips already has a title, so that the next --title
// starts a new clip instead of overwriting it.
struct Parser {
  Options& o;
  std::string& error;
  bool lastClipHasTitle = false;

  // Always returns false, so a handler can end with return p.Fail(...) and still leave the message
  // in `error`.
  bool Fail(const std::string& message) {
    error = message;
    return false;
  }

  bool Range(const std::string& opt, const std::string& v, unsigned long lo, unsigned long hi,
             unsigned long& out) {
    // Both bounds are inclusive. For --track with 0..255, "255" passes, while "256", "-1" and
    // "1e2" fail.
    if (!ParseUnsigned(v, out) || out < lo || out > hi) {
      return Fail(opt + ": expected a whole number from " + std::to_string(lo) + " to " +
                  std::to_string(hi) + ", got '" + v + "'");
    }
    return true;
  }

  // A picture named on the command line is checked now: a typing error
  // stops the command before anything is ripped.
  bool Cover(const std::string& opt, const std::string& v) {
    // Loading the picture in full is the check. The stored path is absolute and normalized when
    // that works, and the text as given when it does not.
    CoverPicture picture;
    std::string why;
    if (v.empty()) return Fail(opt + ": expected a JPEG or PNG file");
    if (!LoadCoverPicture(v, picture, why)) return Fail(opt + ": '" + v + "' cannot be used: " + why);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(v, ec);
    o.tags.cover = ec ? v : absolute.lexically_normal().string();
    return true;
  }

  bool Rate(const std::string& opt, const std::string& v, uint8_t& index) {
    unsigned long hz = 0;
    // The value must equal an entry of kSampleRates exactly. A number that is not in the table
    // gives the same error as text that is not a number.
    const int i = ParseUnsigned(v, hz) ? IndexOfValue(kSampleRates, hz) : -1;
    if (i < 0) return Fail(opt + ": expected one of " + JoinValues(kSampleRates) + " (Hz), got '" + v + "'");
    index = static_cast<uint8_t>(i);
    return true;
  }

  template <typename Table>
  bool Bitrate(const std::string& opt, const std::string& v, const Table& table, uint8_t& index) {
    unsigned long kbps = 0;
    const int i = ParseUnsigned(v, kbps) ? IndexOfValue(table, kbps) : -1;
    if (i < 0) return Fail(opt + ": expected one of " + JoinValues(table) + " (kbps), got '" + v + "'");
    index = static_cast<uint8_t>(i);
    return true;
  }

  bool Choice(const std::string& opt, const std::string& v, std::initializer_list<const char*> names,
              uint8_t& index) {
    // Each name is compared with the lowered value, so the names passed in must be lowercase. The
    // stored index is the name's position: "--mp3-channels Joint" gives 2.
    int i = 0;
    for (const char* n : names) {
      if (Lower(v) == n) {
        index = static_cast<uint8_t>(i);
        return true;
      }
      ++i;
    }
    std::string list;
    for (const char* n : names) list += std::string(list.empty() ? "" : ", ") + n;
    return Fail(opt + ": expected one of " + list + ", got '" + v + "'");
  }

  bool Level(const std::string& opt, const std::string& v, uint16_t& level) {
    unsigned long n = 0;
    // Levels run from 1 to 900. Range has already written the message when it fails.
    if (!Range(opt, v, 1, 900, n)) return false;
    level = static_cast<uint16_t>(n);
    return true;
  }

  // Splits TITLE,CHAPTER,FROM[,TO] at commas. "2,3,1:30,2:00.5" gives title 2, chapter 3, fromMs
  // 90000 and toMs 120500.
  bool Clip(const std::string& v) {
    // TITLE,CHAPTER,FROM[,TO]
    std::vector<std::string> parts;
    std::stringstream in(v);
    std::string part;
    while (std::getline(in, part, ',')) parts.push_back(part);
    unsigned long title = 0, chapter = 0;
    ClipSpec c;
    uint32_t from = 0;
    // Title must be 1..99 and chapter 1..999. FROM must parse as a time. Any failure gives one
    // message covering the whole value.
    if ((parts.size() != 3 && parts.size() != 4) || !ParseUnsigned(parts[0], title) ||
        !ParseUnsigned(parts[1], chapter) || title < 1 || title > 99 || chapter < 1 || chapter > 999 ||
        !ParseTimeMs(parts[2], from)) {
      return Fail("--clip: expected TITLE,CHAPTER,FROM[,TO] (times as seconds or h:mm:ss), got '" + v + "'");
    }
    c.title = static_cast<uint16_t>(title);
    c.chapter = static_cast<uint16_t>(chapter);
    c.fromMs = from;
    // TO is optional. Whether it lies after FROM is checked in ParseFrom, once all options are in.
    if (parts.size() == 4) {
      uint32_t to = 0;
      if (!ParseTimeMs(parts[3], to)) return Fail("--clip: bad end time '" + parts[3] + "'");
      c.toMs = to;
    }
    o.clips.push_back(c);
    // Marks the clip as titled, so a later --title starts another clip instead of changing this
    // one.
    lastClipHasTitle = true;
    return true;
  }
};

using Handler = std::function<bool(Parser&, const std::string& opt, const std::string& value)>;
// takesValue decides whether ParseFrom takes the next argument (or the =value) as the value, or
// rejects an inline value.
struct OptionDef {
  bool takesValue;
  Handler handle;
};

const std::map<std::string, OptionDef>& OptionTable() {
  // Built once on first use. Flag handlers such as `return p.o.quiet = true` return the assigned
  // true. Handlers that fail go through p.Fail, which returns false and ends parsing.
  static const std::map<std::string, OptionDef> table = {
      {"--help", {false, [](Parser& p, auto&, auto&) { return p.o.helpRequested = true; }}},
      {"--quiet", {false, [](Parser& p, auto&, auto&) { return p.o.quiet = true; }}},
      {"--defaults", {false, [](Parser& p, auto&, auto&) { return p.o.ignoreSavedSettings = true; }}},
      {"--out", {true, [](Parser& p, auto& opt, auto& v) {
         // An empty folder name is refused here. Creating the folder and checking it is writable
         // happen later.
         if (v.empty()) return p.Fail(opt + ": needs a folder");
         p.o.outDir = v;
         return true;
       }}},
      {"--format", {true, [](Parser& p, auto& opt, auto& v) {
         const std::string f = Lower(v);
         // o.command is already set when options are handled, because the sub-command precedes
         // them. That is why ac3 and dts are accepted only after dvd, and the error lists them
         // only there.
         if (f == "mp3") p.o.format = kFormatMp3;
         else if (f == "ogg") p.o.format = kFormatOgg;
         else if (f == "wav") p.o.format = kFormatWav;
         else if (f == "flac") p.o.format = kFormatFlac;
         else if (f == "opus") p.o.format = kFormatOpus;
         else if (f == "ac3" && p.o.command == Command::kDvd) p.o.format = kFormatAc3;
         else if (f == "dts" && p.o.command == Command::kDvd) p.o.format = kFormatDts;
         else if (p.o.command == Command::kDvd) return p.Fail(opt + ": expected mp3, ogg, wav, flac, opus, ac3 or dts, got '" + v + "'");
         else return p.Fail(opt + ": expected mp3, ogg, wav, flac or opus, got '" + v + "'");
         return true;
       }}},
      {"--tracks", {true, [](Parser& p, auto& opt, auto& v) {
         // ParseTrackList writes o.tracks only on success, so a bad list leaves any earlier
         // --tracks value as it was.
         if (!ParseTrackList(v, p.o.tracks)) return p.Fail(opt + ": expected a list like 1,3,5-7, got '" + v + "'");
         return true;
       }}},
      // DVD clips
      {"--clip", {true, [](Parser& p, auto&, auto& v) { return p.Clip(v); }}},
      // tags
      {"--tag-title", {true, [](Parser& p, auto&, auto& v) { p.o.tags.title = v; return true; }}},
      {"--artist", {true, [](Parser& p, auto&, auto& v) { p.o.tags.artist = v; return true; }}},
      {"--album", {true, [](Parser& p, auto&, auto& v) { p.o.tags.album = v; return true; }}},
      {"--comment", {true, [](Parser& p, auto&, auto& v) { p.o.tags.comment = v; return true; }}},
      // Free text, as in the tag dialog ("2004", "2004/05", "1999-12-31"),
      // on one line.
      {"--year", {true, [](Parser& p, auto& opt, auto& v) {
         // Bytes below 0x20 (newlines, tabs) and 0x7F are refused. Other text, such as "2004/05",
         // is kept as it stands.
         for (const char c : v) {
           if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
             return p.Fail(opt + ": the year is one line of text without control characters");
           }
         }
         p.o.tags.year = v;
         return true;
       }}},
      {"--overwrite", {false, [](Parser& p, auto&, auto&) {
         // --overwrite and --no-overwrite set the same field, so whichever comes last on the
         // command line wins.
         p.o.settings.existingFiles = kExistingReplace;
         return true;
       }}},
      {"--name-pattern", {true, [](Parser& p, auto& opt, auto& v) {
         // Same control-character rule as --year. Whether the text is valid UTF-8 is checked
         // before this handler runs.
         for (const char c : v) {
           if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
             return p.Fail(opt + ": the pattern is one line of text without control characters");
           }
         }
         p.o.namePattern = v;
         return true;
       }}},
      {"--dry-run", {false, [](Parser& p, auto&, auto&) { return p.o.dryRun = true; }}},
      {"--no-overwrite", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.existingFiles = kExistingKeepBoth;
         return true;
       }}},
      {"--cover", {true, [](Parser& p, auto& opt, auto& v) { return p.Cover(opt, v); }}},
      {"--cover-file", {false, [](Parser& p, auto&, auto&) { return p.o.settings.coverFile = true; }}},
      {"--no-cover-file", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.coverFile = false;
         return true;
       }}},
      {"--lookup", {false, [](Parser& p, auto&, auto&) {
         p.o.lookup = true;
         return true;
       }}},
      {"--no-lookup", {false, [](Parser& p, auto&, auto&) {
         p.o.lookup = false;
         return true;
       }}},
      {"--track", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         // 0 is accepted. An explicit value, 0 included, replaces the per-item default number in
         // ApplyTags.
         if (!p.Range(opt, v, 0, 255, n)) return false;
         p.o.tags.trackNumber = static_cast<uint16_t>(n);
         return true;
       }}},
      {"--genre", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         // genreIndex keeps 0 for "none" and stores genre number n as n + 1: "--genre 17" stores
         // 18.
         if (Lower(v) == "none") {
           p.o.tags.genreIndex = 0;
         } else if (ParseUnsigned(v, n)) {
           if (n >= GenreCount()) return p.Fail(opt + ": genre numbers run from 0 to 147, got '" + v + "'");
           p.o.tags.genreIndex = static_cast<uint16_t>(n + 1);
         } else {
           // A name goes through GenreNumberByName, and a negative result means unknown. A known
           // name is shifted by one like a number.
           const int g = GenreNumberByName(v.c_str());
           if (g < 0) return p.Fail(opt + ": unknown genre '" + v + "' (see --help for the list)");
           p.o.tags.genreIndex = static_cast<uint16_t>(g + 1);
         }
         return true;
       }}},
      // MP3
      {"--mp3-rate", {true, [](Parser& p, auto& opt, auto& v) { return p.Rate(opt, v, p.o.settings.mp3SampleRateIndex); }}},
      {"--mp3-channels", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Choice(opt, v, {"mono", "stereo", "joint"}, p.o.settings.mp3ChannelsIndex);
       }}},
      {"--mp3-bitrate", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Bitrate(opt, v, kMp3Bitrates, p.o.settings.mp3BitrateIndex);
       }}},
      {"--mp3-preset", {true, [](Parser& p, auto& opt, auto& v) {
         // A preset name is tried first. Only when none matches is a plain number 0..22 taken as
         // the index.
         int i = IndexOfName(kMp3PresetNames, v);
         unsigned long n = 0;
         if (i < 0 && ParseUnsigned(v, n) && n <= 22) i = static_cast<int>(n);
         if (i < 0) return p.Fail(opt + ": unknown preset '" + v + "' (see --help for the list)");
         p.o.settings.mp3QualityIndex = static_cast<uint8_t>(i);
         return true;
       }}},
      {"--mp3-vbr", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long q = 0;
         // Giving a quality also turns VBR on. Quality runs from 0 to 9.
         if (!p.Range(opt, v, 0, 9, q)) return false;
         p.o.settings.mp3VbrEnabled = true;
         p.o.settings.mp3VbrQuality = static_cast<int32_t>(q);
         return true;
       }}},
      {"--mp3-vbr-max", {true, [](Parser& p, auto& opt, auto& v) {
         // Sets only the ceiling's index. VBR stays as it was unless --mp3-vbr turns it on.
         return p.Bitrate(opt, v, kMp3Bitrates, p.o.settings.mp3VbrMaxBitrateIndex);
       }}},
      {"--mp3-nonlinear", {false, [](Parser& p, auto&, auto&) { return p.o.settings.mp3NonlinearPsycho = true; }}},
      // Ogg
      {"--ogg-quality", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long q = 0;
         // Quality 0..20 turns variable bit rate on. It does not turn burstable off, which
         // --ogg-burst and --ogg-bitrate do.
         if (!p.Range(opt, v, 0, 20, q)) return false;
         p.o.settings.oggVbrEnabled = true;
         p.o.settings.oggVbrQuality = static_cast<int32_t>(q);
         return true;
       }}},
      {"--ogg-bitrate", {true, [](Parser& p, auto& opt, auto& v) {
         // Constant bit rate: variable and burstable off.
         if (!p.Bitrate(opt, v, kOggBitrates, p.o.settings.oggCbrIndex)) return false;
         p.o.settings.oggVbrEnabled = false;
         p.o.settings.oggBbrEnabled = false;
         return true;
       }}},
      {"--ogg-burst", {true, [](Parser& p, auto& opt, auto& v) {
         // NOMINAL:MIN:MAX in kbps; burstable on, variable off.
         std::vector<std::string> parts;
         // "128:96:192" splits into nominal 128, minimum 96 and maximum 192. Each must be an entry
         // of kOggBitrates.
         std::stringstream in(v);
         std::string part;
         while (std::getline(in, part, ':')) parts.push_back(part);
         if (parts.size() != 3) return p.Fail(opt + ": expected NOMINAL:MIN:MAX in kbps, got '" + v + "'");
         Settings& s = p.o.settings;
         if (!p.Bitrate(opt, parts[0], kOggBitrates, s.oggBbrNominalIndex) ||
             !p.Bitrate(opt, parts[1], kOggBitrates, s.oggBbrMinIndex) ||
             !p.Bitrate(opt, parts[2], kOggBitrates, s.oggBbrMaxIndex)) {
           return false;
         }
         // The order checks compare table positions, not kbps. Any of the three indices may
         // already have been stored when a check fails, but the whole parse fails then.
         if (s.oggBbrMinIndex > s.oggBbrMaxIndex) {
           return p.Fail(opt + ": the minimum " + parts[1] + " is above the maximum " + parts[2]);
         }
         if (s.oggBbrNominalIndex < s.oggBbrMinIndex || s.oggBbrNominalIndex > s.oggBbrMaxIndex) {
           return p.Fail(opt + ": the nominal " + parts[0] + " is not between the minimum and the maximum");
         }
         // Burstable replaces variable. Only one of the two Ogg rate modes is left on.
         s.oggBbrEnabled = true;
         s.oggVbrEnabled = false;
         return true;
       }}},
      {"--ogg-rate", {true, [](Parser& p, auto& opt, auto& v) { return p.Rate(opt, v, p.o.settings.oggSampleRateIndex); }}},
      {"--ogg-channels", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Choice(opt, v, {"mono", "stereo", "5.1"}, p.o.settings.oggChannelsIndex);
       }}},
      // FLAC
      {"--flac-level", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         // FLAC levels run from 0 to 8.
         if (!p.Range(opt, v, 0, 8, n)) return false;
         p.o.settings.flacCompressionLevel = static_cast<uint8_t>(n);
         return true;
       }}},
      {"--flac-verify", {false, [](Parser& p, auto&, auto&) { return p.o.settings.flacVerify = true; }}},
      {"--no-flac-verify", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.flacVerify = false;
         return true;
       }}},
      // Opus
      {"--opus-bitrate", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         // The bounds are the named Opus constants. The value is kept in kbps, not as a table
         // index.
         if (!p.Range(opt, v, kOpusMinBitrate, kOpusMaxBitrate, n)) return false;
         p.o.settings.opusBitrate = static_cast<uint16_t>(n);
         return true;
       }}},
      {"--opus-mode", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Choice(opt, v, {"vbr", "cvbr", "cbr"}, p.o.settings.opusRateMode);
       }}},
      // WAV
      {"--wav-rate", {true, [](Parser& p, auto& opt, auto& v) { return p.Rate(opt, v, p.o.settings.wavSampleRateIndex); }}},
      {"--wav-channels", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Choice(opt, v, {"mono", "stereo"}, p.o.settings.wavChannelsIndex);
       }}},
      {"--wav-bits", {true, [](Parser& p, auto& opt, auto& v) {
         // The text is matched exactly: "8" gives index 0 and "16" gives index 1.
         return p.Choice(opt, v, {"8", "16"}, p.o.settings.wavBitsIndex);
       }}},
      // CD reading
      {"--jitter", {true, [](Parser& p, auto& opt, auto& v) {
         return p.Choice(opt, v, {"always", "never", "on-error"}, p.o.settings.cdJitterMode);
       }}},
      {"--offset", {true, [](Parser& p, auto& opt, auto& v) {
         // strtol accepts a sign, so "-6" and "+30" pass. end must reach the terminator, and errno
         // catches overflow. The result is then limited to ±3000 samples.
         char* end = nullptr;
         errno = 0;
         const long n = std::strtol(v.c_str(), &end, 10);
         if (v.empty() || end == nullptr || *end != '\0' || errno != 0 || n < -3000 || n > 3000) {
           return p.Fail(opt + ": expected a whole number of samples from -3000 to 3000, got '" + v + "'");
         }
         p.o.settings.cdReadOffset = static_cast<int16_t>(n);
         return true;
       }}},
      {"--encoders", {true, [](Parser& p, auto& opt, auto& v) {
         // Parsed like --offset. 0 is kept and means automatic, and 8 is the most.
         char* end = nullptr;
         errno = 0;
         const long n = std::strtol(v.c_str(), &end, 10);
         if (v.empty() || end == nullptr || *end != '\0' || errno != 0 || n < 0 || n > 8) {
           return p.Fail(opt + ": expected a number of encoders from 0 (automatic) to 8, got '" + v + "'");
         }
         p.o.settings.cdEncoders = static_cast<uint8_t>(n);
         return true;
       }}},
      {"--replaygain", {false, [](Parser& p, auto&, auto&) { return p.o.settings.replayGain = true; }}},
      {"--no-replaygain", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.replayGain = false;
         return true;
       }}},
      {"--test-and-copy", {false, [](Parser& p, auto&, auto&) { return p.o.settings.cdTestAndCopy = true; }}},
      {"--no-test-and-copy", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.cdTestAndCopy = false;
         return true;
       }}},
      {"--log", {false, [](Parser& p, auto&, auto&) { return p.o.settings.cdWriteLog = true; }}},
      {"--no-log", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.cdWriteLog = false;
         return true;
       }}},
      {"--cue", {false, [](Parser& p, auto&, auto&) { return p.o.settings.cdWriteCue = true; }}},
      {"--no-cue", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.cdWriteCue = false;
         return true;
       }}},
      {"--accuraterip", {false, [](Parser& p, auto&, auto&) { return p.o.settings.cdAccurateRip = true; }}},
      {"--no-accuraterip", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.cdAccurateRip = false;
         return true;
       }}},
      {"--single-file", {false, [](Parser& p, auto&, auto&) { return p.o.settings.cdSingleFile = true; }}},
      {"--no-single-file", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.cdSingleFile = false;
         return true;
       }}},
      // DVD decoding
      {"--stream", {true, [](Parser& p, auto& opt, auto& v) {
         const std::string s = Lower(v);
         // "auto" is stored as index 0. Explicit ids are stored from 1 up.
         if (s == "auto") {
           p.o.settings.dvdStreamIndex = 0;
           return true;
         }
         char* end = nullptr;
         // The text is already lowercased, so "0X8A" passes the "0x" test. Base 16 lets strtoul
         // skip the 0x prefix itself.
         const unsigned long id = std::strtoul(s.c_str(), &end, 16);
         const bool lpcm = id >= 0xa0 && id <= 0xa7;
         if (s.rfind("0x", 0) != 0 || end == nullptr || *end != '\0' || ((id < 0x80 || id > 0x8f) && !lpcm)) {
           return p.Fail(opt + ": expected auto or a sub-stream id 0x80..0x8f or 0xa0..0xa7, got '" + v + "'");
         }
         // Ids 0x80..0x8f become 1..16 and 0xa0..0xa7 become 17..24. For example, 0x82 gives 3 and
         // 0xa1 gives 18.
         p.o.settings.dvdStreamIndex = static_cast<uint8_t>(lpcm ? id - 0xa0 + 17 : id - 0x7f);
         return true;
       }}},
      {"--keep-all-channels", {false, [](Parser& p, auto&, auto&) { return p.o.settings.dvdKeepAllChannels = true; }}},
      {"--downmix", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.dvdKeepAllChannels = false;
         return true;
       }}},
      {"--dvd-rate", {true, [](Parser& p, auto& opt, auto& v) {
         // Only the exact strings pass. 48000 is index 0 and 44100 is index 1.
         if (v != "48000" && v != "44100") return p.Fail(opt + ": expected 48000 or 44100, got '" + v + "'");
         p.o.settings.dvdOutputRateIndex = v == "44100" ? 1 : 0;
         return true;
       }}},
      {"--normal-gain", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         // The range is 1 to 100 here and 1 to 500 for --inverse-squared-gain.
         if (!p.Range(opt, v, 1, 100, n)) return false;
         p.o.settings.normalGain = static_cast<uint16_t>(n);
         return true;
       }}},
      {"--inverse-squared-gain", {true, [](Parser& p, auto& opt, auto& v) {
         unsigned long n = 0;
         if (!p.Range(opt, v, 1, 500, n)) return false;
         p.o.settings.inverseSquaredGain = static_cast<uint16_t>(n);
         return true;
       }}},
      {"--center-level", {true, [](Parser& p, auto& opt, auto& v) {
         // The channel is enabled before the level is checked. A bad level still fails the whole
         // parse.
         p.o.settings.centerEnabled = true;  // a level for a channel puts it in the mix
         return p.Level(opt, v, p.o.settings.centerLevel);
       }}},
      {"--rear-level", {true, [](Parser& p, auto& opt, auto& v) {
         p.o.settings.rearEnabled = true;  // a level for a channel puts it in the mix
         return p.Level(opt, v, p.o.settings.rearLevel);
       }}},
      {"--lfe-level", {true, [](Parser& p, auto& opt, auto& v) {
         p.o.settings.lfeEnabled = true;  // a level for a channel puts it in the mix
         return p.Level(opt, v, p.o.settings.lfeLevel);
       }}},
      {"--no-center", {false, [](Parser& p, auto&, auto&) {
         // Only the flag is cleared here. ParseFrom replaces the level with kChannelOffLevel after
         // all options are read.
         p.o.settings.centerEnabled = false;
         return true;
       }}},
      {"--no-rear", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.rearEnabled = false;
         return true;
       }}},
      {"--no-lfe", {false, [](Parser& p, auto&, auto&) {
         p.o.settings.lfeEnabled = false;
         return true;
       }}},
  };
  return table;
}

const std::map<std::string, std::string>& ShortOptions() {
  // Only these five short forms exist. The "=value" split applies to "--" names only, so "-o=dir"
  // stays whole and is reported as unknown.
  static const std::map<std::string, std::string> table = {
      {"-h", "--help"}, {"-q", "--quiet"}, {"-o", "--out"}, {"-f", "--format"}, {"-t", "--tracks"}};
  return table;
}

// --chapters all | C | C1-C2 | C1- : the chapter files of the clip's title.
bool ApplyChapterFilesOption(Parser& p, ClipSpec& c, const std::string& v) {
  // "all" gives first 1 and last 0. "5" gives 5 and 5, "3-7" gives 3 and 7, and "3-" leaves last
  // at 0. "-7" fails because the part before the dash is empty.
  const std::string bad = "--chapters: expected all, C or C1-C2 (chapters 1 to 999), got '" + v + "'";
  unsigned long first = 1, last = 0;
  if (v != "all") {
    const size_t dash = v.find('-');
    const std::string a = v.substr(0, dash);
    const std::string b = dash == std::string::npos ? a : v.substr(dash + 1);
    if (!ParseUnsigned(a, first) || first < 1 || first > 999) return p.Fail(bad);
    if (!b.empty() && (!ParseUnsigned(b, last) || last < first || last > 999)) return p.Fail(bad);
  }
  c.chapterFiles = true;
  c.firstChapter = static_cast<uint16_t>(first);
  c.lastChapter = static_cast<uint16_t>(last);
  return true;
}

// The clip options of the dvd sub-command: --title starts a new clip (unless
// the clip being described has no title yet); --chapter, --from and --to set
// the fields of the clip being described.
bool ApplySingleClipOption(Parser& p, const std::string& opt, const std::string& v) {
  // A clip is created when none exists yet, or when --title comes after a titled clip. "--title 1
  // --chapter 2 --title 4" makes two clips, while "--chapter 2 --title 3" makes one.
  if (p.o.clips.empty() || (opt == "--title" && p.lastClipHasTitle)) {
    p.o.clips.emplace_back();
    p.lastClipHasTitle = false;
  }
  ClipSpec& c = p.o.clips.back();
  if (opt == "--title") {
    unsigned long n = 0;
    if (!p.Range(opt, v, 1, 99, n)) return false;
    c.title = static_cast<uint16_t>(n);
    p.lastClipHasTitle = true;
    return true;
  }
  if (opt == "--chapters") return ApplyChapterFilesOption(p, c, v);
  if (opt == "--whole-title") {
    c.wholeTitle = true;
    return true;
  }
  if (opt == "--chapter") {
    unsigned long n = 0;
    if (!p.Range(opt, v, 1, 999, n)) return false;
    c.chapter = static_cast<uint16_t>(n);
    return true;
  }
  // The only clip options left here are --from and --to. Both take a time such as "90", "1:30" or
  // "1:30.5".
  uint32_t t = 0;
  if (!ParseTimeMs(v, t)) return p.Fail(opt + ": expected seconds or h:mm:ss (with decimals), got '" + v + "'");
  if (opt == "--from") c.fromMs = t;
  else c.toMs = t;
  return true;
}

Command CommandByName(const std::string& name) {
  // Names are matched exactly and case-sensitively. "version" is not among them, because --version
  // is handled before the sub-command.
  if (name == "drives") return Command::kDrives;
  if (name == "toc") return Command::kToc;
  if (name == "titles") return Command::kTitles;
  if (name == "cd") return Command::kCd;
  if (name == "dvd") return Command::kDvd;
  if (name == "help") return Command::kHelp;
  if (name == "verify-log") return Command::kVerifyLog;
  return Command::kNone;
}

}  // namespace

bool ParseTime(const std::string& text, uint32_t& seconds) {
  // Accepts "s", "m:ss" or "h:mm:ss". ParseUnsigned refuses an empty field, so "1::2" fails.
  std::vector<unsigned long> fields;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) {
    unsigned long v = 0;
    if (!ParseUnsigned(part, v)) return false;
    fields.push_back(v);
  }
  // getline drops an empty last field, so a trailing ':' is refused here. Empty text stops at
  // fields.empty() before back() is reached.
  if (fields.empty() || fields.size() > 3 || text.back() == ':') return false;
  unsigned long total = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Only the first field may exceed 59: "90" is 90 seconds, but "1:90" fails. "1:02:03" gives
    // 3723.
    if (i > 0 && fields[i] > 59) return false;  // minutes and seconds below 60
    total = total * 60 + fields[i];
  }
  // The limit is 24 hours, and 24:00:00 itself (86400) is allowed.
  if (total > 24ul * 3600) return false;
  seconds = static_cast<uint32_t>(total);
  return true;
}

bool ParseTimeMs(const std::string& text, uint32_t& ms) {
  // The part before the first dot is parsed as a time. A second dot lands in the digits and fails
  // their check.
  const size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  uint32_t seconds = 0;
  if (!ParseTime(whole, seconds)) return false;
  uint32_t fraction = 0;
  if (dot != std::string::npos) {
    const std::string digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    // The digits are scaled to milliseconds: ".5" gives 500 and ".05" gives 50, so "1:30.25" gives
    // 90250.
    fraction = static_cast<uint32_t>(std::stoul(digits));
    for (size_t i = digits.size(); i < 3; ++i) fraction *= 10;
    // 24:00:00 takes no fraction, not even ".0". This keeps the result at or below 86,400,000 ms,
    // which fits in uint32_t.
    if (seconds == 24u * 3600) return false;  // nothing beyond the longest time
  }
  ms = seconds * 1000 + fraction;
  return true;
}

bool ParseTrackList(const std::string& text, std::vector<int>& tracks) {
  // "1,3,5-7" gives 1,3,5,6,7. Each single number or range end must be 1..99, with the start not
  // above the end.
  std::vector<int> result;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const size_t dash = part.find('-');
    unsigned long a = 0, b = 0;
    if (dash == std::string::npos) {
      if (!ParseUnsigned(part, a)) return false;
      b = a;
    } else if (!ParseUnsigned(part.substr(0, dash), a) || !ParseUnsigned(part.substr(dash + 1), b)) {
      return false;
    }
    if (a < 1 || b > 99 || a > b) return false;
    for (unsigned long t = a; t <= b; ++t) result.push_back(static_cast<int>(t));
  }
  // A trailing comma is refused explicitly, because getline drops the empty last field. Empty text
  // produces no numbers and fails too.
  if (result.empty() || text.back() == ',') return false;
  // Sorted and without duplicates: "3,1-3" gives 1,2,3. `tracks` is written only here, on success.
  std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  tracks = result;
  return true;
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    size_t n = 0;
    uint32_t cp = 0;
    // The lead byte decides how many continuation bytes follow (1 to 3) and gives the top bits of
    // the code point. A stray continuation byte or a byte 0xF8 and up is refused.
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The lead byte plus n continuation bytes must all lie inside the text. A two-byte form needs
    // at least two bytes left.
    if (static_cast<size_t>(end - p) <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[k] & 0x3F);
    }
    // kMin[n] is the smallest code point that needs n continuation bytes. C0 80 decodes to 0,
    // below 0x80, and is refused as overlong. Lead bytes F5..F7 decode above 0x10FFFF and are
    // refused too.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += n + 1;
  }
  return true;
}

// Options whose value goes into the files' tags as text.
bool IsTagTextOption(const std::string& opt) {
  // These values end up as text in tags or file names, so ParseFrom checks them for valid UTF-8.
  return opt == "--tag-title" || opt == "--artist" || opt == "--album" || opt == "--comment" || opt == "--year" ||
         opt == "--genre" || opt == "--name-pattern";
}

// Output format options a DVD clip does not follow: its audio is always
// written as 48,000 Hz 16-bit stereo.
bool IsCdOnlyFormatOption(const std::string& opt) {
  // ParseFrom refuses these under dvd, after the option's value has been taken.
  return opt == "--mp3-rate" || opt == "--mp3-channels" || opt == "--ogg-rate" || opt == "--ogg-channels" ||
         opt == "--wav-rate" || opt == "--wav-channels" || opt == "--wav-bits";
}

bool ParseFrom(const Settings& base, int argc, const char* const* argv, Options& out, std::string& error) {
  // out is reset and the settings start from `base`. Calling twice with different bases therefore
  // gives independent results.
  out = Options{};
  out.settings = base;
  Parser p{out, error};
  int i = 1;
  // Options before the sub-command: only --help / --version.
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    // Before the sub-command only help and version are recognised, and each ends parsing at once.
    // Any other dash argument there is an error.
    if (a == "-h" || a == "--help") {
      out.command = Command::kHelp;
      return true;
    }
    if (a == "--version") {
      out.command = Command::kVersion;
      return true;
    }
    if (!a.empty() && a[0] == '-') return p.Fail("unknown option '" + a + "' (a sub-command comes first; see --help)");
    break;
  }
  if (i >= argc) return p.Fail("no sub-command given (try 'tavik-rip --help')");
  out.command = CommandByName(argv[i]);
  if (out.command == Command::kNone) return p.Fail(std::string("unknown sub-command '") + argv[i] + "' (see --help)");
  ++i;
  bool onlyOperands = false;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    // Operands are arguments not starting with '-', empty strings and a lone "-". After "--" every
    // argument is an operand.
    if (onlyOperands || a.empty() || a[0] != '-' || a == "-") {
      out.sources.push_back(a);
      continue;
    }
    if (a == "--") {
      onlyOperands = true;
      continue;
    }
    std::string value;
    bool hasInlineValue = false;
    const size_t eq = a.find('=');
    // Only "--" options split at the first '=': "--out=a=b" gives option --out and value "a=b".
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      hasInlineValue = true;
    }
    if (auto s = ShortOptions().find(a); s != ShortOptions().end()) a = s->second;
    // In the cd sub-command --title is the tag title; in dvd it is the DVD title.
    if (a == "--title" && out.command != Command::kDvd) a = "--tag-title";
    // The clip options exist only under dvd and bypass OptionTable. Under cd, --chapters and the
    // like are unknown options.
    const bool clipOption =
        out.command == Command::kDvd && (a == "--title" || a == "--chapter" || a == "--from" || a == "--to" ||
                                         a == "--chapters" || a == "--whole-title");
    const auto def = OptionTable().find(a);
    if (!clipOption && def == OptionTable().end()) return p.Fail("unknown option '" + a + "' (see --help)");
    // --whole-title is the one clip option without a value.
    const bool takesValue = clipOption ? a != "--whole-title" : def->second.takesValue;
    if (takesValue && !hasInlineValue) {
      if (i + 1 >= argc) return p.Fail(a + ": needs a value");
      // The next argument is taken as the value even when it begins with '-', so "--out -x" sets
      // the folder to "-x".
      value = argv[++i];
    } else if (!takesValue && hasInlineValue) {
      return p.Fail(a + ": takes no value");
    }
    if (out.command == Command::kDvd && IsCdOnlyFormatOption(a)) {
      return p.Fail(a + ": DVD clips are always written as 16-bit stereo at 48,000 Hz or the --dvd-rate; this option belongs to the cd command");
    }
    if (IsTagTextOption(a) && !IsValidUtf8(value)) return p.Fail(a + ": the text is not valid UTF-8");
    if (clipOption) {
      if (!ApplySingleClipOption(p, a, value)) return false;
    } else if (!def->second.handle(p, a, value)) {
      return false;
    }
  }
  // A help request returns before the operand checks, so "cd --help" needs no source.
  if (out.helpRequested) return true;
  // A channel left out of the mix is stored as the "off" level
  // (kChannelOffLevel), which silences it in the downmix.
  Settings& st = out.settings;
  // Each disabled channel's level is overwritten last, so a level given for it earlier does not
  // survive.
  if (!st.centerEnabled) st.centerLevel = kChannelOffLevel;
  if (!st.rearEnabled) st.rearLevel = kChannelOffLevel;
  if (!st.lfeEnabled) st.lfeLevel = kChannelOffLevel;
  // Sub-command arguments.
  const bool needsSource = out.command == Command::kToc || out.command == Command::kTitles ||
                           out.command == Command::kCd || out.command == Command::kDvd;
  // verify-log takes exactly one operand, the log file.
  if (out.command == Command::kVerifyLog && out.sources.size() != 1) {
    return p.Fail(out.sources.empty() ? "no log file given" : "one log file at a time");
  }
  if (needsSource && out.sources.size() != 1) {
    return p.Fail(out.sources.empty() ? "no source given (a device, disc image or DVD folder)"
                                      : "one source at a time, got " + std::to_string(out.sources.size()));
  }
  if (out.command == Command::kDvd) {
    if (out.clips.empty()) return p.Fail("no clip given (use --chapter/--from/--to or --clip)");
    for (const ClipSpec& c : out.clips) {
      // fromMs counts as 0 when not given. A clip whose end equals its start, say 90000 and 90000,
      // fails.
      if (c.toMs && *c.toMs <= c.fromMs.value_or(0)) return p.Fail("clip end must come after its start");
      // The chapter-bounded modes refuse explicit times and any chapter other than 1.
      if ((c.chapterFiles || c.wholeTitle) && (c.fromMs || c.toMs || c.chapter != 1)) {
        return p.Fail(std::string(c.wholeTitle ? "--whole-title" : "--chapters") +
                      " takes the chapters' own bounds: leave out --chapter, --from and --to");
      }
      if (c.chapterFiles && c.wholeTitle) return p.Fail("--chapters or --whole-title: one of them per title");
    }
    if (out.clips.size() > static_cast<size_t>(kMaxItems)) return p.Fail("at most 32 clips");
  }
  // --tracks is parsed under any sub-command and refused here unless the sub-command is cd.
  if (out.command != Command::kCd && !out.tracks.empty()) return p.Fail("--tracks belongs to the cd sub-command");
  return true;
}
}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error) {
  // This overload uses the built-in defaults only; no saved settings are read.
  return ParseFrom(DefaultSettings(), argc, argv, out, error);
}

bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error,
                      const std::function<Settings()>& savedSettings) {
  // The first pass finds --defaults (and any error); the options are then
  // applied again on top of the saved settings, so they override them.
  if (!ParseFrom(DefaultSettings(), argc, argv, out, error)) return false;
  // savedSettings is called only when needed, so --defaults or an empty function means the
  // settings are never loaded.
  if (out.ignoreSavedSettings || !savedSettings) return true;
  return ParseFrom(savedSettings(), argc, argv, out, error);
}

namespace {
std::string Substitute(const std::string& text, int item) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only "%n" is replaced. Other '%' characters, and a '%' at the very end, are copied as they
    // are. "Track %n" for item 4 gives "Track 4".
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += std::to_string(item);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

void ApplyTags(const TagOptions& tags, int item) {
  // item is 1-based. Only the fields given on the command line overwrite the tags already there.
  ItemTags& t = g_itemTags[static_cast<size_t>(item - 1)];
  if (tags.title) t.title = Substitute(*tags.title, item);
  if (tags.artist) t.artist = Substitute(*tags.artist, item);
  if (tags.album) t.album = Substitute(*tags.album, item);
  if (tags.comment) t.comment = Substitute(*tags.comment, item);
  // Year, genre and cover are copied without the %n substitution.
  if (tags.year) t.year = *tags.year;
  if (tags.genreIndex) t.genreIndex = *tags.genreIndex;
  if (tags.cover) t.coverPath = *tags.cover;
  // Without --track the item's own number is used, so item 3 is tagged as track 3.
  t.trackNumber = tags.trackNumber ? *tags.trackNumber : static_cast<uint16_t>(item);
}

}  // namespace tavik::cli
