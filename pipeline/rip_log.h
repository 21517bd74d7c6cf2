// SPDX-License-Identifier: GPL-3.0-or-later
// The rip log: a UTF-8 text file beside the files of a CD job that tells how
// the disc was read and what every track's checksums were, sealed by a
// SHA-256 of everything above its last line so that an edited copy is found.
#pragma once

#include <string>

#include "pipeline/cd_job.h"

namespace tavik {

struct JobValues;

inline constexpr const char* kRipLogSealPrefix = "Log checksum (SHA-256): ";
// The album tag items get when nobody names one.
inline constexpr const char* kDefaultAlbumTag = "(My Album)";

// What the log says besides the job's summary.
struct RipLogContext {
  std::string version;  // the program's version
  std::string date;     // "2026-12-15 20:10:03 UTC"
  std::string drive;    // device or image
  uint8_t jitterMode = 1;
  bool testAndCopy = false;
  int32_t offsetSamples = 0;
  std::string album;
  std::string artist;
};

// The log's text, sealed: lines end in "\n"; the last line is
// kRipLogSealPrefix + the lower-case SHA-256 of all the text before it.
std::string RipLogText(const CdJobSummary& summary, const RipLogContext& context);

// "<album>.log", or "Tavik rip.log" when the album is empty or cannot be a
// file name; '/' and control characters become '_'.
std::string RipLogFileName(const std::string& album);

// Writes the log of this job into folder (context from the shared state:
// the drive, the settings, the first item's album and artist, the time now).
// Returns the file's path; empty, logged, when it could not be written.
// The job's source, settings and tags come from `job` (null: the shared values).
std::string WriteRipLog(const std::string& folder, const CdJobSummary& summary, const JobValues* job = nullptr);

enum class RipLogCheck { kIntact, kEdited, kNotSealed };
RipLogCheck VerifyRipLog(const std::string& text);

}  // namespace tavik
