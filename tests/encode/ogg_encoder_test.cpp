// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeOgg fed through g_pcmRing by a writer thread, as a job feeds it;
// the files are read back with ffmpeg, ffprobe and from their Ogg pages.
#include <gtest/gtest.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <functional>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode_test_util.h"
#include "core/ring_buffer.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Decoded;
using test::SoundCase;
using test::Tone;

class OggEncoderTest : public test::EncoderTest {
 protected:
  void RunEncoder() override { EncodeOgg(&window_, g_oggJob); }
  std::string JobPath() const override { return g_oggJob.path; }

  // Starts a job of this kind; the work block is allocated by Encode, after
  // the settings are changed, as the job does it.
  void Start(int32_t discKind) {
    test::StartJob(discKind);
    g_oggJob.path = (dir_ / "Track 01.ogg").string();
  }

  void EncodeOggItem(std::vector<uint8_t> pcm, bool ownThread = false,
                     std::optional<size_t> stopAfter = std::nullopt) {
    ASSERT_TRUE(AllocateOggWorkBlock(g_oggJob));
    Encode(std::move(pcm), ownThread, stopAfter);
    EXPECT_EQ(g_oggJob.workBlock, nullptr);  // released by the encoder
    EXPECT_EQ(g_encoderDone.load(), 1);
    EXPECT_TRUE(ReportedEnd());
  }

  test::OggScan Scan() { return test::ScanOgg(test::ReadFileBytes(g_oggJob.path)); }
};

// ---- sound, rate, channels, length ----

class OggSound : public OggEncoderTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(OggSound, ComesBackAtItsFrequencyLevelAndLength) {
  const SoundCase& c = GetParam();
  Start(c.discKind);
  c.change(g_settings);
  const uint32_t inRate = c.discKind == kDiscDvd ? 48000 : 44100;
  const size_t inFrames = inRate * 2;
  EncodeOggItem(test::StereoSine(inRate, inFrames, c.left, c.right), c.discKind == kDiscDvd);

  const test::OggScan scan = Scan();
  EXPECT_TRUE(scan.ok);
  EXPECT_TRUE(scan.lastPageEos);
  const Decoded d = test::DecodeWithFfmpeg(g_oggJob.path);
  ASSERT_TRUE(d.ok) << d.log;
  EXPECT_EQ(d.rate, c.rate);
  ASSERT_EQ(d.channels, c.channels);
  // The stream's length (exact, or to a few samples after resampling), and
  // ffmpeg's decode to within a short block.
  const double expectFrames = static_cast<double>(inFrames) * c.rate / inRate;
  EXPECT_NEAR(static_cast<double>(scan.lastGranule), expectFrames, static_cast<uint32_t>(c.rate) == inRate ? 0 : 4);
  EXPECT_NEAR(static_cast<double>(d.frames()), expectFrames, 256);
  test::ExpectChannels(d, c.expect);
  if (c.discKind == kDiscDvd) {
    // Read the moment g_encoderDone was seen: the stream is already complete.
    EXPECT_TRUE(test::ScanOgg(doneFile_).lastPageEos);
  }
}

const double kRms = 1 / std::sqrt(2.0);
const std::pair<double, double> kSilent{0, 0};

INSTANTIATE_TEST_SUITE_P(
    Settings, OggSound,
    ::testing::Values(
        SoundCase{"CdDefaults", kDiscAudioCd, [](Settings&) {}, {440, 0.5}, {1000, 0.25}, 44100, 2,
                  {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}},
        // Mono is the mean of both sides: 0.4, not 0.6 (left) or 0.8 (sum).
        SoundCase{"Cd32kMono", kDiscAudioCd,
                  [](Settings& s) { s.oggSampleRateIndex = 0; s.oggChannelsIndex = 0; },
                  {440, 0.6}, {440, 0.2}, 32000, 1, {{440, 0.4 * kRms}}},
        SoundCase{"Cd32kStereoConstant", kDiscAudioCd,
                  [](Settings& s) { s.oggSampleRateIndex = 0; s.oggVbrEnabled = false; s.oggCbrIndex = 0; },
                  {440, 0.5}, {1000, 0.25}, 32000, 2, {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}},
        // "5.1": left and right on the front pair, the rest silent.
        SoundCase{"Cd44kSurround", kDiscAudioCd, [](Settings& s) { s.oggChannelsIndex = 2; },
                  {440, 0.5}, {1000, 0.25}, 44100, 6,
                  {{440, 0.5 * kRms}, {1000, 0.25 * kRms}, kSilent, kSilent, kSilent, kSilent}},
        SoundCase{"Cd48kSurround", kDiscAudioCd,
                  [](Settings& s) { s.oggSampleRateIndex = 2; s.oggChannelsIndex = 2; },
                  {440, 0.5}, {1000, 0.25}, 48000, 6,
                  {{440, 0.5 * kRms}, {1000, 0.25 * kRms}, kSilent, kSilent, kSilent, kSilent}},
        // A DVD clip stays 48,000 Hz stereo whatever the page says.
        SoundCase{"DvdIgnoresMonoAnd32k", kDiscDvd,
                  [](Settings& s) { s.oggSampleRateIndex = 0; s.oggChannelsIndex = 0; },
                  {440, 0.5}, {1000, 0.25}, 48000, 2, {{440, 0.5 * kRms}, {1000, 0.25 * kRms}}}),
    test::SoundCaseName);

// A last read that ends inside a frame drops that frame.
TEST_F(OggEncoderTest, PartialLastFrameIsDropped) {
  for (const size_t extra : {size_t{1}, size_t{2}, size_t{3}}) {
    Start(kDiscAudioCd);
    auto pcm = test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5});
    pcm.insert(pcm.end(), extra, 0x7F);
    EncodeOggItem(std::move(pcm));
    const Decoded d = test::DecodeWithFfmpeg(g_oggJob.path);
    ASSERT_TRUE(d.ok) << d.log;
    // The stream's length, and ffmpeg's decode to within a short block.
    EXPECT_EQ(Scan().lastGranule, 44100) << extra << " extra bytes";
    EXPECT_NEAR(static_cast<double>(d.frames()), 44100, 256) << extra << " extra bytes";
  }
}

// ---- Vorbis comments ----

struct CommentCase {
  const char* name;
  uint16_t genreIndex;
  uint16_t trackNumber;
  const char* genre;
  const char* track;
};

class OggComments : public OggEncoderTest, public ::testing::WithParamInterface<CommentCase> {};

TEST_P(OggComments, InOrderWithTheItemsTags) {
  const CommentCase& c = GetParam();
  Start(kDiscAudioCd);
  g_currentItem = 5;
  ItemTags& t = g_itemTags[4];
  t.genreIndex = c.genreIndex;
  t.trackNumber = c.trackNumber;
  t.year = "2003";
  t.title = "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x98\x83";
  t.artist = "The Artist";
  t.album = "An Album";
  t.comment = DefaultComment();
  EncodeOggItem(test::StereoSine(44100, 22050, {440, 0.5}, {440, 0.5}));

  const test::OggScan scan = Scan();
  ASSERT_EQ(scan.headerPackets.size(), 3u);
  const auto comments = test::ParseVorbisComments(scan.headerPackets[1]);
  ASSERT_TRUE(comments.has_value());
  const std::vector<std::string> expected = {
      "ENCODER=Quillmar Aurilex", "TITLE=" + t.title, "ARTIST=The Artist", "ALBUM=An Album", "DATE=2003",
      std::string("GENRE=") + c.genre, "COMMENT=" + DefaultComment(), std::string("TRACKNUMBER=") + c.track};
  EXPECT_EQ(*comments, expected);

  // And as a player reads them (ffprobe names TRACKNUMBER "track").
  const test::Probe p = test::ProbeWithFfprobe(g_oggJob.path);
  ASSERT_TRUE(p.ok);
  auto tag = [&](const char* key) { return p.tags.count(key) ? p.tags.at(key) : std::string("<none>"); };
  EXPECT_EQ(tag("ENCODER"), "Quillmar Aurilex");
  EXPECT_EQ(tag("TITLE"), t.title);
  EXPECT_EQ(tag("ARTIST"), "The Artist");
  EXPECT_EQ(tag("ALBUM"), "An Album");
  EXPECT_EQ(tag("DATE"), "2003");
  EXPECT_EQ(tag("GENRE"), *c.genre != '\0' ? c.genre : "<none>");  // ffprobe leaves out empty tags
  EXPECT_EQ(tag("COMMENT"), DefaultComment());
  EXPECT_EQ(tag("track"), c.track);
}

INSTANTIATE_TEST_SUITE_P(Cases, OggComments,
                         ::testing::Values(CommentCase{"Blues", 1, 7, "Blues", "7"},
                                           CommentCase{"NoGenre", 0, 7, "", "7"},
                                           CommentCase{"LastGenre", 148, 263, "SynthPop", "263"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the mode choice, seen in the identification header ----

// What libvorbis writes for a VBR quality.
test::VorbisIdHeader LibraryVbr(int channels, long rate, float quality) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  EXPECT_EQ(vorbis_encode_init_vbr(&vi, channels, rate, quality), 0);
  test::VorbisIdHeader h{channels, static_cast<uint32_t>(rate), static_cast<int32_t>(vi.bitrate_upper),
                         static_cast<int32_t>(vi.bitrate_nominal), static_cast<int32_t>(vi.bitrate_lower)};
  vorbis_info_clear(&vi);
  return h;
}

struct ModeCase {
  const char* name;
  std::function<void(Settings&)> change;
  std::function<test::VorbisIdHeader()> expect;
};

class OggMode : public OggEncoderTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OggMode, BitrateFieldsShowTheChosenMode) {
  const ModeCase& c = GetParam();
  Start(kDiscAudioCd);
  c.change(g_settings);
  EncodeOggItem(test::StereoSine(44100, 8820, {440, 0.5}, {440, 0.5}));
  const test::OggScan scan = Scan();
  ASSERT_FALSE(scan.headerPackets.empty());
  const auto h = test::ParseVorbisId(scan.headerPackets[0]);
  ASSERT_TRUE(h.has_value());
  const test::VorbisIdHeader e = c.expect();
  EXPECT_EQ(h->channels, e.channels);
  EXPECT_EQ(h->rate, e.rate);
  EXPECT_EQ(h->bitrateMax, e.bitrateMax);
  EXPECT_EQ(h->bitrateNominal, e.bitrateNominal);
  EXPECT_EQ(h->bitrateMin, e.bitrateMin);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OggMode,
    ::testing::Values(
        ModeCase{"DefaultQuality", [](Settings&) {}, [] { return LibraryVbr(2, 44100, 0.1f); }},
        ModeCase{"VbrWinsOverBurstable",
                 [](Settings& s) {
                   s.oggBbrEnabled = true;
                   s.oggBbrNominalIndex = 1;
                   s.oggBbrMinIndex = 0;
                   s.oggBbrMaxIndex = 3;
                 },
                 [] { return LibraryVbr(2, 44100, 0.1f); }},
        ModeCase{"QualityZero", [](Settings& s) { s.oggVbrQuality = 0; }, [] { return LibraryVbr(2, 44100, 0.0f); }},
        ModeCase{"QualityTop", [](Settings& s) { s.oggVbrQuality = 20; }, [] { return LibraryVbr(2, 44100, 1.0f); }},
        ModeCase{"QualityKeptInRange", [](Settings& s) { s.oggVbrQuality = 30; },
                 [] { return LibraryVbr(2, 44100, 1.0f); }},
        ModeCase{"Burstable",
                 [](Settings& s) {
                   s.oggVbrEnabled = false;
                   s.oggBbrEnabled = true;
                   s.oggBbrNominalIndex = 1;
                   s.oggBbrMinIndex = 0;
                   s.oggBbrMaxIndex = 3;
                 },
                 [] { return test::VorbisIdHeader{2, 44100, 256000, 160000, 128000}; }},
        ModeCase{"Constant",
                 [](Settings& s) {
                   s.oggVbrEnabled = false;
                   s.oggCbrIndex = 2;
                 },
                 [] { return test::VorbisIdHeader{2, 44100, 192000, 192000, 192000}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stop and failures ----

TEST_F(OggEncoderTest, StopLeavesWhatWasWrittenWithItsComments) {
  Start(kDiscAudioCd);
  g_itemTags[0].title = "Stopped";
  // Constant 128 kbps: a page of audio every quarter second.
  g_settings.oggVbrEnabled = false;
  // 10 s planned; the job is stopped after 6 s have gone into the ring and
  // the encoder has taken two reads (about 3 s each).
  EncodeOggItem(test::StereoSine(44100, 441000, {440, 0.5}, {1000, 0.25}), false, size_t{44100 * 4 * 6});
  const test::OggScan scan = Scan();
  EXPECT_TRUE(scan.ok);
  // What was read before the stop is ended properly: the stream closes.
  EXPECT_TRUE(scan.lastPageEos);
  EXPECT_EQ(g_oggJob.outcome.status, ItemStatus::kStopped);
  ASSERT_EQ(scan.headerPackets.size(), 3u);
  const auto comments = test::ParseVorbisComments(scan.headerPackets[1]);
  ASSERT_TRUE(comments.has_value());
  EXPECT_EQ(comments->at(1), "TITLE=Stopped");
  // Audio pages up to the stop; players read the stream without its end.
  const Decoded d = test::DecodeWithFfmpeg(g_oggJob.path);
  EXPECT_GT(d.frames(), 2u * 44100) << d.log;
  EXPECT_LE(d.frames(), 6u * 44100);
  EXPECT_NEAR(test::ChannelFrequency(d, 0, 0.05), 440, 4.4);
  EXPECT_NE(Log().find("stopped"), std::string::npos);
}

// A stop before any audio makes no file, and the log does not speak of a
// file that ends early.
TEST_F(OggEncoderTest, StopBeforeAnyAudioSaysNoFileIsMade) {
  Start(kDiscAudioCd);
  EncodeOggItem(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}), false, size_t{0});
  EXPECT_FALSE(std::filesystem::exists(g_oggJob.path));
  EXPECT_EQ(Log().find("ends early"), std::string::npos) << Log();
  EXPECT_NE(Log().find("stopped before any audio; no file is made"), std::string::npos) << Log();
}

// A source that ends before its first byte makes no file: a stream without
// audio is no item.
TEST_F(OggEncoderTest, EmptyItemLeavesNoFile) {
  Start(kDiscAudioCd);
  EncodeOggItem({});
  EXPECT_FALSE(std::filesystem::exists(g_oggJob.path));
  EXPECT_EQ(g_oggJob.outcome.status, ItemStatus::kFailed);
  EXPECT_EQ(g_oggJob.outcome.reason, "no audio");
}

TEST_F(OggEncoderTest, UncreatablePathMakesNoFileAndReleasesTheWriter) {
  Start(kDiscAudioCd);
  g_oggJob.path = (dir_ / "missing" / "Track 01.ogg").string();
  // More than the ring holds: the writer must not wait for a reader that is gone.
  EncodeOggItem(test::StereoSine(44100, 44100 * 60, {440, 0.5}, {440, 0.5}));
  EXPECT_FALSE(writerFinished_);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  EXPECT_NE(Log().find("cannot create"), std::string::npos);
}

// Mono at 32,000 Hz has no 350 kbps mode in the library.
TEST_F(OggEncoderTest, SettingsTheLibraryRefusesEndTheItem) {
  Start(kDiscAudioCd);
  g_settings.oggChannelsIndex = 0;
  g_settings.oggSampleRateIndex = 0;
  g_settings.oggVbrEnabled = false;
  g_settings.oggCbrIndex = 4;
  EncodeOggItem(test::StereoSine(44100, 44100 * 60, {440, 0.5}, {440, 0.5}));
  EXPECT_FALSE(writerFinished_);
  EXPECT_NE(Log().find("refused"), std::string::npos);
}

TEST_F(OggEncoderTest, FullDiskFailsTheItemAndKeepsThePreviousFile) {
  Start(kDiscAudioCd);
  const std::vector<uint8_t> previous = {'g', 'o', 'o', 'd'};
  test::WriteFileBytes(g_oggJob.path, previous);
  constexpr uint64_t kLimit = 20 * 1024;
  {
    test::FileSizeLimit limit(kLimit);
    // 10 s at about 80 kbps is about 100 KB.
    EncodeOggItem(test::StereoSine(44100, 441000, {440, 0.5}, {440, 0.5}));
  }
  EXPECT_NE(Log().find("the file size limit was reached"), std::string::npos) << Log();
  EXPECT_EQ(test::ReadFileBytes(g_oggJob.path), previous);
  EXPECT_EQ(g_oggJob.outcome.status, ItemStatus::kFailed);
  const auto parent = std::filesystem::path(g_oggJob.path).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(parent)) {
    EXPECT_FALSE(IsPartialOutputName(e.path().string())) << e.path();
  }
}

// The ring holds stereo whatever the file gets: one read of stereo frames.
TEST(OggWorkBlock, HoldsOneReadOfStereoFrames) {
  struct Case { int32_t discKind; uint8_t channelsIndex; };
  for (const Case c : {Case{kDiscAudioCd, 0}, Case{kDiscAudioCd, 1}, Case{kDiscAudioCd, 2}, Case{kDiscDvd, 2}}) {
    ResetSharedState();
    g_discKind = c.discKind;
    g_settings.oggChannelsIndex = c.channelsIndex;
    OggJob job;
    ASSERT_TRUE(AllocateOggWorkBlock(job));
    EXPECT_NE(job.workBlock, nullptr);
    EXPECT_EQ(job.workBlockSize, kOggReadFrames * 4);
    std::free(job.workBlock);
  }
}

}  // namespace
}  // namespace tavik
