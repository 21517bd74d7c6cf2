// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/dvd_job_fixture.h"

#include <cmath>
#include <cstdlib>

#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"

namespace tavik::test {

namespace fs = std::filesystem;

// ResetSharedState runs first, so each test starts from the defaults. Only after that are the DVD
// kind, the levels, the output folder and the windows set over them.
void DvdJobTest::SetUp() {
  ResetSharedState();
  g_discKind = kDiscDvd;
  // With plainLevels_ both gain curves are zeroed and the centre, rear and LFE levels are set to
  // 1. The decoded audio then keeps the level that ffmpeg's reference has.
  if (plainLevels_) {
    g_settings.normalGain = 0;
    g_settings.inverseSquaredGain = 0;
    g_settings.centerLevel = 1;
    g_settings.rearLevel = 1;
    g_settings.lfeLevel = 1;
  }
  // out_ is only named here, not created; RunClips removes it before each run.
  out_ = dir_.path() / "out";
  // The shared output folder string carries a trailing slash, unlike out_.
  g_outputFolder = out_.string() + "/";
  // One RecordingWindow serves as both the main and the track-list window, so the messages sent to
  // either land in one ordered record.
  g_mainWnd = &window_;
  g_trackListWnd = &window_;
}

void DvdJobTest::TearDown() {
  // The shared pointers are cleared so they do not outlive window_, a member that is destroyed
  // with the fixture.
  g_mainWnd = nullptr;
  g_trackListWnd = nullptr;
  FreeTitleSetRuns();
  ResetSharedState();
}

void DvdJobTest::SetClipTable(const std::vector<ClipMark>& clips, const std::vector<uint8_t>& formats) {
  // Every row is reset to kFormatNone first, so rows past clips.size() left by an earlier call
  // keep no format. formats needs at least clips.size() entries.
  g_itemFormat.fill(kFormatNone);
  for (size_t i = 0; i < clips.size(); ++i) {
    g_clips[i] = clips[i];
    g_itemFormat[i] = formats[i];
  }
  g_clipCount = static_cast<uint8_t>(clips.size());
}

void DvdJobTest::SetClipTable(const std::vector<ClipMark>& clips, uint8_t format) {
  SetClipTable(clips, std::vector<uint8_t>(clips.size(), format));
}

void DvdJobTest::StartAndWait() {
  // A failed ASSERT here returns only from this helper, not from the calling test.
  ASSERT_TRUE(StartDvdJob(&window_));
  // Polls DvdJobActive every 2 ms for up to 120 s.
  ASSERT_TRUE(WaitUntil([] { return !DvdJobActive(); }, 120)) << "the job did not end";
}

void DvdJobTest::RunClips(const std::string& disc, const std::vector<ClipMark>& clips, uint8_t format) {
  // Output from an earlier run is removed, so the files checked afterwards come from this run
  // alone.
  fs::remove_all(out_);
  g_drivePath = disc;
  // ScanTitleSets reads g_drivePath, so the path is set first. FreeTitleSetRuns after the job lets
  // RunClips be called again in the same test.
  ScanTitleSets();
  SetClipTable(clips, format);
  StartAndWait();
  FreeTitleSetRuns();
}

// These are heap strings shared by all tests of the suite: set in SetUpTestSuite, deleted in
// TearDownTestSuite.
std::string* DvdJobOnSuiteDiscTest::root_ = nullptr;
std::string* DvdJobOnSuiteDiscTest::fixtureError_ = nullptr;

void DvdJobOnSuiteDiscTest::SetUpTestSuite() {
  std::string error;
  // The disc is generated once per suite. When it fails the path is empty and the reason is kept
  // for SetUp's failure message.
  root_ = new std::string(DvdFixture({"-d", "8", "-c", "4", "-a", "stereo"}, &error));
  fixtureError_ = new std::string(error);
}

void DvdJobOnSuiteDiscTest::TearDownTestSuite() {
  delete root_;
  delete fixtureError_;
  // Reset to null so nothing is left pointing at freed strings.
  root_ = nullptr;
  fixtureError_ = nullptr;
}

void DvdJobOnSuiteDiscTest::SetUp() {
  // A disc that could not be made fails each test here, with the recorded reason, rather than
  // failing the suite setup.
  ASSERT_FALSE(root_->empty()) << *fixtureError_;
  // The unsetenv calls change the whole process, and the display variables stay unset for later
  // tests.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  DvdJobTest::SetUp();
}

fs::path SplitVobFolder(const fs::path& root, const fs::path& dest) {
  fs::create_directories(dest / "VIDEO_TS");
  for (const auto& e : fs::directory_iterator(root / "VIDEO_TS")) {
    // Every file except the first VOB is copied unchanged.
    if (e.path().filename() != "VTS_01_1.VOB") fs::copy_file(e.path(), dest / "VIDEO_TS" / e.path().filename());
  }
  const auto vob = ReadFileBytes(root / "VIDEO_TS" / "VTS_01_1.VOB");
  // The cut is half the sector count plus one, in 2048-byte sectors. For example, 10 sectors
  // (20480 bytes) gives 10/2+1 = 6 sectors, a cut at 12288, parts of 6 and 4 sectors. The VOB must
  // hold at least one sector.
  const size_t cut = (vob.size() / 2048 / 2 + 1) * 2048;
  WriteFileBytes(dest / "VIDEO_TS" / "VTS_01_1.VOB", {vob.begin(), vob.begin() + static_cast<long>(cut)});
  WriteFileBytes(dest / "VIDEO_TS" / "VTS_01_2.VOB", {vob.begin() + static_cast<long>(cut), vob.end()});
  return dest;
}

std::string MakeDvdIso(const fs::path& folder, const std::string& iso) {
  // -dvd-video builds the image from the folder's VIDEO_TS layout. A failure is only an EXPECT
  // with the tool's output, so the path is returned either way.
  const auto r = RunCommand({"genisoimage", "-quiet", "-dvd-video", "-o", iso, folder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return iso;
}

StreamDisc MakeStreamDisc(const std::string& spec) {
  StreamDisc d;
  d.root = DvdFixture({"-d", "2", "-c", "1", "-a", spec}, &d.error);
  // The reference is decoded only when the disc was made. FfmpegDecode fills reference and
  // channels, or error.
  if (!d.root.empty()) d.reference = FfmpegDecode(d.root + "/VIDEO_TS/VTS_01_1.VOB", 0, &d.channels, &d.error);
  return d;
}

void ExpectChannelLevelsLike(const int16_t* ours, const std::vector<int16_t>& reference, size_t from, size_t frames,
                             int channels) {
  // reference must hold `frames` frames from frame `from` across all channels; otherwise the check
  // fails before any indexing.
  ASSERT_GE(reference.size(), (from + frames) * size_t(channels));
  const auto mine = ChannelLevels(ours, frames, channels);
  // The reference is offset by from*channels samples. For example, from 100 in stereo starts at
  // sample 200.
  const auto theirs = ChannelLevels(reference.data() + from * size_t(channels), frames, channels);
  for (int ch = 0; ch < channels; ++ch) {
    // The floor of 1000 keeps near-silent channels out of the ratio, where small absolute
    // differences would swing it widely.
    EXPECT_GT(theirs[size_t(ch)], 1000) << "channel " << ch;
    // The ratio must lie within 0.95..1.05. For example, ours 4800 against theirs 5000 gives 0.96
    // and passes.
    EXPECT_NEAR(mine[size_t(ch)] / theirs[size_t(ch)], 1.0, 0.05) << "channel " << ch;
  }
}

uint16_t Le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint16_t>(b[o] | b[o + 1] << 8); }

uint32_t Le32(const std::vector<uint8_t>& b, size_t o) {
  return uint32_t{b[o]} | uint32_t{b[o + 1]} << 8 | uint32_t{b[o + 2]} << 16 | uint32_t{b[o + 3]} << 24;
}

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::vector<double> ChannelLevels(const int16_t* s, size_t frames, int channels) {
  std::vector<double> sum(static_cast<size_t>(channels), 0.0);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double v = s[i * size_t(channels) + size_t(c)];
      sum[size_t(c)] += v * v;
    }
  }
  for (double& v : sum) v = std::sqrt(v / double(frames));
  return sum;
}

std::vector<uint8_t> DecodeRaw(const fs::path& file, const std::string& format, std::string* error) {
  TempDir dir;
  const std::string raw = (dir.path() / "out.raw").string();
  const auto r = RunCommand(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-f", format, "-c:a", "pcm_" + format, "-y", raw});
  if (r.exitCode != 0) *error = r.out;
  return ReadFileBytes(raw);
}

}  // namespace tavik::test
