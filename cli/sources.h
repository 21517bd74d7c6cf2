// SPDX-License-Identifier: GPL-3.0-or-later
// What the command-line ripper does with a source: check what it holds, list
// it, and fill the item table for a job the way the windows would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "core/item_outcome.h"
#include "core/messages.h"
#include "pipeline/job.h"

namespace tavik::cli {

struct SourceInfo {
  std::string path;
  int32_t kind = 0;  // DiscKind
};

// Checks that `path` exists and holds a disc of kind `want` (kDiscAudioCd or
// kDiscDvd), and makes it the drive in use (drive table entry 0).
bool OpenSource(const std::string& path, int32_t want, SourceInfo& info, std::string& error);

// CD: reads the table of contents, sets the chosen tracks to the format and
// the others to none, and sets the tags.
bool PrepareCdItems(const Options& o, const SourceInfo& source, std::string& error);
// DVD: scans the information files, turns each clip spec into a clip mark as
// the main window would (playStartMs = the chapter's start), sets the
// format and tags of every clip.
bool PrepareDvdItems(const Options& o, const SourceInfo& source, std::string& error);

// MP3 needs the encoder library: fail early with a clear message.
bool CheckEncoders(uint8_t format, std::string& error);

// Playing time of an item, for the speed shown.
double ItemSeconds(bool dvd, int item);

// Starts the job of the items prepared above; `progress` prints its events.
// Null (and `error` says why) when it could not start.
std::unique_ptr<Job> StartJob(bool dvd, TerminalProgress& progress, std::string& error);
bool JobActive(const Job& job);
// How each item of the finished job ended, as the job recorded it.
JobReport JobResult(const Job& job);

// The sub-commands that only list.
bool ListDrives(const std::vector<std::string>& sources);
bool PrintToc(const std::string& path, std::string& error);
bool PrintTitles(const std::string& path, std::string& error);

}  // namespace tavik::cli
