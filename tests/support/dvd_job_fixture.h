// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the DVD job share: a fixture that readies the shared
// state for a DVD job writing into a temporary folder and runs clips through
// the job, the same over one generated disc made once per suite, and small
// helpers for reading what the job wrote (little-endian fields, levels,
// ffmpeg's decode of a file).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/state.h"
#include "support/test_support.h"

namespace tavik::test {

// The shared state reset for a DVD: output under dir_/out (out_), one
// RecordingWindow as the main and the track-list window. With plainLevels
// the decoder's gain curves are off and the centre, rear and LFE levels
// untouched, so that the audio can be held against ffmpeg's. TearDown
// clears the windows and the title set runs and resets the shared state.
class DvdJobTest : public ::testing::Test {
 protected:
  explicit DvdJobTest(bool plainLevels = true) : plainLevels_(plainLevels) {}
  void SetUp() override;
  void TearDown() override;

  // Fills the shared clip table: g_clips, g_itemFormat (kFormatNone for the
  // rows after the clips) and g_clipCount.
  static void SetClipTable(const std::vector<ClipMark>& clips, const std::vector<uint8_t>& formats);
  static void SetClipTable(const std::vector<ClipMark>& clips, uint8_t format);
  // Starts the DVD job reporting to window_ and waits for it to end.
  void StartAndWait();
  // Runs `clips` in `format` from `disc` into an emptied out_: scans the
  // disc's title sets, runs the job and frees the runs again.
  void RunClips(const std::string& disc, const std::vector<ClipMark>& clips, uint8_t format);

  TempDir dir_;
  std::filesystem::path out_;
  RecordingWindow window_;

 private:
  bool plainLevels_;
};

// A DvdJobTest over one disc (8 s, chapters at 0, 2, 4 and 6 s, stereo tones
// of 500 and 600 Hz) made once per suite; a test fails when it cannot be
// made. DISPLAY and WAYLAND_DISPLAY are unset for the job.
class DvdJobOnSuiteDiscTest : public DvdJobTest {
 protected:
  explicit DvdJobOnSuiteDiscTest(bool plainLevels = true) : DvdJobTest(plainLevels) {}
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // The folder holding the suite's disc.
  static const std::string& Root() { return *root_; }

 private:
  static std::string* root_;
  static std::string* fixtureError_;
};

// A copy of the DVD folder `root` in `dest` whose VTS_01_1.VOB is cut at an
// odd sector in the middle into VTS_01_1.VOB + VTS_01_2.VOB.
std::filesystem::path SplitVobFolder(const std::filesystem::path& root, const std::filesystem::path& dest);
// An ISO image of a DVD-Video folder at `iso` (genisoimage).
std::string MakeDvdIso(const std::filesystem::path& folder, const std::string& iso);

// A generated disc (2 s, one chapter) with one audio stream made by `spec`
// (as make-dvd-fixture.sh's -a takes it), and ffmpeg's decode of that
// stream: all its channels, interleaved.
struct StreamDisc {
  std::string root;  // empty when the disc could not be made (why in error)
  std::vector<int16_t> reference;
  int channels = 0;
  std::string error;
};
StreamDisc MakeStreamDisc(const std::string& spec);
// Each channel of `ours` (interleaved, `frames` frames) at the level ffmpeg's
// `reference` has for it from frame `from` on: ffmpeg's above 1000 and ours
// within 5 % of it.
void ExpectChannelLevelsLike(const int16_t* ours, const std::vector<int16_t>& reference, size_t from, size_t frames,
                             int channels);

// Little-endian fields of a byte string.
uint16_t Le16(const std::vector<uint8_t>& b, size_t o);
uint32_t Le32(const std::vector<uint8_t>& b, size_t o);
// How many leading bytes `a` and `b` share.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Per channel, the level (root mean square) of interleaved 16-bit samples.
std::vector<double> ChannelLevels(const int16_t* s, size_t frames, int channels);
// The file decoded by ffmpeg into raw little-endian samples of `format`
// (s16le, s32le, s24le); ffmpeg's output in *error when it fails.
std::vector<uint8_t> DecodeRaw(const std::filesystem::path& file, const std::string& format, std::string* error);

}  // namespace tavik::test
