// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD job takes a clip's (title, chapter) in the numbers a player uses:
// on a disc whose title search table lists the titles in another order than
// the title sets, each clip carries the tones of the title that lsdvd (and
// so libdvdread and libvlc) calls by that number, from the folder and from
// an image of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/state.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Three title sets of one title each; authored title k (in title set k)
// carries 500 + 200 (k - 1) Hz on the left and 100 Hz more on the right. The
// player's titles 1, 2, 3 are authored titles 3, 1, 2.
const std::vector<std::string> kReorderedDisc = {"-d", "4", "-c", "2", "-s", "3", "-f", "200", "-a", "stereo",
                                                 "-o", "3,1,2"};

bool MustRun() { return std::getenv("CI") != nullptr; }

TEST(DvdTitleOrder, EachClipCarriesThePlayersTitle) {
  if (!test::HaveTool("lsdvd")) {
    if (MustRun()) FAIL() << "lsdvd is not installed";
    GTEST_SKIP() << "lsdvd is not installed";
  }
  std::string error;
  const std::string root = test::DvdFixture(kReorderedDisc, &error);
  if (root.empty()) {
    if (MustRun()) FAIL() << error;
    GTEST_SKIP() << error;
  }
  // The folder, and an image of it read through libdvdread.
  std::vector<std::string> sources = {root};
  test::TempDir images;
  if (test::HaveTool("genisoimage")) {
    const std::string iso = (images.path() / "reordered.iso").string();
    const auto made = test::RunCommand({"genisoimage", "-quiet", "-dvd-video", "-o", iso, root});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    sources.push_back(iso);
  } else if (MustRun()) {
    FAIL() << "genisoimage is not installed";
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const auto places = test::RunLsdvdPlaces(source);
    ASSERT_EQ(places.size(), 3u);

    ResetSharedState();
    test::TempDir dir;
    g_outputFolder = (dir.path() / "out").string() + "/";
    g_discKind = kDiscDvd;
    g_drivePath = source;
    g_settings.normalGain = 0;
    g_settings.inverseSquaredGain = 0;
    ScanTitleSets();
    // The chapter table names the title sets lsdvd names.
    for (uint16_t title = 1; title <= 3; ++title) {
      const ChapterEntry* e = FindChapterEntry(title, 1);
      ASSERT_NE(e, nullptr) << title;
      EXPECT_EQ(e->titleSet, places[title - 1].titleSet) << title;
    }

    // Clip k: chapter 1 of player title k, the first two seconds, as WAV.
    g_itemFormat.fill(kFormatNone);
    for (size_t k = 0; k < 3; ++k) {
      g_clips[k] = {static_cast<uint16_t>(k + 1), 1, 0, 0, 2000};
      g_itemFormat[k] = kFormatWav;
    }
    g_clipCount = 3;
    test::RecordingWindow progress, mainWnd, listWnd;
    g_mainWnd = &mainWnd;
    g_trackListWnd = &listWnd;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(StartDvdJob(&progress));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (DvdJobActive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    const bool ended = !DvdJobActive();
    g_mainWnd = nullptr;
    g_trackListWnd = nullptr;
    ASSERT_TRUE(ended) << "the job thread did not end";

    for (int k = 1; k <= 3; ++k) {
      SCOPED_TRACE("title " + std::to_string(k));
      char name[32];
      std::snprintf(name, sizeof name, "DVD Clip %02d.wav", k);
      const auto wav = test::ReadDvdWav((dir.path() / "out" / name).string());
      ASSERT_TRUE(wav.ok);
      ASSERT_GE(wav.samples.size(), 2u * 48000);
      // Title set n holds authored title n.
      const double left = 500 + 200.0 * (places[k - 1].titleSet - 1);
      const size_t from = 24000;  // half a second in, away from the start
      const size_t frames = 48000;
      EXPECT_GT(test::ToneLevel(wav.samples, 2, 0, left, 48000, from, frames), 0.05);
      EXPECT_GT(test::ToneLevel(wav.samples, 2, 1, left + 100, 48000, from, frames), 0.05);
      // None of the other titles' tones.
      for (int other = 0; other < 3; ++other) {
        const double f = 500 + 200.0 * other;
        if (f == left) continue;
        EXPECT_LT(test::ToneLevel(wav.samples, 2, 0, f, 48000, from, frames), 0.005) << f;
      }
    }
    FreeTitleSetRuns();
  }
  ResetSharedState();
}

}  // namespace
}  // namespace tavik
