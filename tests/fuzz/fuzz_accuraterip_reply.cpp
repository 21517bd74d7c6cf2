// SPDX-License-Identifier: GPL-3.0-or-later
// Replies of the AccurateRip database through the entry reader and the
// matching of a track. Whatever comes in: an entry that is read gives back
// exactly its bytes when written out again (nothing skipped, nothing read
// twice), every block has tracks; one that is refused has no blocks and a
// reason; a track's result is consistent with its counts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/accuraterip_db.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size < 1) return 0;
  // The first byte picks the track matched; the rest is the reply.
  const int position = data[0] % 8;
  const uint8_t* body = data + 1;
  const size_t length = size - 1;

  std::vector<AccurateRipBlock> blocks;
  std::string error;
  const bool ok = ParseAccurateRipEntry(body, length, blocks, error);
  if (!ok) {
    Check(blocks.empty() && !error.empty());
    return 0;
  }
  std::string again;
  for (const AccurateRipBlock& b : blocks) {
    Check(!b.tracks.empty() && b.tracks.size() <= 255);
    again += static_cast<char>(b.tracks.size());
    Put32(again, b.id1);
    Put32(again, b.id2);
    Put32(again, b.freedbId);
    for (const AccurateRipTrackEntry& t : b.tracks) {
      again += static_cast<char>(t.confidence);
      Put32(again, t.crc);
      Put32(again, t.offsetCrc);
    }
  }
  Check(again.size() == length && again.compare(0, length, reinterpret_cast<const char*>(body), length) == 0);

  // Match against the first block's own identifiers, with its sums taken
  // from the entry itself, so matching paths are reached.
  const AccurateRipBlock& first = blocks.front();
  DiscIds ids;
  ids.audioTracks = static_cast<int>(first.tracks.size());
  ids.accurateRipId1 = first.id1;
  ids.accurateRipId2 = first.id2;
  ids.freedbId = first.freedbId;
  const uint32_t v1 = static_cast<size_t>(position) < first.tracks.size() ? first.tracks[position].crc : 0;
  const uint32_t v2 = first.tracks.back().offsetCrc;
  const AccurateRipResult r = MatchAccurateRipTrack(blocks, ids, position, v1, v2);
  switch (r.verdict) {
    case AccurateRipVerdict::kAccurate: Check(r.confidence > 0 && (r.v1 || r.v2)); break;
    case AccurateRipVerdict::kNotAccurate: Check(r.confidence == 0 && r.disagreeing > 0); break;
    case AccurateRipVerdict::kNotInDatabase: Check(r.confidence == 0 && r.disagreeing == 0); break;
    case AccurateRipVerdict::kNotChecked: Check(false); break;
  }
  // Counts cannot exceed what the blocks hold.
  uint64_t total = 0;
  for (const AccurateRipBlock& b : blocks) {
    if (static_cast<size_t>(position) < b.tracks.size()) total += b.tracks[position].confidence;
  }
  Check(static_cast<uint64_t>(r.confidence) + r.disagreeing <= total);
  Check(!AccurateRipText(r).empty());
  return 0;
}
