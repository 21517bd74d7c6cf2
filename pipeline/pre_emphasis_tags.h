// SPDX-License-Identifier: GPL-3.0-or-later
// A CD track recorded with pre-emphasis (the table of contents says so)
// keeps it in its audio: Tavik does not de-emphasise. So that a player or a
// later converter can, the track's file says it in its tags:
// PRE_EMPHASIS=1 as a Vorbis comment (Ogg Vorbis, FLAC, Opus) or a TXXX
// frame "PRE_EMPHASIS" (MP3). WAV files and the whole-disc file of a
// single-file rip carry no tags; the rip log notes the flag for them.
#pragma once

#include "pipeline/cd_job.h"

namespace tavik {

struct JobValues;

inline constexpr const char* kPreEmphasisTag = "PRE_EMPHASIS";

// After the job: tags every file made (complete or partial) of a track with
// the flag. A file that cannot be tagged keeps its status; the failure is
// logged and added to the item's reason. Returns the files tagged.
int WritePreEmphasisTags(CdJobSummary& summary, const JobValues* job = nullptr);

}  // namespace tavik
