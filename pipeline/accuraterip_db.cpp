// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/accuraterip_db.h"

#include <cstdio>
#include <mutex>

#include "core/log.h"
#include "core/state.h"
#include "encode/job_values.h"
#include "pipeline/cd_job.h"

namespace tavik {

namespace {

std::mutex g_fetcherMutex;
AccurateRipFetcher g_fetcher;

// Reads four bytes as a little-endian number: 19 44 16 00 gives 0x00164419.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// 1 gives "1 block" and 2 gives "2 blocks".
std::string Plural(uint32_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Position of `track` among the disc's audio tracks (0 = the first), -1
// when it is not an audio track of the table.
int AudioPosition(const CdDiscRecord& disc, int track) {
  // Data tracks are skipped and not counted. On a disc whose track 1 is data and track 2 is audio,
  // track 2 is at position 0.
  int position = 0;
  for (const TocTrack& t : disc.tracks) {
    if (!t.audio) continue;
    if (t.number == track) return position;
    ++position;
  }
  return -1;
}

// Returns the first outcome for `item`, or null when the report has none.
const ItemOutcome* OutcomeOf(const CdJobSummary& summary, int item) {
  for (const ItemOutcome& o : summary.report.items) {
    if (o.item == item) return &o;
  }
  return nullptr;
}

// Every track record goes back to kNotChecked, carrying the same reason.
void NotChecked(CdJobSummary& summary, const std::string& reason) {
  for (CdTrackRecord& r : summary.tracks) {
    r.accurateRip = AccurateRipResult{};
    r.accurateRip.reason = reason;
  }
}

}  // namespace

std::string AccurateRipText(const AccurateRipResult& r) {
  switch (r.verdict) {
    case AccurateRipVerdict::kAccurate: {
      const char* sums = r.v1 && r.v2 ? "v1 and v2" : r.v2 ? "v2" : "v1";
      return "accurately ripped (confidence " + std::to_string(r.confidence) + ", " + sums + ")";
    }
    case AccurateRipVerdict::kNotAccurate:
      return "not accurate (" + Plural(r.disagreeing, "submission disagrees", "submissions disagree") + ")";
    case AccurateRipVerdict::kNotInDatabase:
      return "not in the database";
    case AccurateRipVerdict::kNotChecked:
      break;
  }
  return r.reason.empty() ? std::string("not checked") : "not checked (" + r.reason + ")";
}

bool ParseAccurateRipEntry(const uint8_t* data, size_t size, std::vector<AccurateRipBlock>& blocks,
                           std::string& error) {
  // The list is cleared first, so a failure returns no blocks and never a partial list.
  blocks.clear();
  if (size == 0 || data == nullptr) {
    error = "the entry is empty";
    return false;
  }
  if (size > kAccurateRipMaxEntryBytes) {
    error = "the entry is longer than " + std::to_string(kAccurateRipMaxEntryBytes) + " bytes";
    return false;
  }
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < kAccurateRipHeaderBytes) {
      error = "block " + std::to_string(blocks.size() + 1) + " is cut short in its header";
      blocks.clear();
      return false;
    }
    const uint8_t* h = data + pos;
    // The track count is one byte, so a block holds at most 255 tracks.
    const size_t tracks = h[0];
    if (tracks == 0) {
      error = "block " + std::to_string(blocks.size() + 1) + " has no tracks";
      blocks.clear();
      return false;
    }
    pos += kAccurateRipHeaderBytes;
    // Dividing the bytes left avoids multiplying the track count. For example, a block of 2 tracks
    // needs 13 + 2 × 9 = 31 bytes.
    if ((size - pos) / kAccurateRipTrackBytes < tracks) {
      error = "block " + std::to_string(blocks.size() + 1) + " is cut short in its tracks";
      blocks.clear();
      return false;
    }
    AccurateRipBlock block;
    block.id1 = Le32(h + 1);
    block.id2 = Le32(h + 5);
    block.freedbId = Le32(h + 9);
    block.tracks.resize(tracks);
    for (AccurateRipTrackEntry& t : block.tracks) {
      const uint8_t* p = data + pos;
      t.confidence = p[0];
      t.crc = Le32(p + 1);
      t.offsetCrc = Le32(p + 5);
      pos += kAccurateRipTrackBytes;
    }
    blocks.push_back(std::move(block));
  }
  return true;
}

std::string AccurateRipEntryPath(const DiscIds& ids) {
  char id1[16];
  // Eight hex digits, zero-padded. For example, 0x0000abcd gives "0000abcd" and the path
  // "/d/c/b/…".
  std::snprintf(id1, sizeof id1, "%08x", ids.accurateRipId1);
  return std::string("/") + id1[7] + "/" + id1[6] + "/" + id1[5] + "/" + AccurateRipEntryName(ids);
}

AccurateRipResult MatchAccurateRipTrack(const std::vector<AccurateRipBlock>& blocks, const DiscIds& ids,
                                        int position, uint32_t v1, uint32_t v2) {
  AccurateRipResult result;
  result.verdict = AccurateRipVerdict::kNotInDatabase;
  // A track that is not audio gets kNotInDatabase and is never compared.
  if (position < 0) return result;
  for (const AccurateRipBlock& b : blocks) {
    // Blocks are compared by the disc's three identifiers and its count of audio tracks.
    if (b.id1 != ids.accurateRipId1 || b.id2 != ids.accurateRipId2 || b.freedbId != ids.freedbId ||
        b.tracks.size() != static_cast<size_t>(ids.audioTracks) || static_cast<size_t>(position) >= b.tracks.size()) {
      continue;  // another disc's block (a pressing with other identifiers)
    }
    const AccurateRipTrackEntry& t = b.tracks[static_cast<size_t>(position)];
    if (t.confidence == 0) continue;
    const bool byV1 = t.crc == v1;
    const bool byV2 = t.crc == v2;
    if (byV1 || byV2) {
      // Confidences add up across blocks. A block with confidence 5 that matches and one with 3
      // that does not give confidence 5 and disagreeing 3, and the verdict is accurate.
      result.confidence += t.confidence;
      result.v1 = result.v1 || byV1;
      result.v2 = result.v2 || byV2;
    } else {
      result.disagreeing += t.confidence;
    }
  }
  // Any agreeing submission makes the track accurate, even when others disagree. When no block
  // counts, the verdict stays kNotInDatabase.
  if (result.confidence > 0) {
    result.verdict = AccurateRipVerdict::kAccurate;
  } else if (result.disagreeing > 0) {
    result.verdict = AccurateRipVerdict::kNotAccurate;
  }
  return result;
}

AccurateRipFetcher SetAccurateRipFetcher(AccurateRipFetcher fetcher) {
  // Swaps the fetcher under the lock and hands the old one back to the caller.
  std::lock_guard lock(g_fetcherMutex);
  AccurateRipFetcher old = std::move(g_fetcher);
  g_fetcher = std::move(fetcher);
  return old;
}

void CheckAccurateRip(CdJobSummary& summary, const JobValues* job) {
  AccurateRipDisc& disc = summary.accurateRip;
  // The disc's result is reset first. When the setting is off or there are no tracks, `asked`
  // stays false and AccurateRipSummaryText returns empty.
  disc = AccurateRipDisc{};
  if (!SettingsOf(job).cdAccurateRip || summary.tracks.empty()) return;
  // A stopped rip also leaves `asked` false, but each track gets a reason.
  if (summary.stopped) {
    NotChecked(summary, "the rip was stopped");
    return;
  }
  disc.asked = true;
  if (!summary.disc.tocRead || summary.disc.ids.audioTracks == 0) {
    disc.note = "not checked: the disc's table of contents could not be read";
    NotChecked(summary, "no table of contents");
    LogLine("AccurateRip database %s", disc.note.c_str());
    return;
  }
  disc.entry = AccurateRipEntryName(summary.disc.ids);
  AccurateRipFetcher fetch;
  {
    std::lock_guard lock(g_fetcherMutex);
    fetch = g_fetcher;
  }
  AccurateRipFetch reply;
  if (fetch) {
    reply = fetch(AccurateRipEntryPath(summary.disc.ids));
  } else {
    // A default reply has status kFailed, so with no fetcher every track falls into the "not
    // checked" branch below.
    reply.error = "this program has no network access";
  }

  std::vector<AccurateRipBlock> blocks;
  switch (reply.status) {
    case AccurateRipFetch::Status::kFailed:
      disc.note = "not checked: " + reply.error;
      NotChecked(summary, reply.error);
      LogLine("AccurateRip database %s", disc.note.c_str());
      return;
    case AccurateRipFetch::Status::kNotFound:
      // No entry leaves `blocks` empty, so every track below ends as kNotInDatabase.
      break;
    case AccurateRipFetch::Status::kFound: {
      std::string error;
      if (!ParseAccurateRipEntry(reinterpret_cast<const uint8_t*>(reply.bytes.data()), reply.bytes.size(), blocks,
                                 error)) {
        disc.note = "not checked: the database's reply cannot be read (" + error + ")";
        NotChecked(summary, "the database's reply cannot be read");
        LogLine("AccurateRip database %s", disc.note.c_str());
        return;
      }
      break;
    }
  }
  disc.answered = true;

  // Counts the blocks that MatchAccurateRipTrack would use for this disc; this count only shapes
  // the note.
  size_t matching = 0;
  for (const AccurateRipBlock& b : blocks) {
    matching += b.id1 == summary.disc.ids.accurateRipId1 && b.id2 == summary.disc.ids.accurateRipId2 &&
                b.freedbId == summary.disc.ids.freedbId &&
                b.tracks.size() == static_cast<size_t>(summary.disc.ids.audioTracks);
  }
  const std::string source = reply.fromCache ? " (from the cache)" : "";
  if (matching == 0) {
    disc.note = reply.status == AccurateRipFetch::Status::kNotFound ? "the disc is not in the database" + source
                                                                     : "the entry holds no block for this disc" + source;
  } else {
    disc.note = "entry read" + source + ": " + Plural(static_cast<uint32_t>(matching), "block", "blocks") +
                " for this disc";
  }

  for (CdTrackRecord& r : summary.tracks) {
    r.accurateRip = AccurateRipResult{};
    // Item 0 is audio before track 1, which the database has no entry for.
    if (r.item < 1) {
      r.accurateRip.reason = "the database has no entries for audio before track 1";
      continue;
    }
    const ItemOutcome* o = OutcomeOf(summary, r.item);
    // A track whose read was stopped has sums over only part of its audio, so it is not compared.
    if (o != nullptr && o->status == ItemStatus::kStopped) {
      r.accurateRip.reason = "the track was not read to its end";
      continue;
    }
    r.accurateRip = MatchAccurateRipTrack(blocks, summary.disc.ids, AudioPosition(summary.disc, r.item),
                                          r.accurateRipV1, r.accurateRipV2);
  }
}

int CountAccuratelyRipped(const CdJobSummary& summary) {
  int n = 0;
  for (const CdTrackRecord& r : summary.tracks) n += r.accurateRip.verdict == AccurateRipVerdict::kAccurate;
  return n;
}

// Returns empty when the check did not run, and "not checked" when the database gave no answer.
// For example, 3 accurate tracks and 1 inaccurate give "3 accurately ripped, 1 not accurate".
std::string AccurateRipSummaryText(const CdJobSummary& summary) {
  if (!summary.accurateRip.asked) return "";
  if (!summary.accurateRip.answered) return "AccurateRip not checked";
  int accurate = 0, inaccurate = 0, known = 0;
  for (const CdTrackRecord& r : summary.tracks) {
    accurate += r.accurateRip.verdict == AccurateRipVerdict::kAccurate;
    inaccurate += r.accurateRip.verdict == AccurateRipVerdict::kNotAccurate;
  }
  known = accurate + inaccurate;
  // Every track is either not in the database or not checked.
  if (known == 0) return "not in the AccurateRip database";
  std::string text = std::to_string(accurate) + " accurately ripped";
  if (inaccurate > 0) text += ", " + std::to_string(inaccurate) + " not accurate";
  return text;
}

}  // namespace tavik
