// SPDX-License-Identifier: GPL-3.0-or-later
// The AccurateRip database check of a CD rip. The database keeps, per disc,
// an entry of one or more blocks (one per pressing the submitters had); a
// block holds the disc's identifiers and per audio track the number of
// submissions that agree (the confidence) and their checksum. A track is
// accurately ripped when its v1 or v2 sum is the checksum of a block whose
// identifiers are the disc's.
//
// The engine has no network: the front ends set the fetcher that brings an
// entry's bytes (over HTTP, through a cache); without one every track stays
// "not checked".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/checksums.h"
#include "pipeline/accuraterip_result.h"

namespace tavik {

struct JobValues;

struct CdJobSummary;

// One track of a block, 9 bytes in the entry: confidence (1 byte), the
// track's checksum and the checksum of one sector 450 sectors into the
// track (4 bytes each, little-endian; the second serves to find a drive's
// offset and is not used here).
struct AccurateRipTrackEntry {
  uint8_t confidence = 0;
  uint32_t crc = 0;
  uint32_t offsetCrc = 0;
};

// One block: a 13-byte header (track count, then id1, id2 and the freedb
// id, 4 bytes each, little-endian), then its tracks.
struct AccurateRipBlock {
  uint32_t id1 = 0;
  uint32_t id2 = 0;
  uint32_t freedbId = 0;
  std::vector<AccurateRipTrackEntry> tracks;
};

inline constexpr size_t kAccurateRipHeaderBytes = 13;
inline constexpr size_t kAccurateRipTrackBytes = 9;
// A reply longer than this is refused (a real entry of 99 tracks is under
// 1 kB per block).
inline constexpr size_t kAccurateRipMaxEntryBytes = 1u << 20;

// Reads an entry: blocks one after the other up to its last byte. An empty
// entry, a block with no tracks, a block cut short or one longer than
// kAccurateRipMaxEntryBytes makes the whole entry unreadable: false, with
// one sentence in `error`.
bool ParseAccurateRipEntry(const uint8_t* data, size_t size, std::vector<AccurateRipBlock>& blocks,
                           std::string& error);

// The entry's path under the database's address:
// "/9/1/4/dBAR-010-00164419-00b9f6e2-9e11600b.bin" (the last three hex
// digits of id1, last first).
std::string AccurateRipEntryPath(const DiscIds& ids);

// The result for the audio track at `position` (0 = the disc's first audio
// track) with these sums, over the blocks whose identifiers and track count
// are the disc's. Entries with confidence 0 hold no submission.
AccurateRipResult MatchAccurateRipTrack(const std::vector<AccurateRipBlock>& blocks, const DiscIds& ids,
                                        int position, uint32_t v1, uint32_t v2);

struct AccurateRipFetch {
  enum class Status { kFound, kNotFound, kFailed };
  Status status = Status::kFailed;
  std::string bytes;   // kFound: the entry
  std::string error;   // kFailed: one sentence ("cannot reach …", "… did not answer within 10 s")
  bool fromCache = false;
};
// Brings the entry at `entryPath` (see AccurateRipEntryPath). Called on the
// job's thread; may block (the front ends bound it with a timeout).
using AccurateRipFetcher = std::function<AccurateRipFetch(const std::string& entryPath)>;

// Sets the fetcher (an empty one: none); returns the one set before.
AccurateRipFetcher SetAccurateRipFetcher(AccurateRipFetcher fetcher);

// After the rip, when the setting cdAccurateRip is on: asks the database for
// the disc's entry and puts each track's result into its record, the disc's
// into summary.accurateRip. Nothing here fails the rip: a failure is one log
// line and every track "not checked (reason)". A stopped job asks nothing.
void CheckAccurateRip(CdJobSummary& summary, const JobValues* job = nullptr);

// Tracks of the job found accurately ripped.
int CountAccuratelyRipped(const CdJobSummary& summary);
// What the summary line adds: "3 accurately ripped", "2 accurately ripped,
// 1 not accurate", "not in the AccurateRip database", "AccurateRip not
// checked"; empty when the check did not run.
std::string AccurateRipSummaryText(const CdJobSummary& summary);

}  // namespace tavik
