// SPDX-License-Identifier: GPL-3.0-or-later
// The CUE sheet of a CD rip: one FILE per track file (or one FILE for a
// whole-disc file), TRACK with INDEX 01 and, where the disc has a pregap
// that lies in a file of the rip, INDEX 00; TITLE and PERFORMER from the
// tags, FLAGS PRE / DCP from the table of contents. Written beside the
// files like the rip log ("<album>.cue").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/cd_job.h"

namespace tavik {

struct JobValues;

struct RipCueTrack {
  int number = 0;
  size_t file = 0;        // the FILE its INDEX 01 lies in (index into RipCueSheet::files)
  uint64_t index01 = 0;   // sectors from the start of that file
  bool hasIndex00 = false;
  size_t index00File = 0;
  uint64_t index00 = 0;
  std::string title;
  std::string performer;
  bool preEmphasis = false;
  bool copyPermitted = false;
};

struct RipCueSheet {
  std::string title;      // disc level
  std::string performer;
  std::vector<std::string> remarks;  // REM lines, as "WORD value"
  std::vector<std::string> files;    // names relative to the sheet's folder
  std::vector<RipCueTrack> tracks;   // in order; a track's files never go back
};

// A text as a quoted CUE word: a double quote becomes a single one, line
// breaks, tabs and other control characters become spaces (a CUE sheet
// has no escapes, so nothing may end the word or the line early).
std::string CueQuoted(const std::string& text);

// True when a file name can stand in a FILE line as it is: no double
// quote, no control character, not empty. A name that cannot is never
// altered (the line would name another file).
bool CueFileNameWritable(const std::string& name);

// Sectors as the sheet's "mm:ss:ff".
std::string CueTime(uint64_t sectors);

// The sheet's text, lines ending in "\n". Files are written as WAVE (the
// word players take for any audio file).
std::string RipCueText(const RipCueSheet& sheet);

// The sheet of a rip: the tracks whose file was made, with the names they
// got relative to `folder` (oneFile: all in the one whole-disc file, one
// after the other), INDEX 00 where the table of contents gives a pregap
// whose sectors lie in the previous track's file, texts from g_itemTags.
// Tracks are numbered one after the other from the first one made (a
// sheet cannot skip a number). Empty (no tracks) when nothing was made; `why` tells a file name that
// cannot be written.
RipCueSheet RipCue(const CdJobSummary& summary, const std::string& folder, bool oneFile, std::string& why,
                   const JobValues* job = nullptr);

// Writes `sheet` as "<album>.cue" into folder like every output file (no
// link followed, an earlier sheet kept unless the user chose to replace
// files). Returns the path; empty, logged, when it was not written.
std::string WriteRipCue(const std::string& folder, const RipCueSheet& sheet, const std::string& album,
                        const JobValues* job = nullptr);

// The sheet of a finished job, written when it has files: the path, empty
// when none was written (the reason logged).
std::string WriteJobCue(const std::string& folder, const CdJobSummary& summary, const JobValues* job = nullptr);

// The album that names the log and the sheet: the first item's album, empty
// for the placeholder of untagged items.
std::string RipAlbumName(const CdJobSummary& summary, const JobValues* job = nullptr);

}  // namespace tavik
