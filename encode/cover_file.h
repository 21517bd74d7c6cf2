// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture as a file of its own beside a job's files ("cover.jpg",
// or "cover.png" for a PNG picture), for players that look for one there.
#pragma once

#include <string>
#include <vector>

#include "core/item_outcome.h"

namespace tavik {

struct JobValues;

// Writes the picture of the items into every folder that received one of
// the report's files: per folder the picture of the first of its items
// that has a usable one. Written like an item's file (temporary name, no
// link followed); a file already at the name is kept unless replacing
// existing files was chosen, and one holding the same bytes is left as it
// is. Returns the files written; what could not be written is logged.
// The job's tags and choices come from `job` (null: the shared values).
std::vector<std::string> WriteCoverFiles(const JobReport& report, const JobValues* job = nullptr);

// The end of a job: the cover files when the setting asks for them, then
// the pictures read for the job are forgotten.
void FinishJobCover(const JobReport& report, const JobValues* job = nullptr);

}  // namespace tavik
