// SPDX-License-Identifier: GPL-3.0-or-later
// What the AccurateRip database said about the tracks of a rip: per track
// whether other rips of the same pressing had the same checksums, and for
// the disc whether the database could be asked at all.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

enum class AccurateRipVerdict : uint8_t {
  kNotChecked,     // the database was not asked, or could not answer (reason)
  kAccurate,       // the track's v1 or v2 sum is in the database
  kNotAccurate,    // the database knows the track, with other sums
  kNotInDatabase,  // no entry for the disc, or none for this track
};

struct AccurateRipResult {
  AccurateRipVerdict verdict = AccurateRipVerdict::kNotChecked;
  uint32_t confidence = 0;   // accurate: submissions whose sums agree with the track's
  bool v1 = false;           // accurate: which of the track's sums matched
  bool v2 = false;
  uint32_t disagreeing = 0;  // not accurate: submissions with other sums
  std::string reason;        // not checked: why (empty when the check was off)
};

// "accurately ripped (confidence 12, v2)", "not accurate (3 submissions
// disagree)", "not in the database", "not checked (reason)".
std::string AccurateRipText(const AccurateRipResult& result);

// The check as a whole.
struct AccurateRipDisc {
  bool asked = false;     // the check ran (the setting was on and the job not stopped)
  bool answered = false;  // the database's entry was read, or it has none for the disc
  std::string entry;      // "dBAR-…bin"; empty when the disc had no identifiers
  std::string note;       // one line for the log: what the database said, or why it was not asked
};

}  // namespace tavik
