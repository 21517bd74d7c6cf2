// SPDX-License-Identifier: GPL-3.0-or-later
// Extracts one clip of a DVD folder or image through the engine's DVD job,
// headless, as the program under test of bench/dvd/rip_clip.sh:
//   dvd_rip SOURCE TITLE CHAPTER FROM_SECONDS TO_SECONDS wav|mp3|ogg OUTPUT_FOLDER
// FROM and TO count from the chapter's start. Exit code 0 when the clip was
// made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/state.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "pipeline/job.h"
#include "core/ring_buffer.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  using namespace tavik;
  if (argc != 8) {
    std::fprintf(stderr, "usage: dvd_rip SOURCE TITLE CHAPTER FROM TO wav|mp3|ogg OUTPUT_FOLDER\n");
    return 2;
  }
  ResetSharedState();
  SetOpenFolderEnabled(false);
  g_discKind = kDiscDvd;
  g_drivePath = argv[1];
  g_outputFolder = std::string(argv[7]) + "/";
  ScanTitleSets();
  const std::string format = argv[6];
  g_itemFormat.fill(kFormatNone);
  g_itemFormat[0] = format == "mp3" ? kFormatMp3 : format == "ogg" ? kFormatOgg : kFormatWav;
  const auto number = [](const char* s) { return static_cast<uint32_t>(std::strtoul(s, nullptr, 10)); };
  // FROM and TO are whole seconds of the title; clip marks are milliseconds.
  g_clips[0] = {static_cast<uint16_t>(number(argv[2])), static_cast<uint16_t>(number(argv[3])), 0,
                number(argv[4]) * 1000, number(argv[5]) * 1000};
  g_clipCount = 1;
  const auto t0 = std::chrono::steady_clock::now();
  Job job(JobRequest::FromSharedState(JobKind::kDvd), nullptr);
  if (!job.Start()) return 1;
  job.Wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const DvdJobSummary summary = job.DvdSummary();
  std::fprintf(stderr, "dvd_rip: %u clip(s), %u failed, %.2f s\n", summary.itemsAttempted, summary.itemsFailed,
               seconds);
  return summary.itemsAttempted == 1 && summary.itemsFailed == 0 && !summary.aborted ? 0 : 1;
}
