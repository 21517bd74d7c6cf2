// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/pre_emphasis_tags.h"

#include "core/log.h"
#include "core/state.h"
#include "encode/job_values.h"
#include "encode/replay_gain.h"

namespace tavik {

// Goes through the report's outcomes and tags each file that qualifies. The count it returns
// covers only writes that succeeded, so it can be lower than the number of pre-emphasised tracks.
int WritePreEmphasisTags(CdJobSummary& summary, const JobValues* job) {
  int tagged = 0;
  for (ItemOutcome& o : summary.report.items) {
    // The range check comes before TocTrackOf is asked. An empty path means no file was made, so
    // there is nothing to tag.
    if (o.item < 1 || o.item > kMaxItems || o.path.empty()) continue;
    if (o.status != ItemStatus::kComplete && o.status != ItemStatus::kPartial) continue;
    // The whole-disc file of a single-file rip is skipped even when its outcome is complete,
    // because it carries no tags.
    if (!summary.discFilePath.empty() && o.path == summary.discFilePath) continue;
    const TocTrack* track = TocTrackOf(summary.disc, o.item);
    if (track == nullptr || !track->audio || !track->preEmphasis) continue;
    const uint8_t format = FormatOf(job, o.item);
    if (format == kFormatWav) continue;
    std::string error;
    if (WriteTextTags(o.path, format, {{kPreEmphasisTag, "1"}}, error)) {
      ++tagged;
      continue;
    }
    LogLine("the pre-emphasis tag of %s is not written: %s", o.path.c_str(), error.c_str());
    const std::string note = "pre-emphasis tag not written (" + error + ")";
    // The note is appended after "; " so an earlier reason is kept, and the item's status stays as
    // it was.
    o.reason = o.reason.empty() ? note : o.reason + "; " + note;
  }
  return tagged;
}

}  // namespace tavik
