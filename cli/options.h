// SPDX-License-Identifier: GPL-3.0-or-later
// Command line of tavik-rip: sub-command, sources, and the options that set
// the same settings and tags the program's dialogs do, validated with the
// dialogs' ranges.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavik::cli {

enum class Command { kNone, kHelp, kVersion, kDrives, kToc, kTitles, kCd, kDvd, kVerifyLog };

// One DVD clip as given on the command line; times are milliseconds of the
// title's time. `fromMs` missing means the chapter's start, `toMs` missing
// the chapter's end.
struct ClipSpec {
  uint16_t title = 1;
  uint16_t chapter = 1;
  std::optional<uint32_t> fromMs;
  std::optional<uint32_t> toMs;
  // --chapters: one clip per chapter from firstChapter to lastChapter (0 =
  // the title's last); --whole-title: the title as one clip.
  bool chapterFiles = false;
  uint16_t firstChapter = 1;
  uint16_t lastChapter = 0;
  bool wholeTitle = false;
};

// Tags given on the command line; unset fields keep the program's defaults.
// "%n" in a text becomes the item number.
struct TagOptions {
  std::optional<std::string> title, artist, album, year, comment;
  std::optional<uint16_t> genreIndex;   // 0 = none, k = genre number k - 1
  std::optional<uint16_t> trackNumber;  // default: the item's own number
  std::optional<std::string> cover;     // --cover: a picture file (absolute path)
};

struct Options {
  Command command = Command::kNone;
  bool helpRequested = false;  // --help after a sub-command
  std::vector<std::string> sources;
  std::string outDir = "output";
  uint8_t format = kFormatMp3;
  std::vector<int> tracks;  // empty: every audio track
  std::vector<ClipSpec> clips;
  TagOptions tags;
  Settings settings = DefaultSettings();
  bool quiet = false;
  bool ignoreSavedSettings = false;  // --defaults: start from the built-in defaults
  std::optional<std::string> namePattern;  // --name-pattern; unset: the saved one
  bool dryRun = false;                     // --dry-run: print the file names only
  bool lookup = false;  // --lookup: ask the online disc database (never without it)
};

// Parses argv (argv[0] is the program). On error returns false and sets
// `error` to a one-line message naming the problem.
// The options start from the built-in defaults.
bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error);
// The same, the options starting from `savedSettings()` (the user's settings
// file) unless --defaults is given; an option overrides the saved value.
bool ParseCommandLine(int argc, const char* const* argv, Options& out, std::string& error,
                      const std::function<Settings()>& savedSettings);

// "75", "1:15", "0:01:15" -> seconds. False for anything else.
bool ParseTime(const std::string& text, uint32_t& seconds);
// The same with a fraction of a second on the last field, to the
// millisecond: "62.25", "1:02.25", "0:01:02.250" -> 62250 ms. False for
// anything else (more than three decimals included).
bool ParseTimeMs(const std::string& text, uint32_t& ms);

// "1,3,5-7" -> {1, 3, 5, 6, 7}; numbers 1..99. False on a malformed list.
bool ParseTrackList(const std::string& text, std::vector<int>& tracks);

// Usage texts: the whole manual, and one per sub-command.
std::string UsageText();
std::string CommandUsage(Command command);

// Applies the tag options to item `item` (1-based) of g_itemTags, on top of
// the defaults of ResetItemTags.
void ApplyTags(const TagOptions& tags, int item);

}  // namespace tavik::cli
