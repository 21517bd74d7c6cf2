// SPDX-License-Identifier: GPL-3.0-or-later
// Rips every audio track of a disc image (or drive) to WAV through the
// engine's CD job, headless, as the benchmark's program under test:
//   cd_rip [--jitter always|never|onerror] DRIVE OUTPUT_FOLDER
// Prints the job's summary and the wall time; exit code 0 when every track
// was made without skipped blocks.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/state.h"
#include "disc/toc.h"
#include "pipeline/cd_job.h"
#include "pipeline/job.h"
#include "core/ring_buffer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: cd_rip [--jitter always|never|onerror] DRIVE OUTPUT_FOLDER\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavik;
  ResetSharedState();
  int arg = 1;
  if (arg + 1 < argc && std::strcmp(argv[arg], "--jitter") == 0) {
    const std::string mode = argv[arg + 1];
    if (mode == "always") {
      g_settings.cdJitterMode = 0;
    } else if (mode == "never") {
      g_settings.cdJitterMode = 1;
    } else if (mode == "onerror") {
      g_settings.cdJitterMode = 2;
    } else {
      return Usage();
    }
    arg += 2;
  }
  if (argc - arg != 2) return Usage();
  g_drives[0].path = argv[arg];
  g_driveCount = 1;
  g_drivePath = argv[arg];
  g_outputFolder = std::string(argv[arg + 1]) + "/";
  if (!ReadCdToc(0)) {
    std::fprintf(stderr, "cd_rip: cannot read %s\n", argv[arg]);
    return 1;
  }
  for (int i = 0; i < g_trackCount && i < kMaxItems; ++i) {
    if (g_itemFormat[static_cast<size_t>(i)] != kFormatNone) g_itemFormat[static_cast<size_t>(i)] = kFormatWav;
  }
  if (!g_pcmRing.Allocate(kRingMebibytes)) return 1;

  const auto start = std::chrono::steady_clock::now();
  Job job(JobRequest::FromSharedState(JobKind::kCd), nullptr);
  if (!job.Start()) return 1;
  job.Wait();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CdJobSummary s = job.CdSummary();
  std::printf("cd_rip: %u items, %u failed, %u blocks skipped, %.3f s\n", s.itemsAttempted, s.itemsFailed,
              s.blocksSkipped, seconds);
  return s.itemsFailed == 0 && s.blocksSkipped == 0 && !s.aborted ? 0 : 1;
}
