// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/sources.h"
#include "cli/lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/log.h"
#include "core/state.h"
#include "disc/cd_text.h"
#include "disc/drives.h"
#include "disc/toc.h"
#include "dvd/chapter_clips.h"
#include "dvd/chapter_start.h"
#include "dvd/disc_files.h"
#include "dvd/disc_titles.h"
#include "dvd/ifo_reader.h"
#include "dvd/player_titles.h"
#include "encode/encoders.h"
#include "encode/item_file.h"
#include "pipeline/cd_job.h"
#include "pipeline/dvd_job.h"
#include "core/ring_buffer.h"
#include "platform/cd_access.h"
#include "platform/source_check.h"

namespace tavik::cli {
namespace {

// Turns the value DetectDisc returned into the phrase OpenSource puts in its mismatch message. Any
// value other than the three known kinds, a failed detection included, reads as "no disc that can
// be read".
const char* KindName(int32_t kind) {
  switch (kind) {
    case kDiscDvd: return "a DVD";
    case kDiscAudioCd: return "an audio CD";
    case kDiscOther: return "a data disc";
    default: return "no disc that can be read";
  }
}

// Rounds to whole seconds first, then picks the form. From one hour up it prints h:mm:ss, below
// that mm:ss. For example, 3725.4 s rounds to 3725 and prints "1:02:05", and 62.6 s rounds to 63
// and prints "01:03". Because rounding comes first, 3599.6 s becomes 3600 and takes the hour form,
// "1:00:00".
std::string Clock(double seconds) {
  const long total = std::lround(seconds);
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", total / 60, total % 60);
  }
  return buf;
}

// Allocates each of the two shared rings only while its storage is still null, so a later
// preparation reuses the buffers an earlier one got. The || stops at the first failure, so the
// sector ring is not tried once the PCM ring could not be allocated. The locking mode is set again
// on every call, and only once both rings exist. Both item preparations end here, so they report
// success only when both rings are in place.
bool EnsureRings(std::string& error) {
  if ((g_pcmRing.storage == nullptr && !g_pcmRing.Allocate(kRingMebibytes)) ||
      (g_sectorRing.storage == nullptr && !g_sectorRing.Allocate(kRingMebibytes))) {
    error = "not enough memory for the job's buffers";
    return false;
  }
  g_pcmRing.SetLockingMode(g_useRing501);
  g_sectorRing.SetLockingMode(g_useRing501);
  return true;
}

// Reads the listing of a DVD; false with a message when it has no titles.
bool ReadTitles(const std::string& path, std::vector<DvdTitleInfo>& titles, std::string& error) {
  // A source that opens as no DVD-Video fails here, before any title is listed.
  auto files = OpenDiscFiles(path);
  if (!files) {
    error = "'" + path + "' holds no readable DVD-Video";
    return false;
  }
  // The listing replaces whatever the caller's vector held.
  titles = ListDvdTitles(*files);
  if (titles.empty()) {
    error = "'" + path + "' has no titles";
    return false;
  }
  return true;
}

}  // namespace

bool OpenSource(const std::string& path, int32_t want, SourceInfo& info, std::string& error) {
  struct stat st{};
  // stat follows symlinks, so a link loop comes back as ELOOP and a dangling link as ENOENT. Each
  // of these gets its own wording; every other errno gets the system's text.
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ELOOP) {
      error = "'" + path + "' is a symlink loop";
    } else if (err == ENOENT || err == ENOTDIR) {
      error = "'" + path + "' does not exist";
    } else {
      error = "cannot read '" + path + "': " + std::strerror(err);
    }
    return false;
  }
  // A drive or image we may not read would otherwise only show up as a
  // table of contents that cannot be read.
  if (::access(path.c_str(), R_OK) != 0) {
    // errno is saved at once, because the stat call below may overwrite it.
    const int err = errno;
    struct stat st{};
    // A second stat tells a block device from a file, so the hint about drive groups is added only
    // when a block device is refused with EACCES.
    const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
    error = "cannot read '" + path + "': " + std::strerror(err);
    if (device && err == EACCES) error += " (access to drives is usually given by a group such as 'cdrom')";
    return false;
  }
  // What cannot hold a disc is named as such before any library reads it.
  if (S_ISDIR(st.st_mode)) {
    std::error_code ec;
    // With an error_code, is_empty does not throw. A folder whose emptiness cannot be checked (ec
    // set) is not called empty and goes on to disc detection.
    if (std::filesystem::is_empty(path, ec) && !ec) {
      error = "'" + path + "' is an empty folder";
      return false;
    }
  } else {
    // Everything that is not a folder, devices included, goes through CheckReadableSourceFile. The
    // size, completeness and sheet checks below apply to regular files only, so a drive device is
    // never judged by its st_size.
    if (!CheckReadableSourceFile(path, error)) return false;
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
      error = "'" + path + "' is an empty file";
      return false;
    }
    // CD image files skip CheckImageComplete; any other regular file, such as a DVD .iso, must
    // pass it.
    if (S_ISREG(st.st_mode) && !IsCdImageFile(path) && !CheckImageComplete(path, error)) return false;
    if (S_ISREG(st.st_mode) && !CheckSheetFiles(path, error)) return false;
  }
  const int32_t kind = DetectDisc(path);
  // A data disc counts as an audio CD here: the cd command goes on to read its table of contents,
  // while the dvd command refuses it. The message names the detected kind. For example, the dvd
  // command on a data disc reads "holds a data disc, not a DVD (use the cd command for CDs)". A
  // kind that is neither CD nor DVD gets no command hint.
  const int32_t asUsed = kind == kDiscOther ? kDiscAudioCd : kind;
  if (asUsed != want) {
    error = "'" + path + "' holds " + KindName(kind) + ", not " +
            (want == kDiscDvd ? "a DVD" : "an audio CD") +
            (asUsed == kDiscAudioCd ? " (use the cd command for CDs)" : asUsed == kDiscDvd ? " (use the dvd command for DVDs)" : "");
    return false;
  }
  // The drive table is reset to this one source at entry 0. The list index, chosen index, drive
  // path, disc kind and found flag all point at it, so the later calls that take drive 0
  // (ReadCdToc(0), ApplyCdText(0)) read this path. info.kind keeps the detected kind, not the kind
  // as used.
  DriveEntry& d = g_drives[0];
  d = DriveEntry{};
  d.path = path;
  d.name = DriveShortName(path);
  d.label = "  [" + d.name + "]  " + (want == kDiscDvd ? "DVD" : "Audio CD");
  g_driveCount = 1;
  g_listedDriveIndex = g_chosenDriveIndex = 0;
  g_drivePath = path;
  g_discKind = want;
  g_discFound = true;
  info.path = path;
  info.kind = kind;
  return true;
}

bool PrepareCdItems(const Options& o, const SourceInfo& source, std::string& error) {
  // Reads drive 0, so OpenSource must have run first. A table that reads but holds no tracks fails
  // the same way.
  if (!ReadCdToc(0) || g_trackCount == 0) {
    error = "cannot read the table of contents of '" + source.path + "'";
    return false;
  }
  // Tracks past kMaxItems have no slot in the item table, so lastItem stops at kMaxItems on a
  // longer disc. The limit message is built once for both the warning and the error.
  const int lastItem = std::min<int>(g_trackCount, kMaxItems);
  const std::string limit = "the disc has " + std::to_string(g_trackCount) + " tracks; Tavik rips at most " +
                            std::to_string(kMaxItems) + " at a time";
  std::vector<int> chosen = o.tracks;
  // Without a --tracks list, too many tracks only prints a warning and the first kMaxItems are
  // taken. With a list, a track past the limit is an error below.
  if (chosen.empty() && g_trackCount > kMaxItems) {
    std::fprintf(stderr, "tavik-rip: %s: tracks %d to %d are left out\n", limit.c_str(), kMaxItems + 1,
                 static_cast<int>(g_trackCount));
  }
  if (chosen.empty()) {
    // The default choice is every track up to lastItem whose slot is not kFormatNone. The check
    // below treats a kFormatNone slot as a data track.
    for (int t = 1; t <= lastItem; ++t) {
      if (g_itemFormat[static_cast<size_t>(t - 1)] != kFormatNone) chosen.push_back(t);
    }
    if (chosen.empty()) {
      error = "'" + source.path + "' has no audio tracks";
      return false;
    }
  }
  // Each listed track is checked before anything is changed. A number past lastItem gets the limit
  // message if the disc has that track, or else, for track 40 on a 12-track disc, "track 40 does
  // not exist (the disc has 12)".
  for (int t : chosen) {
    if (t > lastItem) {
      error = t <= g_trackCount ? "track " + std::to_string(t) + ": " + limit
                                : "track " + std::to_string(t) + " does not exist (the disc has " +
                                      std::to_string(g_trackCount) + ")";
      return false;
    }
    if (g_itemFormat[static_cast<size_t>(t - 1)] == kFormatNone) {
      error = "track " + std::to_string(t) + " is a data track";
      return false;
    }
  }
  // The order of these steps sets which tags win. Tags are reset, then filled from CD-TEXT, then
  // from the online lookup, and ApplyTags runs last, per chosen track.
  ResetItemTags();
  // The disc's CD-TEXT first; tags given on the command line win.
  ApplyCdText(0);
  if (o.lookup) LookUpChosenCd(o.quiet);
  // Every slot is cleared and only the chosen tracks get o.format, so the job encodes just those.
  // This must come after the checks above, which read the slots as the table of contents left
  // them.
  for (int t = 1; t <= kMaxItems; ++t) g_itemFormat[static_cast<size_t>(t - 1)] = kFormatNone;
  for (int t : chosen) {
    g_itemFormat[static_cast<size_t>(t - 1)] = o.format;
    ApplyTags(o.tags, t);
  }
  return EnsureRings(error);
}

// Each clip spec becomes one clip, or one per chapter for chapter files, or one for the whole
// title. Clips fill g_clips from slot 0 up, with item counting the slots used; it ends as
// g_clipCount.
bool PrepareDvdItems(const Options& o, const SourceInfo& source, std::string& error) {
  std::vector<DvdTitleInfo> titles;
  if (!ReadTitles(source.path, titles, error)) return false;
  ScanTitleSets();
  ResetItemTags();
  g_itemFormat.fill(kFormatNone);
  int item = 0;
  for (const ClipSpec& spec : o.clips) {
    const DvdTitleInfo* title = nullptr;
    // A linear search; if two entries share a title number, the last one wins.
    for (const auto& t : titles) {
      if (t.title == spec.title) title = &t;
    }
    const std::string name = "title " + std::to_string(spec.title);
    if (title == nullptr) {
      error = name + " does not exist (the disc has " + std::to_string(titles.size()) + ")";
      return false;
    }
    if (spec.chapterFiles || spec.wholeTitle) {
      // Both chapter files and the whole title need chapter 1's start in the disc's tables.
      if (FindChapterEntry(spec.title, 1) == nullptr) {
        error = "the disc's tables give no start sector for " + name;
        return false;
      }
      std::vector<ClipMark> marks;
      if (spec.wholeTitle) {
        marks.emplace_back();
        if (!DvdWholeTitleClip(*title, &marks.back(), &error)) return false;
      } else if (!DvdChapterClips(*title, spec.firstChapter, spec.lastChapter, &marks, &error)) {
        return false;
      }
      // The item table holds kMaxItems clips: more are refused whole (a
      // job that silently left chapters out would look complete).
      if (item + marks.size() > static_cast<size_t>(kMaxItems)) {
        // The count named is the total after this spec. For example, 5 clips already made plus a
        // title of 30 chapters gives "the clips come to 35 files (title N: 30 chapters)", followed
        // by a split suggested at kMaxItems.
        error = "the clips come to " + std::to_string(item + marks.size()) + " files (" + name + ": " +
                std::to_string(marks.size()) + " chapter" + (marks.size() == 1 ? "" : "s") + "); a job makes at most " +
                std::to_string(kMaxItems) + ": rip the chapters in parts, as --chapters 1-" +
                std::to_string(kMaxItems) + " and then --chapters " + std::to_string(kMaxItems + 1) + "-";
        return false;
      }
      // Each mark gets its own slot and format. ApplyTags is given the 1-based item number.
      for (const ClipMark& mark : marks) {
        g_clips[static_cast<size_t>(item)] = mark;
        g_itemFormat[static_cast<size_t>(item)] = o.format;
        ApplyTags(o.tags, item + 1);
        ++item;
      }
      continue;
    }
    // A single clip needs one free slot.
    if (item >= kMaxItems) {
      error = "a job makes at most " + std::to_string(kMaxItems) + " files";
      return false;
    }
    const DvdChapterInfo* found = FindDvdChapter(*title, spec.chapter);
    // The chapter must be known both to the title's listing and to the start-sector table.
    if (found == nullptr || FindChapterEntry(spec.title, spec.chapter) == nullptr) {
      error = name + " has no chapter " + std::to_string(spec.chapter) + " (it has " +
              std::to_string(title->chapters.size()) + ")";
      return false;
    }
    const DvdChapterInfo& chapter = *found;
    // When the disc gives no chapter times, both --from and --to are required.
    if (!chapter.timeKnown && (!spec.fromMs || !spec.toMs)) {
      error = "the disc gives no times for " + name + " chapter " + std::to_string(spec.chapter) +
              ": give --from and --to";
      return false;
    }
    // The chapter's start from the disc's tables (0 on a disc without cell
    // times, where the user gives both marks).
    const std::optional<ChapterSpanMs> span = DvdChapterSpanMs(*title, spec.chapter);
    ClipMark mark;
    mark.title = spec.title;
    mark.chapter = spec.chapter;
    // beginMs defaults to the chapter's start and endMs to its end. For example, with a span of
    // 60000 to 125000 ms and --from 62.25, beginMs is 62250 and endMs is 125000. With no span and
    // no --to, endMs stays 0 and the end check refuses the clip.
    mark.playStartMs = span ? span->startMs : 0;
    mark.beginMs = spec.fromMs.value_or(mark.playStartMs);
    mark.endMs = spec.toMs.value_or(span ? span->endMs : 0);
    if (mark.beginMs < mark.playStartMs) {
      // The chapter's start is shown through Clock; a playStartMs of 60000 shows as "01:00".
      error = "clip " + std::to_string(item + 1) + " begins before its chapter (chapter " +
              std::to_string(spec.chapter) + " starts at " + Clock(mark.playStartMs / 1000.0) + ")";
      return false;
    }
    if (mark.endMs <= mark.beginMs) {
      error = "clip " + std::to_string(item + 1) + " ends before it begins";
      return false;
    }
    g_clips[static_cast<size_t>(item)] = mark;
    g_itemFormat[static_cast<size_t>(item)] = o.format;
    ApplyTags(o.tags, item + 1);
    ++item;
  }
  // The checks above keep item at kMaxItems or below.
  g_clipCount = static_cast<uint8_t>(item);
  return EnsureRings(error);
}

bool CheckEncoders(uint8_t format, std::string& error) {
  // Only MP3 is probed. The library is loaded to prove it can be, then unloaded again, since the
  // job loads it on its own.
  if (format != kFormatMp3) return true;
  if (!LoadMp3Encoder()) {
    error = "cannot load the MP3 encoder library (libmp3lame.so.0); install libmp3lame0 or choose --format ogg or wav";
    return false;
  }
  UnloadMp3Encoder();  // the job loads it itself
  return true;
}

double ItemSeconds(bool dvd, int item) {
  if (item < 1 || item > kMaxItems) return 0;
  if (dvd) {
    const ClipMark& c = g_clips[static_cast<size_t>(item - 1)];
    // A DVD clip's length comes from its marks, or 0 when the end is not after the beginning.
    return c.endMs > c.beginMs ? (c.endMs - c.beginMs) / 1000.0 : 0;
  }
  // g_trackSpans is indexed by the track number itself, unlike g_clips, which is indexed by
  // item-1. A CD has 75 sectors per second, so 22050 sectors give 294 seconds.
  return g_trackSpans[static_cast<size_t>(item)].lengthSectors / 75.0;
}

std::unique_ptr<Job> StartJob(bool dvd, TerminalProgress& progress, std::string& error) {
  // Outcomes are cleared first, so the report holds only this job's items.
  ClearEncoderOutcomes();
  // Without --overwrite (or the saved choice to replace) an existing file
  // is never replaced; asking is for the program's window, so here it
  // means keeping both.
  SetReplaceExistingFiles(g_settings.existingFiles == kExistingReplace);
  // The request is built from the shared state the preparations filled in. The printer gets it
  // before Start, so it already knows which items report their own percentages when the first
  // event comes.
  auto job = std::make_unique<Job>(JobRequest::FromSharedState(dvd ? JobKind::kDvd : JobKind::kCd), &progress);
  progress.UseRequest(job->request());
  const JobStart start = job->Start();
  if (!start) {
    error = std::string("cannot start the job: ") + JobStartText(start.result);
    // On failure the job is destroyed as the unique_ptr goes out of scope.
    return nullptr;
  }
  return job;
}

bool JobActive(const Job& job) { return job.Running(); }

JobReport JobResult(const Job& job) { return job.Report(); }

bool ListDrives(const std::vector<std::string>& sources) {
  // The named sources are set before the scan, so images and folders are listed along with the
  // drives. Finding no drive is not an error.
  g_discSources = sources;
  ScanDrives();
  if (g_driveCount == 0) {
    std::printf("No drives found%s.\n", sources.empty() ? " (name disc images or DVD folders to list them)" : "");
    return true;
  }
  for (int i = 0; i < g_driveCount; ++i) {
    const DriveEntry& d = g_drives[static_cast<size_t>(i)];
    std::printf("%-28s %s\n", d.label.c_str(), d.path.c_str());
  }
  return true;
}

bool PrintToc(const std::string& path, std::string& error) {
  SourceInfo source;
  if (!OpenSource(path, kDiscAudioCd, source, error)) return false;
  if (!ReadCdToc(0)) {
    error = "cannot read the table of contents of '" + path + "'";
    return false;
  }
  // Walks the entries until track 0 or the lead-out entry. A track's length is the next entry's
  // start minus its own, at 75 frames per second: a start of 0 and a next start of 16875 print
  // "03:45". A next entry that does not start later gives 0.
  const CdToc& toc = g_drives[0].toc;
  std::printf("Track  Start     Length  Kind\n");
  for (int i = 0; i < kCdTocMaxEntries; ++i) {
    const CdTocEntry e = TocEntryAt(toc, i);
    if (e.track == 0 || e.track == kTocLeadOutTrack) break;
    const CdTocEntry next = TocEntryAt(toc, i + 1);
    const uint32_t frames = next.startSector > e.startSector ? next.startSector - e.startSector : 0;
    std::printf("%5u  %8u  %6s  %s\n", e.track, e.startSector, Clock(frames / 75.0).c_str(),
                (e.adrControl & kTocDataTrackBit) ? "data" : "audio");
  }
  return true;
}

bool PrintTitles(const std::string& path, std::string& error) {
  SourceInfo source;
  if (!OpenSource(path, kDiscDvd, source, error)) return false;
  std::vector<DvdTitleInfo> titles;
  if (!ReadTitles(path, titles, error)) return false;
  // Without the video manager's title table the numbers are the PGCs' own
  // and may not be the ones a player shows.
  std::vector<TitleSearchEntry> search;
  // The files are opened again for the title search table. If that table cannot be read, a log
  // line warns and the listing goes on. If the files do not open, nothing is logged.
  if (auto files = OpenDiscFiles(path); files && !ReadTitleSearchTable(*files, &search)) {
    LogLine("dvd: %s: neither VIDEO_TS.IFO nor its backup VIDEO_TS.BUP can be read; titles are numbered "
            "by program chain, which may differ from a player's numbers",
            path.c_str());
  }
  for (const DvdTitleInfo& t : titles) {
    // The length is shown only when the title's time is known; otherwise both %s fields get "". A
    // title with a known time prints like "Title 1 (title set 1), 1:02:05, 12 chapters".
    std::printf("Title %u (title set %u)%s%s, %zu chapter%s\n", t.title, t.titleSet, t.timeKnown ? ", " : "",
                t.timeKnown ? Clock(t.lengthSeconds).c_str() : "", t.chapters.size(),
                t.chapters.size() == 1 ? "" : "s");
    for (const DvdChapterInfo& c : t.chapters) {
      if (c.timeKnown) {
        std::printf("  Chapter %2u  start %s  length %s\n", c.chapter, Clock(c.startSeconds).c_str(),
                    Clock(c.lengthSeconds).c_str());
      } else {
        std::printf("  Chapter %2u\n", c.chapter);
      }
    }
    for (const DvdAudioStream& a : t.audio) {
      // The sub-stream id is printed in hex, as in 0x80, the form the --stream option takes.
      std::printf("  Audio 0x%02X  %s\n", a.substreamId, DescribeDvdAudioStream(a).c_str());
    }
  }
  return true;
}

}  // namespace tavik::cli
