// SPDX-License-Identifier: GPL-3.0-or-later
// How a front end reads a job's percentages.
#pragma once

#include <array>

#include "pipeline/cd_encoder_pool.h"
#include "pipeline/job.h"

namespace tavik {

// True when the job works on several items at once (a CD job with several
// encoders): each item then has its own percentage, and a front end shows
// every file in work. Otherwise one item is in work at a time and its
// percentage is the job's.
inline bool SeveralItemsInWork(const JobRequest& request) {
  return request.kind == JobKind::kCd && !request.settings.cdSingleFile && CdEncoderCount(request.settings) > 1;
}

// Whether the percentages of `item` (1-based) are its own while other items
// are in work too: those of its encoder, in a job with several. From the
// first such percentage on a front end shows every file in work; until then
// (and in any other job) a percentage is that of the one item in work.
inline bool ItemReportsOnItsOwn(const JobRequest& request, int item) {
  if (item < 1 || item > kMaxItems || !SeveralItemsInWork(request)) return false;
  const uint8_t f = request.formats[static_cast<size_t>(item - 1)];
  return f == kFormatMp3 || f == kFormatOgg || f == kFormatFlac || f == kFormatOpus;
}

// ItemReportsOnItsOwn for every item (index = item number).
inline std::array<bool, kMaxItems + 1> ItemsReportingOnTheirOwn(const JobRequest& request) {
  std::array<bool, kMaxItems + 1> own{};
  for (int item = 1; item <= kMaxItems; ++item) own[static_cast<size_t>(item)] = ItemReportsOnItsOwn(request, item);
  return own;
}

}  // namespace tavik
