// SPDX-License-Identifier: GPL-3.0-or-later
// ReplayGain: the loudness measured while encoding, checked against
// ffmpeg's ebur128 filter on the files made, and the tags as mutagen reads
// them back (Vorbis comments, Opus's R128 gains, MP3's TXXX frames).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/loudness.h"
#include "encode/opus_encoder.h"
#include "encode/replay_gain.h"
#include "core/ring_buffer.h"
#include "encode_test_util.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// Every tag mutagen finds, keys upper-cased ("TXXX:REPLAYGAIN_TRACK_GAIN"
// for an MP3 frame), values joined by '|'.
std::map<std::string, std::string> MutagenTags(const std::string& file) {
  return test::PythonKeyValues(
      "import sys, mutagen\n"
      "f = mutagen.File(sys.argv[1])\n"
      "for k, v in f.tags.items():\n"
      "    texts = v.text if hasattr(v, 'text') else v\n"
      "    print(k.upper() + '=' + '|'.join(str(x) for x in texts))\n",
      {file});
}

// ffmpeg's integrated loudness of the files played one after the other
// (resampled to 48 kHz first, so files of different rates can be joined).
double FfmpegLoudness(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "info", "-nostdin"};
  std::string graph;
  for (size_t i = 0; i < files.size(); ++i) {
    argv.insert(argv.end(), {"-i", files[i]});
    graph += "[" + std::to_string(i) + ":a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo[a" +
             std::to_string(i) + "];";
  }
  for (size_t i = 0; i < files.size(); ++i) graph += "[a" + std::to_string(i) + "]";
  graph += "concat=n=" + std::to_string(files.size()) +
           ":v=0:a=1,ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=-";
  argv.insert(argv.end(), {"-filter_complex", graph, "-f", "null", "-"});
  const test::CommandResult r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // The last value printed covers the whole programme.
  const size_t at = r.out.rfind("lavfi.r128.I=");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no loudness from ffmpeg: " << r.out.substr(0, 2000);
    return 0;
  }
  return std::atof(r.out.c_str() + at + 13);
}

double GainOf(const std::string& text) { return std::atof(text.c_str()); }  // "-6.23 dB" -> -6.23

class ReplayGainTest : public test::AnyFormatEncoderTest {
 protected:
  void SetUp() override {
    test::AnyFormatEncoderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ResetItemLoudness();
  }
  void TearDown() override {
    ResetItemLoudness();
    test::EncoderTest::TearDown();
  }

  // Encodes item `item` as `format` from `pcm` (a CD job's 44.1 kHz) and
  // returns its outcome, as the job collects it.
  ItemOutcome EncodeItem(int item, uint8_t format, std::vector<uint8_t> pcm) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %02d%s", item, test::FormatExtension(format));
    ItemOutcome* outcome = BeginItem(item, format, (dir_ / name).string());
    Encode(std::move(pcm));
    EXPECT_EQ(outcome->status, ItemStatus::kComplete) << outcome->reason << Log();
    return *outcome;
  }

  void StartCdJob() {
    test::StartJob(kDiscAudioCd);
    g_settings.replayGain = true;
  }
};

// Three tracks of different loudness in three formats: each file's track
// gain and the album gain agree with ffmpeg's measurement of the files.
TEST_F(ReplayGainTest, TrackAndAlbumGainsMatchFfmpegOnTheFiles) {
  StartCdJob();
  std::vector<ItemOutcome> items;
  items.push_back(EncodeItem(1, kFormatFlac, test::StereoSine(44100, 44100 * 4, {440, 0.5}, {660, 0.5})));
  items.push_back(EncodeItem(2, kFormatOgg, test::StereoSine(44100, 44100 * 3, {1000, 0.1}, {1000, 0.1})));
  items.push_back(EncodeItem(3, kFormatOpus, test::StereoSine(44100, 44100 * 5, {220, 0.8}, {330, 0.3})));
  for (size_t i = 0; i < items.size(); ++i) items[i].item = static_cast<int>(i + 1);
  ASSERT_EQ(WriteJobReplayGain(items), 3) << Log();

  std::vector<std::string> files;
  for (const ItemOutcome& o : items) files.push_back(o.path);
  // ffmpeg measures the files played one after the other: its blocks that
  // span two tracks (a few of these short tracks' blocks) are not among the
  // pooled blocks of the album measurement, hence the wider margin.
  const double album = FfmpegLoudness(files);
  constexpr double kAlbumMargin = 0.2;
  const double peaks[] = {0.5, 0.1, 0.8};
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const auto tags = MutagenTags(files[i]);
    const double track = FfmpegLoudness({files[i]});
    if (i == 2) {
      // Opus: Q7.8 gains to -23 LUFS, no peaks.
      EXPECT_NEAR(std::atoi(tags.at("R128_TRACK_GAIN").c_str()) / 256.0, -23.0 - track, 0.1);
      EXPECT_NEAR(std::atoi(tags.at("R128_ALBUM_GAIN").c_str()) / 256.0, -23.0 - album, kAlbumMargin);
      EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u);
      continue;
    }
    EXPECT_NEAR(GainOf(tags.at("REPLAYGAIN_TRACK_GAIN")), -18.0 - track, 0.1);
    EXPECT_NEAR(GainOf(tags.at("REPLAYGAIN_ALBUM_GAIN")), -18.0 - album, kAlbumMargin);
    EXPECT_NE(tags.at("REPLAYGAIN_TRACK_GAIN").find(" dB"), std::string::npos);
    EXPECT_NEAR(std::atof(tags.at("REPLAYGAIN_TRACK_PEAK").c_str()), peaks[i], 0.002);
    EXPECT_NEAR(std::atof(tags.at("REPLAYGAIN_ALBUM_PEAK").c_str()), 0.8, 0.002);
    // The item's own tags are still there.
    EXPECT_EQ(tags.at("TITLE"), g_itemTags[i].title);
  }
  if (test::HaveTool("flac")) {
    EXPECT_EQ(test::RunCommand({"flac", "-t", "-s", files[0]}).exitCode, 0) << "the FLAC stream is intact";
  }
  EXPECT_TRUE(test::DecodeWithFfmpeg(files[2]).ok);
}

// MP3: TXXX frames, the rest of the ID3v2.3 tag kept.
TEST_F(ReplayGainTest, Mp3GetsTxxxFrames) {
  if (!LoadMp3Encoder()) TAVIK_SKIP_OR_FAIL("the MP3 encoder library is missing");
  StartCdJob();
  std::vector<ItemOutcome> items;
  const std::vector<uint8_t> pcm = test::StereoSine(44100, 44100 * 3, {440, 0.25}, {440, 0.25});
  items.push_back(EncodeItem(1, kFormatMp3, pcm));
  items[0].item = 1;
  ASSERT_EQ(WriteJobReplayGain(items), 1) << Log();
  const auto tags = MutagenTags(items[0].path);
  // The loudness is that of the PCM the encoder took; the MP3 file itself
  // measured some tenths of a dB off it in this test, so ffmpeg measures
  // the source here (as a WAV file).
  const std::string raw = (dir_ / "source.raw").string();
  const std::string wav = (dir_ / "source.wav").string();
  test::WriteFileBytes(raw, pcm);
  ASSERT_EQ(test::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-f", "s16le", "-ar", "44100", "-ac", "2", "-i", raw,
                              wav}).exitCode,
            0);
  const double track = FfmpegLoudness({wav});
  EXPECT_NEAR(GainOf(tags.at("TXXX:REPLAYGAIN_TRACK_GAIN")), -18.0 - track, 0.1);
  EXPECT_NEAR(GainOf(tags.at("TXXX:REPLAYGAIN_ALBUM_GAIN")), -18.0 - track, 0.1);
  EXPECT_NEAR(std::atof(tags.at("TXXX:REPLAYGAIN_TRACK_PEAK").c_str()), 0.25, 0.002);
  EXPECT_EQ(tags.at("TIT2"), g_itemTags[0].title);
  // Written twice, the frames are replaced, not doubled.
  ASSERT_EQ(WriteJobReplayGain(items), 1);
  EXPECT_EQ(MutagenTags(items[0].path).at("TXXX:REPLAYGAIN_TRACK_GAIN"), tags.at("TXXX:REPLAYGAIN_TRACK_GAIN"));
  UnloadMp3Encoder();
}

// Only complete files are tagged; a file that has gone is reported on its
// item and keeps its status; a stopped job writes nothing.
TEST_F(ReplayGainTest, OnlyCompleteFilesAndFailuresAreReported) {
  StartCdJob();
  std::vector<ItemOutcome> items;
  items.push_back(EncodeItem(1, kFormatFlac, test::StereoSine(44100, 44100 * 2, {440, 0.5}, {440, 0.5})));
  items.push_back(EncodeItem(2, kFormatFlac, test::StereoSine(44100, 44100 * 2, {440, 0.2}, {440, 0.2})));
  items.push_back(EncodeItem(3, kFormatFlac, test::StereoSine(44100, 44100 * 2, {440, 0.3}, {440, 0.3})));
  for (size_t i = 0; i < items.size(); ++i) items[i].item = static_cast<int>(i + 1);
  items[1].status = ItemStatus::kPartial;
  std::filesystem::remove(items[2].path);
  EXPECT_EQ(WriteJobReplayGain(items), 1);
  EXPECT_EQ(MutagenTags(items[1].path).count("REPLAYGAIN_TRACK_GAIN"), 0u);
  EXPECT_EQ(items[2].status, ItemStatus::kComplete);
  EXPECT_NE(items[2].reason.find("ReplayGain tags not written"), std::string::npos) << items[2].reason;
  EXPECT_NE(Log().find("ReplayGain tags of"), std::string::npos);
  // The album is what the complete items make up: the first and the
  // vanished third (its loudness was measured), not the partial one.
  const auto tags = MutagenTags(items[0].path);
  EXPECT_NEAR(std::atof(tags.at("REPLAYGAIN_ALBUM_PEAK").c_str()), 0.5, 0.002);

  JobReport stopped;
  stopped.stopped = true;
  stopped.items = {items[1]};
  stopped.items[0].status = ItemStatus::kComplete;
  FinishJobReplayGain(stopped);
  EXPECT_EQ(MutagenTags(items[1].path).count("REPLAYGAIN_TRACK_GAIN"), 0u);
  EXPECT_NE(Log().find("did not run to its end"), std::string::npos);
  EXPECT_FALSE(ItemLoudness(1).has_value()) << "the meters are forgotten at the job's end";
}

// With the setting off nothing is measured.
TEST_F(ReplayGainTest, OffMeasuresNothing) {
  StartCdJob();
  g_settings.replayGain = false;
  std::vector<ItemOutcome> items;
  items.push_back(EncodeItem(1, kFormatFlac, test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5})));
  items[0].item = 1;
  EXPECT_FALSE(ItemLoudness(1).has_value());
  EXPECT_EQ(WriteJobReplayGain(items), 0);
  EXPECT_EQ(MutagenTags(items[0].path).count("REPLAYGAIN_TRACK_GAIN"), 0u);
}

TEST(ReplayGainText, FormatsOfTheTags) {
  EXPECT_EQ(ReplayGainText(-20.0), "2.00 dB");
  EXPECT_EQ(ReplayGainText(-8.76), "-9.24 dB");
  EXPECT_EQ(PeakText(0.5), "0.500000");
  EXPECT_EQ(R128GainText(-23.0), "0");
  EXPECT_EQ(R128GainText(-13.0), "-2560");
  EXPECT_EQ(R128GainText(-30.5), "1920");
  EXPECT_EQ(R128GainText(-400.0), "32767");
  EXPECT_EQ(R128GainText(200.0), "-32768");
}

}  // namespace
}  // namespace tavik
