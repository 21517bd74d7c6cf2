// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/rip_cue.h"

#include <cstdio>
#include <filesystem>

#include "core/log.h"
#include "core/state.h"
#include "encode/item_file.h"
#include "encode/job_values.h"
#include "pipeline/rip_log.h"
#include "platform/output_file.h"

#ifndef TAVIK_VERSION
// Version text for the REM COMMENT line when the build does not define one.
#define TAVIK_VERSION "unknown"
#endif

namespace tavik {

namespace {

namespace fs = std::filesystem;

// A stereo 16-bit sample takes 4 bytes, so a 2352-byte frame holds 588 samples.
constexpr uint64_t kSectorSamples = kCdFrameBytes / 4;

// Only the first outcome for the item is looked at. It counts only when a file was made, so a
// track that was not made gives null.
const ItemOutcome* MadeOutcome(const CdJobSummary& summary, int item) {
  for (const ItemOutcome& o : summary.report.items) {
    if (o.item == item) return o.path.empty() ? nullptr : &o;
  }
  return nullptr;
}

// The placeholders of untagged items name nobody.
std::string Named(const std::string& text, const char* placeholder) { return text == placeholder ? "" : text; }

}  // namespace

// Example: Say "hi" followed by a tab becomes "Say 'hi' ". Bytes from 0x80 up are copied
// unchanged, so UTF-8 text passes through.
std::string CueQuoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') {
      out += '\'';
    } else if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool CueFileNameWritable(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c == '"' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// 75 sectors make a second. Example: 4515 sectors is 60 s and 15 frames, giving "01:00:15".
// Minutes can run past two digits.
std::string CueTime(uint64_t sectors) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02llu:%02u:%02u", static_cast<unsigned long long>(sectors / 75 / 60),
                static_cast<unsigned>(sectors / 75 % 60), static_cast<unsigned>(sectors % 75));
  return buf;
}

std::string RipCueText(const RipCueSheet& sheet) {
  std::string t;
  auto line = [&t](const std::string& s) { t += s + "\n"; };
  for (const std::string& r : sheet.remarks) line("REM " + r);
  if (!sheet.performer.empty()) line("PERFORMER " + CueQuoted(sheet.performer));
  if (!sheet.title.empty()) line("TITLE " + CueQuoted(sheet.title));
  // SIZE_MAX means no FILE line has been written yet, so the first track always opens one.
  size_t open = SIZE_MAX;  // the FILE the lines stand in
  auto file = [&](size_t f) {
    // A FILE line is written only when the file changes, so a one-file rip gets a single FILE
    // line. An index past the file list writes nothing.
    if (f == open || f >= sheet.files.size()) return;
    open = f;
    line("FILE " + CueQuoted(sheet.files[f]) + " WAVE");
  };
  for (const RipCueTrack& tr : sheet.tracks) {
    // INDEX 00 can lie in an earlier file than INDEX 01. That file is opened first, and the
    // track's own file is opened just before INDEX 01.
    file(tr.hasIndex00 ? tr.index00File : tr.file);
    char number[32];
    std::snprintf(number, sizeof number, "  TRACK %02d AUDIO", tr.number);
    line(number);
    if (!tr.title.empty()) line("    TITLE " + CueQuoted(tr.title));
    if (!tr.performer.empty()) line("    PERFORMER " + CueQuoted(tr.performer));
    if (tr.preEmphasis || tr.copyPermitted) {
      // DCP is written before PRE when both apply.
      line(std::string("    FLAGS") + (tr.copyPermitted ? " DCP" : "") + (tr.preEmphasis ? " PRE" : ""));
    }
    if (tr.hasIndex00) line("    INDEX 00 " + CueTime(tr.index00));
    file(tr.file);
    line("    INDEX 01 " + CueTime(tr.index01));
  }
  return t;
}

namespace {

// A track's title and performer (from its tags) and its flags (from the
// disc's table).
void DescribeCueTrack(const CdJobSummary& summary, int item, const JobValues* job, RipCueTrack& tr) {
  const ItemTags tags = *TagsOf(job, item);
  char placeholder[32];
  std::snprintf(placeholder, sizeof placeholder, "(My Music No.%d)", item);
  // Example: for item 3 the placeholder is "(My Music No.3)", and a title equal to it is left
  // empty.
  tr.title = Named(tags.title, placeholder);
  tr.performer = Named(tags.artist, "(My Name)");
  if (const TocTrack* toc = TocTrackOf(summary.disc, item)) tr.preEmphasis = toc->preEmphasis;
  tr.copyPermitted = CopyPermittedOf(summary.disc, item);
}

}  // namespace

std::string RipAlbumName(const CdJobSummary& summary, const JobValues* job) {
  for (const ItemOutcome& o : summary.report.items) {
    // The hidden track (item 0) is skipped, so the album comes from the first numbered item.
    if (o.item >= 1 && o.item <= kMaxItems) return Named(TagsOf(job, o.item)->album, kDefaultAlbumTag);
  }
  return "";
}

RipCueSheet RipCue(const CdJobSummary& summary, const std::string& folder, bool oneFile, std::string& why,
                   const JobValues* job) {
  RipCueSheet sheet;
  sheet.remarks.push_back(std::string("COMMENT ") + CueQuoted(std::string("Tavik ") + TAVIK_VERSION));
  if (summary.disc.tocRead) {
    char id[16];
    // The freedb id is written as 8 uppercase hex digits, and only when the table of contents was
    // read.
    std::snprintf(id, sizeof id, "%08X", summary.disc.ids.freedbId);
    sheet.remarks.push_back(std::string("DISCID ") + id);
  }
  sheet.title = RipAlbumName(summary, job);
  const CdTrackRecord* previous = nullptr;  // the track made just before, when its file holds all its sectors
  uint64_t previousAt = 0;                  // where that track starts in its file (sectors)
  uint64_t at = 0;                          // where the next track starts in the one file
  bool hidden = false;                      // the hidden track's file holds track 1's INDEX 00
  size_t hiddenFile = 0;
  uint64_t hiddenAt = 0;
  for (const CdTrackRecord& r : summary.tracks) {
    const ItemOutcome* o = MadeOutcome(summary, r.item);
    // A track with no file breaks the chain, so the next track never takes its INDEX 00 from a
    // file that does not exist.
    if (o == nullptr) {
      previous = nullptr;
      continue;
    }
    // Example: folder "/m" and path "/m/A/01.flac" give "A/01.flac". A file outside the folder
    // gives a name starting with "..", which is refused below.
    const std::string name = fs::path(o->path).lexically_relative(fs::path(folder)).generic_string();
    if (!CueFileNameWritable(name) || name.starts_with("..")) {
      why = "the file name '" + name + "' cannot stand in a CUE sheet";
      // One bad name drops the whole sheet rather than writing a partial one.
      return RipCueSheet{};
    }
    if (r.item == 0) {
      // The hidden track: the pregap of track 1, from its INDEX 00.
      if (!oneFile || sheet.files.empty()) sheet.files.push_back(name);
      // The hidden track counts only when its file holds all of its sectors.
      hidden = r.samples == static_cast<uint64_t>(r.sectors) * kSectorSamples;
      hiddenFile = sheet.files.size() - 1;
      hiddenAt = oneFile ? at : 0;
      // The offset moves on by whole sectors, rounded up. Example: 1000 samples move it by 2
      // sectors.
      at += (r.samples + kSectorSamples - 1) / kSectorSamples;
      continue;
    }
    RipCueTrack tr;
    // A sheet numbers its tracks one after the other: a track left out of
    // the rip moves the later ones up.
    tr.number = sheet.tracks.empty() ? r.item : sheet.tracks.back().number + 1;
    if (!oneFile || sheet.files.empty()) sheet.files.push_back(name);
    tr.file = sheet.files.size() - 1;
    tr.index01 = oneFile ? at : 0;
    DescribeCueTrack(summary, r.item, job, tr);
    // The first track's performer becomes the disc performer. The loop after the tracks clears it
    // if any track differs.
    if (sheet.performer.empty()) sheet.performer = tr.performer;
    // The pregap lies at the end of the previous track's file (or part of
    // the one file) when that track ends where this one starts and its file
    // holds all of it.
    const int64_t index0 = Index0Of(summary.disc, r.item);
    if (index0 >= 0 && previous != nullptr && previous->item == r.item - 1 &&
        previous->startSector + previous->sectors == r.startSector && index0 >= previous->startSector) {
      tr.hasIndex00 = true;
      // With separate files, a previous track counts only if it was pushed just before, so its
      // file is the one before this track's file.
      tr.index00File = oneFile ? 0 : tr.file - 1;
      // Example: the previous track starts at sector 150 at offset 0, and index0 is 13000, so
      // INDEX 00 lies 12850 sectors into that file.
      tr.index00 = previousAt + (static_cast<uint64_t>(index0) - previous->startSector);
    }
    // When track 1 starts right where the hidden sectors end, its pregap is the hidden track's
    // file. INDEX 00 is then at the start of that file, or at its place in the one file.
    if (hidden && r.item == 1 && r.startSector == summary.hidden.sectors) {
      tr.hasIndex00 = true;
      tr.index00File = hiddenFile;
      tr.index00 = hiddenAt;
    }
    // This is reset so that only the track right after the hidden one can use it.
    hidden = false;
    sheet.tracks.push_back(tr);
    // A track read short does not hold all its sectors, so it cannot hold the next track's pregap.
    previous = r.samples == static_cast<uint64_t>(r.sectors) * kSectorSamples ? &r : nullptr;
    previousAt = tr.index01;
    at += (r.samples + kSectorSamples - 1) / kSectorSamples;
  }
  // A disc performer only where every track names the same one.
  for (const RipCueTrack& tr : sheet.tracks) {
    // Once cleared, the disc performer stays empty: later comparisons are against "", and clearing
    // again changes nothing.
    if (tr.performer != sheet.performer) sheet.performer.clear();
  }
  return sheet;
}

std::string WriteRipCue(const std::string& folder, const RipCueSheet& sheet, const std::string& album,
                        const JobValues* job) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  std::string name = RipLogFileName(album);
  // RipLogFileName always ends in ".log", so its last 4 bytes can be swapped. Example: album
  // "Blue" gives "Blue.cue".
  name.replace(name.size() - 4, 4, ".cue");
  path += name;
  const std::string text = RipCueText(sheet);
  OutputFile file;
  if (!file.Create(path) || !file.Write(text.data(), text.size()) ||
      !(ReplaceOf(job) ? file.Commit(true) : file.CommitToFreeName())) {
    LogLine("cannot write the CUE sheet %s: %s", path.c_str(), file.error().c_str());
    return "";
  }
  return file.finalPath();
}

std::string WriteJobCue(const std::string& folder, const CdJobSummary& summary, const JobValues* job) {
  std::string why;
  // The rip counts as one file exactly when a whole-disc file path exists.
  const RipCueSheet sheet = RipCue(summary, folder, !summary.discFilePath.empty(), why, job);
  if (!why.empty()) {
    LogLine("no CUE sheet: %s", why.c_str());
    return "";
  }
  // A rip with no tracks on the sheet writes nothing and logs nothing.
  if (sheet.tracks.empty()) return "";
  return WriteRipCue(folder, sheet, RipAlbumName(summary, job), job);
}

}  // namespace tavik
