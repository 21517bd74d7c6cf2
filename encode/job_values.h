// SPDX-License-Identifier: GPL-3.0-or-later
// What an encoder and the end-of-job steps take from the job they work
// for: its settings, its disc kind, its items' formats and tags, its stop
// flag, whether existing files are replaced, and its loudness meters. A job
// that owns these values hands a JobValues to its encoders; without one
// (null) they use the values the front ends share.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/state.h"

namespace tavik {

class LoudnessTable;

struct JobValues {
  const Settings* settings = nullptr;
  int32_t discKind = kDiscNone;
  const ItemTags* tags = nullptr;        // kMaxItems entries, item n at n - 1
  const uint8_t* formats = nullptr;      // kMaxItems entries, item n at n - 1
  const std::atomic<uint8_t>* live = nullptr;  // 1 while the job runs and no stop was asked for
  bool replaceExisting = false;
  LoudnessTable* loudness = nullptr;
  const std::string* source = nullptr;   // the drive, image or folder read
};

// Each falls back to the shared values when `job` is null.
const Settings& SettingsOf(const JobValues* job);
int32_t DiscKindOf(const JobValues* job);
std::optional<ItemTags> TagsOf(const JobValues* job, int item);
uint8_t FormatOf(const JobValues* job, int item);  // kFormatNone outside 1..32
bool LiveOf(const JobValues* job);
bool ReplaceOf(const JobValues* job);
LoudnessTable& LoudnessOf(const JobValues* job);
const std::string& SourceOf(const JobValues* job);

}  // namespace tavik
