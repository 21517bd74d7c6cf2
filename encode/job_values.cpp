// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/job_values.h"

#include "encode/item_file.h"
#include "encode/loudness.h"

namespace tavik {

// Falls back to g_settings both when there is no job and when the job has no settings pointer. The
// reference may therefore point into shared state.
const Settings& SettingsOf(const JobValues* job) {
  return job != nullptr && job->settings != nullptr ? *job->settings : g_settings;
}

// discKind is held by value, so a non-null job always uses its own, even when that is kDiscNone.
int32_t DiscKindOf(const JobValues* job) { return job != nullptr ? job->discKind : g_discKind; }

// Out-of-range items give none, never an index into either table.
std::optional<ItemTags> TagsOf(const JobValues* job, int item) {
  if (item < 1 || item > kMaxItems) return std::nullopt;
  const auto at = static_cast<size_t>(item - 1);
  return job != nullptr && job->tags != nullptr ? job->tags[at] : g_itemTags[at];
}

uint8_t FormatOf(const JobValues* job, int item) {
  if (item < 1 || item > kMaxItems) return kFormatNone;
  const auto at = static_cast<size_t>(item - 1);
  return job != nullptr && job->formats != nullptr ? job->formats[at] : g_itemFormat[at];
}

bool LiveOf(const JobValues* job) {
  const std::atomic<uint8_t>& flag = job != nullptr && job->live != nullptr ? *job->live : g_jobRunning;
  // A relaxed load is enough because it is only a stop test and orders no other data.
  return flag.load(std::memory_order_relaxed) != 0;
}

// A non-null job always uses its own replaceExisting; the shared setting is read only without a
// job.
bool ReplaceOf(const JobValues* job) { return job != nullptr ? job->replaceExisting : ReplaceExistingFiles(); }

LoudnessTable& LoudnessOf(const JobValues* job) {
  return job != nullptr && job->loudness != nullptr ? *job->loudness : SharedLoudness();
}

const std::string& SourceOf(const JobValues* job) {
  return job != nullptr && job->source != nullptr ? *job->source : g_drivePath;
}

}  // namespace tavik
