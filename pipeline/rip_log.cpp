// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/rip_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/log.h"
#include "core/sha256.h"
#include "core/state.h"
#include "encode/item_file.h"
#include "encode/job_values.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/hidden_track.h"
#include "platform/output_file.h"

#ifndef TAVIK_VERSION
// Version text for the log header when the build does not define one.
#define TAVIK_VERSION "unknown"
#endif

namespace tavik {

namespace {

// The attribute lets the compiler check the arguments against the format.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // vsnprintf cuts anything over 511 bytes and always ends the buffer with NUL, so each formatted
  // line is at most 511 bytes.
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// Sectors as minutes:seconds.frames (75 frames a second).
std::string Msf(uint64_t sectors) {
  // Example: 4515 sectors give "01:00.15". There is a dot before the frames, unlike the CUE
  // sheet's colon.
  return Format("%02u:%02u.%02u", static_cast<unsigned>(sectors / 75 / 60), static_cast<unsigned>(sectors / 75 % 60),
                static_cast<unsigned>(sectors % 75));
}

// Names the settings' cdJitterMode. A value other than 0, 1 or 2 reads "unknown".
const char* JitterName(uint8_t mode) {
  switch (mode) {
    case 0: return "always";
    case 1: return "never";
    case 2: return "on error";
    default: return "unknown";
  }
}

// A path with no '/' is returned whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the first outcome for the item, or null when the report has none.
const ItemOutcome* OutcomeOf(const CdJobSummary& summary, int item) {
  for (const ItemOutcome& o : summary.report.items) {
    if (o.item == item) return &o;
  }
  return nullptr;
}

// The table of contents, or a line saying it could not be read.
void AppendTocPart(std::string& t, const CdJobSummary& summary) {
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  const CdDiscRecord& disc = summary.disc;
  if (disc.tocRead) {
    line("Table of contents");
    line("  Track  Start sector  Start     Length    Kind");
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
      const TocTrack& tr = disc.tracks[i];
      // The last track runs to the lead-out. Example: a start of 150 and a next start of 13000
      // give 12850. A start past the next one gives 0, so the subtraction cannot wrap.
      const uint32_t next = i + 1 < disc.tracks.size() ? disc.tracks[i + 1].startSector : disc.leadOut;
      const uint32_t length = next >= tr.startSector ? next - tr.startSector : 0;
      line(Format("  %5d  %12u  %s  %s  %s", tr.number, tr.startSector, Msf(tr.startSector).c_str(), Msf(length).c_str(),
                  tr.audio ? (tr.preEmphasis ? "audio, pre-emphasis" : "audio") : "data"));
    }
    line(Format("  Lead-out %10u  %s", disc.leadOut, Msf(disc.leadOut).c_str()));
    line("AccurateRip disc: " + AccurateRipEntryName(disc.ids).substr(5, 30));
    line(Format("freedb disc id: %08x", disc.ids.freedbId));
    if (summary.accurateRip.asked) line("AccurateRip database: " + summary.accurateRip.note);
    // When the disc has sectors before track 1 but summary.hidden.sectors is zero, those sectors
    // were not read, and the line gives the reason.
    if (const uint32_t hidden = HiddenSectors(disc); hidden != 0) {
      line("Before track 1: " + (summary.hidden.sectors != 0
                                     ? HiddenTrackText(summary.hidden, summary.hiddenRipped)
                                     : Format("%u sectors before track 1, not read (track 1 was not ripped)", hidden)));
    }
  } else {
    line("Table of contents: could not be read");
  }
}

// "  Frames lost: ..." of a track: none, or how many and in which sectors.
std::string LostFramesLine(const CdTrackRecord& r) {
  if (r.lost.empty()) return "  Frames lost: none";
  uint64_t lost = 0;
  std::string where;
  for (const LostRun& run : r.lost) {
    lost += run.count;
    if (!where.empty()) where += ", ";
    where += run.count == 1 ? Format("%u", run.first) : Format("%u-%u", run.first, run.first + run.count - 1);
  }
  // The total is summed over all runs.
  return Format("  Frames lost: %llu (sectors %s)", static_cast<unsigned long long>(lost), where.c_str());
}

// A track's part of the log: its file, length, levels, checksums and outcome.
void AppendTrackPart(std::string& t, const CdJobSummary& summary, const CdTrackRecord& r) {
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  line("");
  line(Format("Track %02d", r.item));
  const ItemOutcome* o = OutcomeOf(summary, r.item);
  // When no file was made, the target's name is shown with "(not made)", so the log still names
  // the file that was meant.
  std::string file = o == nullptr ? "" : BaseName(o->path.empty() ? o->target : o->path);
  if (o != nullptr && o->path.empty()) file += " (not made)";
  line("  File: " + file);
  line(Format("  Length: %s (%u sectors); read %llu samples", Msf(r.sectors).c_str(), r.sectors,
              static_cast<unsigned long long>(r.samples)));
  for (const TocTrack& tr : summary.disc.tracks) {
    if (tr.number == r.item && tr.preEmphasis) line("  Pre-emphasis: yes (the audio is as the disc holds it, not de-emphasised)");
  }
  // Peak as a share of 16-bit full scale. Example: 16384 gives 50.0 %.
  line(Format("  Peak level: %.1f %%", r.peak * 100.0 / 32768.0));
  line("  Copy CRC: " + HexWord(r.copyCrc));
  line("  Copy CRC without zero samples: " + HexWord(r.copyCrcNonZero));
  if (r.tested) {
    // The test pass is judged against the copy's CRC.
    line("  Test CRC: " + HexWord(r.testCrc) + (r.testCrc == r.copyCrc ? " (matches the copy)" : " (differs from the copy)"));
  } else {
    line("  Test CRC: not tested");
  }
  line("  AccurateRip v1: " + HexWord(r.accurateRipV1) + ", v2: " + HexWord(r.accurateRipV2));
  line("  AccurateRip database: " + AccurateRipText(r.accurateRip));
  line(LostFramesLine(r));
  line("  Outcome: " + (o == nullptr ? std::string("not made") : ItemStatusText(*o)));
}

}  // namespace

// Builds the header, the table of contents, one part per track record and the summary, then seals
// the text.
std::string RipLogText(const CdJobSummary& summary, const RipLogContext& context) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  line("Tavik rip log");
  line("Program: Tavik " + context.version);
  line("Date: " + context.date);
  line("Drive: " + context.drive);
  line(Format("Read mode: jitter correction %s; test and copy %s; read offset %+d samples", JitterName(context.jitterMode),
              context.testAndCopy ? "on" : "off", context.offsetSamples));
  if (!context.album.empty()) line("Album: " + context.album);
  if (!context.artist.empty()) line("Artist: " + context.artist);
  line("");

  AppendTocPart(t, summary);
  for (const CdTrackRecord& r : summary.tracks) AppendTrackPart(t, summary, r);
  line("");
  const std::string accurate = AccurateRipSummaryText(summary);
  line("Summary: " + JobSummaryLine(summary.report) + (accurate.empty() ? "" : ", " + accurate));
  // The hash covers every byte before the seal line. VerifyRipLog recomputes it from the same span
  // and expects 64 hex characters.
  t += kRipLogSealPrefix + Sha256Hex(t) + "\n";
  return t;
}

std::string RipLogFileName(const std::string& album) {
  std::string name;
  // '/' and control characters become '_'. Example: "AC/DC" gives "AC_DC.log".
  for (unsigned char c : album) name += (c == '/' || c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
  // An empty name, ".", ".." or a name over 200 bytes falls back to "Tavik rip.log".
  const bool unusable = name.empty() || name == "." || name == ".." || name.size() > 200;
  return (unusable ? std::string("Tavik rip") : name) + ".log";
}

std::string WriteRipLog(const std::string& folder, const CdJobSummary& summary, const JobValues* job) {
  const Settings& settings = SettingsOf(job);
  RipLogContext context;
  context.version = TAVIK_VERSION;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r gives UTC, so the logged date does not depend on the local time zone.
  gmtime_r(&now, &utc);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
  context.date = date;
  context.drive = SourceOf(job);
  context.jitterMode = settings.cdJitterMode;
  context.testAndCopy = settings.cdTestAndCopy;
  context.offsetSamples = settings.cdReadOffset;
  for (const ItemOutcome& item : summary.report.items) {
    const int first = item.item;
    // Only the first item in 1..kMaxItems supplies the album and artist.
    if (first >= 1 && first <= kMaxItems) {
      const ItemTags tags = *TagsOf(job, first);
      context.album = tags.album;
      // The placeholder of untagged items names no album.
      if (context.album == kDefaultAlbumTag) context.album.clear();
      context.artist = tags.artist;
      break;  // the first item with tags (the hidden track, item 0, has none)
    }
  }
  const std::string text = RipLogText(summary, context);
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  // With an empty album the file is named "Tavik rip.log".
  path += RipLogFileName(context.album);
  // Written like every output file: under a temporary name of its own, never
  // through a link planted at the name, and an earlier rip's log is kept
  // (the new one takes a free name) unless the user chose to replace files.
  OutputFile file;
  if (!file.Create(path) || !file.Write(text.data(), text.size())) {
    LogLine("cannot write the rip log %s: %s", path.c_str(), file.error().c_str());
    return "";
  }
  // Create and write failures are caught above. Here only committing the file to its name can
  // fail.
  if (!(ReplaceOf(job) ? file.Commit(true) : file.CommitToFreeName())) {
    LogLine("cannot write the rip log %s: %s", path.c_str(), file.error().c_str());
    return "";
  }
  // The final path can differ from the one asked for when a free name was taken.
  path = file.finalPath();
  return path;
}

RipLogCheck VerifyRipLog(const std::string& text) {
  // A text that does not end in a newline cannot end with a seal line.
  if (text.empty() || text.back() != '\n') return RipLogCheck::kNotSealed;
  // Searching from size-2 skips the final newline to find the start of the last line. A one-line
  // text gives npos, so begin is 0.
  const size_t lineStart = text.rfind('\n', text.size() - 2);
  const size_t begin = lineStart == std::string::npos ? 0 : lineStart + 1;
  const std::string last = text.substr(begin, text.size() - 1 - begin);
  const std::string prefix = kRipLogSealPrefix;
  // The last line must be the prefix followed by exactly 64 characters, the length of a SHA-256
  // hex digest.
  if (last.rfind(prefix, 0) != 0 || last.size() != prefix.size() + 64) return RipLogCheck::kNotSealed;
  // The hash is recomputed over everything before the seal line and compared byte for byte. Any
  // change to the text, or to the seal's letters, reads as kEdited.
  return last.substr(prefix.size()) == Sha256Hex(std::string_view(text).substr(0, begin)) ? RipLogCheck::kIntact
                                                                                          : RipLogCheck::kEdited;
}

}  // namespace tavik
