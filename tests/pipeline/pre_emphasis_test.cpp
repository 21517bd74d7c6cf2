// SPDX-License-Identifier: GPL-3.0-or-later
// Tracks the table of contents marks as recorded with pre-emphasis carry
// PRE_EMPHASIS=1 in their tags, in every format that has tags, read back by
// ffprobe; the same tracks without the flag carry nothing; a WAV file is
// left as it was made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "pipeline/cd_job.h"
#include "pipeline/pre_emphasis_tags.h"
#include "platform/cd_access.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every tag ffprobe finds in the file (format and stream), as lower-case
// "key=value" lines.
std::string ProbedTags(const fs::path& file) {
  const test::CommandResult r = test::RunCommand(
      {"ffprobe", "-v", "error", "-show_entries", "format_tags:stream_tags", "-of", "default=nw=1", file.string()});
  std::string out = r.out;
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

TEST(PreEmphasisTags, FlaggedTracksSayItInEveryTaggedFormat) {
  if (!test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffprobe missing");
  if (g_pcmRing.storage == nullptr) {
    ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
  }
  ResetSharedState();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  test::TempDir dir;
  const fs::path out = dir.path() / "out";
  g_outputFolder = out.string() + "/";
  // Tracks 1-5 flagged, 6-9 not; the formats repeat.
  const uint8_t formats[] = {kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus, kFormatWav,
                             kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus};
  const int tracks = static_cast<int>(std::size(formats));
  const test::CdLayout layout = test::CdLayout::Audio(std::vector<uint32_t>(tracks, 40));
  const fs::path cue = dir.path() / "disc.cue";
  ASSERT_TRUE(layout.Write(cue));
  std::string sheet = ReadText(cue);
  for (int t = 1; t <= 5; ++t) {
    const size_t at = sheet.find(std::string("TRACK 0") + char('0' + t) + " AUDIO");
    ASSERT_NE(at, std::string::npos) << sheet;
    sheet.insert(sheet.find('\n', at) + 1, "    FLAGS PRE\n");
  }
  std::ofstream(cue, std::ios::trunc) << sheet;
  g_drives[0].path = cue.string();
  g_driveCount = 1;
  g_drivePath = cue.string();
  g_discKind = kDiscAudioCd;
  ASSERT_TRUE(ReadCdToc(0));
  for (int t = 1; t <= tracks; ++t) {
    g_itemFormat[static_cast<size_t>(t - 1)] = formats[t - 1];
    g_itemTags[static_cast<size_t>(t - 1)].title = "Song " + std::to_string(t);
  }

  test::RecordingWindow progress;
  ASSERT_TRUE(StartCdJob(&progress));
  ASSERT_TRUE(test::WaitUntil([] { return !CdJobActive(); }));
  const CdJobSummary s = LastCdJobSummary();
  ASSERT_TRUE(AllComplete(s.report)) << JobSummaryLine(s.report);
  ASSERT_EQ(s.report.items.size(), static_cast<size_t>(tracks));
  for (const ItemOutcome& o : s.report.items) {
    SCOPED_TRACE(o.path);
    const bool flagged = o.item <= 5;
    const std::string tags = ProbedTags(o.path);
    if (formats[o.item - 1] == kFormatWav) {
      // Untouched: the header and the audio, nothing else.
      EXPECT_EQ(fs::file_size(o.path), 44u + 40u * kCdFrameBytes);
      continue;
    }
    EXPECT_EQ(tags.find("pre_emphasis=1") != std::string::npos, flagged) << tags;
    // The item's other tags are still there.
    EXPECT_NE(tags.find("title=song " + std::to_string(o.item) + "\n"), std::string::npos) << tags;
  }
}

}  // namespace
}  // namespace tavik
