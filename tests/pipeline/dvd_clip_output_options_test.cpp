// SPDX-License-Identifier: GPL-3.0-or-later
// The clip output settings: "Keep all channels" (5.1 as six channels in WAV
// order with the extensible header; ffprobe reads 5.1) and 44,100 Hz output
// (round((E - B) x 44,100) frames for a marked clip; whole chapters still
// join to the whole title exactly).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/state.h"
#include "dvd/chapter_clips.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ClipOutputOptionsTest : public test::DvdJobTest {};

TEST_F(ClipOutputOptionsTest, KeepAllChannelsWrites51InWavOrder) {
  if (!test::HaveTool("ffprobe")) TAVIK_SKIP_OR_FAIL("ffprobe is not installed");
  struct Case {
    const char* name;
    const char* spec;
    unsigned streamIndex;
  };
  // A tone per channel at its own level (L R C LFE Ls Rs), so a channel out
  // of place shows in the levels.
  const Case cases[] = {
      {"AC-3", "5.1:tones=500/600/700/80/900/1000", 0},
      {"DTS", "5.1:codec=dts:tones=500/600/700/80/900/1000", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::StreamDisc disc = test::MakeStreamDisc(c.spec);
    if (disc.root.empty()) TAVIK_SKIP_OR_FAIL(disc.error);
    ASSERT_EQ(disc.channels, 6) << disc.error;
    g_settings.dvdStreamIndex = static_cast<uint8_t>(c.streamIndex);
    g_settings.dvdKeepAllChannels = true;
    RunClips(disc.root, {{1, 1, 0, 200, 1800, kClipMarked}}, kFormatWav);
    const fs::path file = out_ / "DVD Clip 01.wav";
    const Bytes wav = test::ReadFileBytes(file);
    ASSERT_GT(wav.size(), 68u);
    EXPECT_EQ(test::Le16(wav, 20), 0xFFFE);
    EXPECT_EQ(test::Le16(wav, 22), 6);
    EXPECT_EQ(test::Le32(wav, 24), 48000u);
    EXPECT_EQ(test::Le32(wav, 40), 0x3Fu);
    EXPECT_EQ(test::Le32(wav, 64), 1600u * 48 * 12);
    const auto probe = test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "stream=channels,channel_layout",
                                         "-of", "csv=p=0", file.string()});
    EXPECT_EQ(probe.out, "6,5.1\n");
    // Each channel's level is ffmpeg's for the same channel.
    const auto* ours = reinterpret_cast<const int16_t*>(wav.data() + 68);
    ASSERT_NO_FATAL_FAILURE(test::ExpectChannelLevelsLike(ours, disc.reference, 200 * 48, 48000, 6));
  }
}

TEST_F(ClipOutputOptionsTest, At44100MarkedClipsKeepTheExactLengthAndChaptersStillJoin) {
  std::string error;
  const std::string disc = test::DvdFixture({"-d", "8", "-c", "4", "-a", "stereo"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  g_settings.dvdOutputRateIndex = 1;
  std::vector<ClipMark> clips;
  ASSERT_TRUE(ReadDvdTitleClips(disc, 1, false, &clips, &error)) << error;
  std::vector<ClipMark> whole;
  ASSERT_TRUE(ReadDvdTitleClips(disc, 1, true, &whole, &error)) << error;
  clips.push_back(whole[0]);
  // Marked clips: 8 ms from 6 ms (6 x 44.1 and 14 x 44.1 round to 265 and
  // 617 frames, 352 apart, but the clip keeps round(8 x 44.1) = 353), and
  // 1.55 s.
  clips.push_back({1, 1, 0, 6, 14, kClipMarked});
  clips.push_back({1, 1, 0, 250, 1800, kClipMarked});
  RunClips(disc, clips, kFormatWav);
  auto read = [this](const std::string& name) { return test::ReadDvdWav((out_ / name).string()); };
  const test::DvdWav title = read("Title 01.wav");
  ASSERT_TRUE(title.ok);
  EXPECT_EQ(title.sampleRate, 44100u);
  EXPECT_EQ(title.samples.size() / 2, (size_t{whole[0].endMs} * 441 + 5) / 10);
  std::vector<int16_t> joined;
  for (int c = 1; c <= 4; ++c) {
    const test::DvdWav w = read("Title 01 - Chapter 0" + std::to_string(c) + ".wav");
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.sampleRate, 44100u);
    joined.insert(joined.end(), w.samples.begin(), w.samples.end());
  }
  ASSERT_EQ(joined.size(), title.samples.size());
  size_t diff = 0;
  while (diff < joined.size() && joined[diff] == title.samples[diff]) ++diff;
  EXPECT_EQ(diff, joined.size()) << "the joined chapters differ from the title at frame " << diff / 2;
  const test::DvdWav a = read("DVD Clip 06.wav");
  const test::DvdWav b = read("DVD Clip 07.wav");
  EXPECT_EQ(a.samples.size() / 2, 353u);
  EXPECT_EQ(b.samples.size() / 2, 68355u);
  // The level survives the conversion: the 500 Hz / 600 Hz tones at 0.5 of
  // full scale come out at 0.5 x 32,000 / sqrt(2).
  const auto levels = test::ChannelLevels(b.samples.data() + 4410 * 2, 44100, 2);
  for (double l : levels) EXPECT_NEAR(l, 16000 / std::sqrt(2.0), 16000 / std::sqrt(2.0) * 0.03);
}

}  // namespace
}  // namespace tavik
