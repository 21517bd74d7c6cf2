// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/cd_job_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/toc.h"

namespace tavik::test {

// The ring outlives each test: it is allocated only while its storage is null, so every later
// caller reuses the first allocation. A failed ASSERT_TRUE here returns only from this helper, so
// callers check HasFatalFailure afterwards.
void AllocatePcmRing() {
  if (g_pcmRing.storage == nullptr) {
    ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
  }
}

void SetUpSuiteImage(const CdLayout& layout, TempDir*& images) {
  AllocatePcmRing();
  // Stops before making the folder when the ring could not be allocated, so `images` is left as it
  // was.
  if (::testing::Test::HasFatalFailure()) return;
  // The folder is owned through the caller's pointer and lives until TearDownSuiteImage deletes
  // it.
  images = new TempDir;
  ASSERT_TRUE(layout.Write(images->path() / "disc.cue"));
}

void TearDownSuiteImage(TempDir*& images) {
  delete images;
  // Nulling the pointer makes a second teardown delete a null pointer, which does nothing.
  images = nullptr;
}

void ResetForCdTest() {
  ResetSharedState();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

void StartCdJobTest(const std::filesystem::path& outDir) {
  AllocatePcmRing();
  if (::testing::Test::HasFatalFailure()) return;
  ResetForCdTest();
  // The output folder is stored with a trailing "/".
  g_outputFolder = outDir.string() + "/";
}

void SelectCdImage(const std::string& cue) {
  g_drives[0].path = cue;
  g_driveCount = 1;
  g_drivePath = cue;
  g_discKind = kDiscAudioCd;
  // The table of contents is read only after drive 0's path and the disc kind are set.
  ASSERT_TRUE(ReadCdToc(0));
}

void SetItemFormats(const std::vector<uint8_t>& formats) {
  // Filling first makes every item past the end of `formats` none.
  g_itemFormat.fill(kFormatNone);
  for (size_t i = 0; i < formats.size(); ++i) g_itemFormat[i] = formats[i];
}

void RipAudioTracksAsWav(const CdLayout& layout) {
  g_itemFormat.fill(kFormatNone);
  // Track t maps to item slot t-1; tracks past kMaxItems get no format.
  for (int t = 1; t <= std::min(layout.TrackCount(), kMaxItems); ++t) {
    if (layout.tracks()[static_cast<size_t>(t - 1)].audio) g_itemFormat[static_cast<size_t>(t - 1)] = kFormatWav;
  }
}

void UseCdLayout(const CdLayout& layout, const std::filesystem::path& cue) {
  ASSERT_TRUE(layout.Write(cue));
  SelectCdImage(cue.string());
  if (::testing::Test::HasFatalFailure()) return;
  RipAudioTracksAsWav(layout);
}

CdJobSummary RunCdJobToEnd(Window* progress) {
  // EXPECT rather than ASSERT, so the summary is still returned after a failure.
  EXPECT_TRUE(StartCdJob(progress));
  EXPECT_TRUE(WaitUntil([] { return !CdJobActive(); })) << "the job thread did not end";
  return LastCdJobSummary();
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace tavik::test
