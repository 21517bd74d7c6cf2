// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeFlac and EncodeOpus fed through g_pcmRing as a job feeds them; the
// files are decoded by flac and ffmpeg and their tags read back by ffprobe
// and mutagen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <functional>
#include <random>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode_test_util.h"
#include "core/ring_buffer.h"
#include "platform/output_file.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Decoded;

// Interleaved 16-bit stereo noise with a tone under it: every bit of every
// sample matters to a lossless round trip.
std::vector<uint8_t> NoisyStereo(uint32_t rate, size_t frames, uint32_t seed) {
  // Tones at 0.4 and 0.3 of full scale leave room for the noise: a peak of about 13107 stays far
  // from clipping after ±1000.
  std::vector<uint8_t> pcm = test::StereoSine(rate, frames, {440, 0.4}, {1000, 0.3});
  std::mt19937 random(seed);
  // Steps two bytes at a time over both channels, adding a uniform offset of -1000 to 1000 to each
  // sample; e.g. 16000 with random() % 2001 = 1500 becomes 16500. A fixed seed makes each call
  // repeatable.
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const auto s = static_cast<int16_t>(static_cast<uint16_t>(pcm[i] | pcm[i + 1] << 8));
    const int v = std::clamp(s + static_cast<int>(random() % 2001) - 1000, -32768, 32767);
    pcm[i] = static_cast<uint8_t>(v);
    pcm[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return pcm;
}

// The raw little-endian samples `flac -d` decodes a file to.
std::optional<std::vector<uint8_t>> FlacToolDecode(const std::string& file) {
  // Decoded to a raw file beside the encoded one, removed after reading.
  const std::string raw = file + ".decoded.raw";
  // -s silences progress, -f overwrites, and the raw options give headerless little-endian signed
  // samples to compare with the source bytes.
  const test::CommandResult r = test::RunCommand(
      {"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", raw, file});
  if (r.exitCode != 0) {
    // Records the failure without ending the test; the caller asserts on the empty optional.
    ADD_FAILURE() << "flac -d failed: " << r.out;
    return std::nullopt;
  }
  std::vector<uint8_t> bytes = test::ReadFileBytes(raw);
  std::filesystem::remove(raw);
  return bytes;
}

// Tags as mutagen reads them: "KEY=value" lines, keys upper-cased.
std::map<std::string, std::string> MutagenTags(const std::string& file) {
  // Values of one key are joined by '|', and a newline in a value is printed as backslash-n so
  // each tag stays on one line; the first line gives mutagen's file type.
  return test::PythonKeyValues(
      "import sys, mutagen\n"
      "f = mutagen.File(sys.argv[1])\n"
      "print('TYPE=' + type(f).__name__)\n"
      "for k, v in f.tags.items():\n"
      "    print(k.upper() + '=' + '|'.join(v).replace('\\n', '\\\\n'))\n",
      {file});
}

bool HaveMutagen() { return test::HavePythonModule("mutagen"); }

enum class Codec { kFlac, kOpus };

class FlacOpusTest : public test::EncoderTest {
 protected:
  void RunEncoder() override {
    if (codec_ == Codec::kFlac) {
      EncodeFlac(&window_, g_flacJob);
    } else {
      EncodeOpus(&window_, g_opusJob);
    }
  }
  std::string JobPath() const override { return codec_ == Codec::kFlac ? g_flacJob.path : g_opusJob.path; }
  const ItemOutcome& Outcome() const { return codec_ == Codec::kFlac ? g_flacJob.outcome : g_opusJob.outcome; }

  void Start(Codec codec, int32_t discKind) {
    // Both jobs are reset and given paths whatever the codec, so no path or outcome carries over
    // from an earlier run in the same test.
    codec_ = codec;
    test::StartJob(discKind);
    g_currentItem = 1;
    g_flacJob = FlacJob{};
    g_opusJob = OpusJob{};
    g_flacJob.path = (dir_ / "Track 01.flac").string();
    g_opusJob.path = (dir_ / "Track 01.opus").string();
  }

  // Every item, stopped or failed as well, must end with g_encoderDone at 1 and a last progress of
  // 100.
  void EncodeItem(std::vector<uint8_t> pcm, bool ownThread = false, std::optional<size_t> stopAfter = std::nullopt) {
    Encode(std::move(pcm), ownThread, stopAfter);
    EXPECT_EQ(g_encoderDone.load(), 1);
    EXPECT_TRUE(ReportedEnd());
  }

  Codec codec_ = Codec::kFlac;
};

// ---- FLAC: the source's exact samples ----

struct FlacCase {
  const char* name;
  int32_t discKind;
  uint8_t level;
  size_t frames;
};

class FlacLossless : public FlacOpusTest, public ::testing::WithParamInterface<FlacCase> {};

TEST_P(FlacLossless, DecodesToTheSourceBytes) {
  if (!test::HaveTool("flac")) TAVIK_SKIP_OR_FAIL("flac missing");
  const FlacCase& c = GetParam();
  Start(Codec::kFlac, c.discKind);
  g_settings.flacCompressionLevel = c.level;
  // CD sources are 44.1 kHz, DVD sources 48 kHz.
  const uint32_t rate = c.discKind == kDiscDvd ? 48000 : 44100;
  // The seed differs per level, so each case encodes different noise.
  const std::vector<uint8_t> pcm = NoisyStereo(rate, c.frames, c.level + 7u);
  // The DVD case runs the encoder in its own thread, as the DVD job does.
  EncodeItem(pcm, c.discKind == kDiscDvd);
  ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Outcome().reason << Log();
  EXPECT_EQ(Outcome().path, g_flacJob.path);

  const auto raw = FlacToolDecode(g_flacJob.path);
  ASSERT_TRUE(raw.has_value());
  EXPECT_TRUE(*raw == pcm) << "flac -d gave " << raw->size() << " bytes for " << pcm.size();
  // `flac -t` checks the MD5 of the audio that the final STREAMINFO holds.
  EXPECT_EQ(test::RunCommand({"flac", "-t", "-s", g_flacJob.path}).exitCode, 0);

  const Decoded d = test::DecodeWithFfmpeg(g_flacJob.path);
  ASSERT_TRUE(d.ok) << d.log;
  EXPECT_EQ(d.rate, static_cast<int>(rate));
  ASSERT_EQ(d.channels, 2);
  // Two bytes per sample; the memcmp then compares the int16 samples with the source bytes
  // directly, both little-endian.
  ASSERT_EQ(d.samples.size() * 2, pcm.size());
  EXPECT_EQ(std::memcmp(d.samples.data(), pcm.data(), pcm.size()), 0);
  if (c.discKind == kDiscDvd) {
    // The file as read when g_encoderDone was seen must equal the final file: nothing is written
    // after done.
    EXPECT_EQ(doneFile_, test::ReadFileBytes(g_flacJob.path));
  }
}

// Lengths: 2 s plus 17 frames; exactly 3 s; 588 × 75 + 1 = 44101 frames, one past a second; 2 s
// plus 3 frames at 48 kHz.
INSTANTIATE_TEST_SUITE_P(
    Levels, FlacLossless,
    ::testing::Values(FlacCase{"CdFastest", kDiscAudioCd, 0, 44100 * 2 + 17},
                      FlacCase{"CdDefault", kDiscAudioCd, 5, 44100 * 3},
                      FlacCase{"CdSmallest", kDiscAudioCd, 8, 588 * 75 + 1},
                      FlacCase{"DvdDefault", kDiscDvd, 5, 48000 * 2 + 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A higher level never makes the file bigger; the level is really applied.
TEST_F(FlacOpusTest, CompressionLevelChangesTheFile) {
  const std::vector<uint8_t> pcm = test::StereoSine(44100, 44100 * 3, {440, 0.5}, {660, 0.5});
  std::vector<std::uintmax_t> sizes;
  for (const uint8_t level : {uint8_t{0}, uint8_t{8}}) {
    Start(Codec::kFlac, kDiscAudioCd);
    g_settings.flacCompressionLevel = level;
    EncodeItem(pcm);
    ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Log();
    sizes.push_back(std::filesystem::file_size(g_flacJob.path));
  }
  // Level 8's file (sizes[1]) must be strictly smaller than level 0's for the same tones.
  EXPECT_LT(sizes[1], sizes[0]);
}

// The check of every frame (flacVerify) costs time, never a byte of the file.
TEST_F(FlacOpusTest, CheckingEveryFrameLeavesTheFileAsItIs) {
  const std::vector<uint8_t> pcm = test::StereoSine(44100, 44100 * 2 + 5, {440, 0.5}, {660, 0.5});
  std::vector<std::vector<uint8_t>> files;
  for (const bool verify : {true, false}) {
    Start(Codec::kFlac, kDiscAudioCd);
    g_settings.flacVerify = verify;
    EncodeItem(pcm);
    ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Log();
    files.push_back(test::ReadFileBytes(g_flacJob.path));
  }
  // Keeps two tiny or empty files from passing as equal.
  ASSERT_GT(files[0].size(), 1000u);
  EXPECT_TRUE(files[0] == files[1]);
}

// The writer other callers use: PCM of other shapes (24 bits, 96 kHz, six
// channels, mono) comes back from `flac -d` byte for byte.
TEST(FlacWriterShapes, PackedPcmOfEveryShapeComesBackExactly) {
  if (!test::HaveTool("flac")) TAVIK_SKIP_OR_FAIL("flac missing");
  struct Shape { uint32_t rate; unsigned channels; unsigned bits; };
  // 24-bit stereo and six channels, 16-bit mono and eight 16-bit channels, at 48 and 96 kHz.
  for (const Shape shape : {Shape{48000, 2, 24}, Shape{96000, 6, 24}, Shape{48000, 1, 16}, Shape{96000, 8, 16}}) {
    test::TempDir dir;
    const std::string path = (dir.path() / "clip.flac").string();
    // Half a second plus five frames, e.g. 24005 at 48 kHz.
    const size_t frames = shape.rate / 2 + 5;
    const size_t width = shape.bits / 8;
    std::vector<uint8_t> pcm(frames * shape.channels * width);
    std::mt19937 random(shape.rate + shape.channels);
    // Random bytes are valid PCM at any width, so every bit of every sample is exercised.
    for (uint8_t& b : pcm) b = static_cast<uint8_t>(random());
    OutputFile file;
    ASSERT_TRUE(file.Create(path));
    {
      FlacWriter writer(file);
      FlacPcmFormat format;
      format.rate = shape.rate;
      format.channels = shape.channels;
      format.bits = shape.bits;
      ASSERT_TRUE(writer.Open(format, 5, {{"TITLE", "Shape"}})) << writer.error();
      // In two parts, as a caller with a stream of blocks gives it.
      const size_t half = frames / 2;
      ASSERT_TRUE(writer.WritePacked(pcm.data(), half)) << writer.error();
      // The second part starts half × channels × width bytes in: 48 kHz 24-bit stereo gives 12002
      // × 2 × 3 = 72012.
      ASSERT_TRUE(writer.WritePacked(pcm.data() + half * shape.channels * width, frames - half)) << writer.error();
      ASSERT_TRUE(writer.Finish()) << writer.error();
    }
    ASSERT_TRUE(file.Commit());
    const auto raw = FlacToolDecode(path);
    ASSERT_TRUE(raw.has_value());
    EXPECT_TRUE(*raw == pcm) << shape.rate << " Hz, " << shape.channels << " channels, " << shape.bits << " bits";
  }
}

TEST(FlacWriterShapes, ShapesFlacCannotHoldAreRefused) {
  test::TempDir dir;
  OutputFile file;
  ASSERT_TRUE(file.Create((dir.path() / "bad.flac").string()));
  // Nine channels, 40 bits, no channels and 2 bits, each outside what FLAC holds.
  for (const FlacPcmFormat format : {FlacPcmFormat{48000, 9, 16}, FlacPcmFormat{48000, 2, 40},
                                     FlacPcmFormat{48000, 0, 16}, FlacPcmFormat{48000, 2, 2}}) {
    FlacWriter writer(file);
    EXPECT_FALSE(writer.Open(format, 5, {})) << format.channels << " channels, " << format.bits << " bits";
    EXPECT_NE(writer.error().find("refused"), std::string::npos) << writer.error();
  }
  // Leaves no file behind.
  file.Discard();
}

// ---- Opus: 48 kHz, gapless ----

struct OpusCase {
  const char* name;
  int32_t discKind;
  size_t frames;
};

class OpusLength : public FlacOpusTest, public ::testing::WithParamInterface<OpusCase> {};

TEST_P(OpusLength, DecodesToTheSourcesLengthAt48kHz) {
  const OpusCase& c = GetParam();
  Start(Codec::kOpus, c.discKind);
  const uint32_t rate = c.discKind == kDiscDvd ? 48000 : 44100;
  EncodeItem(test::StereoSine(rate, c.frames, {440, 0.5}, {1000, 0.25}), c.discKind == kDiscDvd);
  ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Outcome().reason << Log();

  const Decoded d = test::DecodeWithFfmpeg(g_opusJob.path);
  ASSERT_TRUE(d.ok) << d.log;
  EXPECT_EQ(d.rate, 48000);
  ASSERT_EQ(d.channels, 2);
  // The pre-skip and the end granule trim the decoder's output to the
  // source's length, converted to 48 kHz.
  const double expected = static_cast<double>(c.frames) * 48000.0 / rate;
  // e.g. 44101 frames at 44.1 kHz become 48001.09 at 48 kHz; the decoded count must be within one
  // frame of that.
  EXPECT_NEAR(static_cast<double>(d.frames()), expected, 1.0);
  const test::OggScan scan = test::ScanOgg(test::ReadFileBytes(g_opusJob.path));
  EXPECT_TRUE(scan.ok);
  EXPECT_TRUE(scan.lastPageEos);
  ASSERT_GE(scan.headerPackets.size(), 1u);
  ASSERT_GE(scan.headerPackets[0].size(), 19u);
  EXPECT_EQ(std::string(scan.headerPackets[0].begin(), scan.headerPackets[0].begin() + 8), "OpusHead");
  // The pre-skip is the little-endian 16-bit field at bytes 10 and 11 of OpusHead.
  const unsigned preSkip = scan.headerPackets[0][10] | scan.headerPackets[0][11] << 8;
  EXPECT_GT(preSkip, 0u);
  // The last granule counts 48 kHz samples including the pre-skip, so subtracting it gives the
  // audio's length.
  EXPECT_NEAR(static_cast<double>(scan.lastGranule - preSkip), expected, 1.0);
  EXPECT_NEAR(test::ChannelFrequency(d, 0), 440, 4.4);
  EXPECT_NEAR(test::ChannelFrequency(d, 1), 1000, 10);
  // A sine of amplitude 0.5 has RMS 0.5 / √2 ≈ 0.354; only the left channel is checked.
  EXPECT_NEAR(test::ChannelRms(d, 0), 0.5 / std::sqrt(2.0), 0.03);
}

// 2 s plus 441 frames, 1 s plus one frame, and a 48 kHz DVD source with no rate change.
INSTANTIATE_TEST_SUITE_P(Sources, OpusLength,
                         ::testing::Values(OpusCase{"Cd", kDiscAudioCd, 44100 * 2 + 441},
                                           OpusCase{"CdOddLength", kDiscAudioCd, 44100 + 1},
                                           OpusCase{"Dvd", kDiscDvd, 48000 * 2 + 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bit rate and its mode reach the encoder: constant 64 kbit/s gives a
// file of about 64 kbit/s; the variable modes follow the bit rate chosen.
TEST_F(FlacOpusTest, OpusBitRateAndModeAreApplied) {
  struct Case { uint16_t kbps; uint8_t mode; };
  const std::vector<uint8_t> pcm = NoisyStereo(44100, 44100 * 4, 3);
  std::map<std::pair<uint16_t, uint8_t>, double> kbpsOf;
  for (const Case c : {Case{64, kOpusCbr}, Case{256, kOpusCbr}, Case{32, kOpusVbr}, Case{192, kOpusVbr},
                       Case{96, kOpusCvbr}}) {
    Start(Codec::kOpus, kDiscAudioCd);
    g_settings.opusBitrate = c.kbps;
    g_settings.opusRateMode = c.mode;
    EncodeItem(pcm);
    ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Log();
    // File bits over the 4 s of audio, headers included: e.g. 32000 bytes give 32000 × 8 / 4 /
    // 1000 = 64 kbit/s.
    kbpsOf[{c.kbps, c.mode}] = static_cast<double>(std::filesystem::file_size(g_opusJob.path)) * 8 / 4 / 1000;
  }
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_NEAR((kbpsOf[{64, kOpusCbr}]), 64, 8);
  EXPECT_NEAR((kbpsOf[{256, kOpusCbr}]), 256, 20);
  EXPECT_NEAR((kbpsOf[{96, kOpusCvbr}]), 96, 15);
  // VBR at 192 kbit/s must give more than three times the rate of VBR at 32 kbit/s.
  EXPECT_LT((kbpsOf[{32, kOpusVbr}]) * 3, (kbpsOf[{192, kOpusVbr}]));
}

TEST(OpusBitRate, HeldToTheFormatsRange) {
  Settings s = DefaultSettings();
  // The default settings give 160 kbit/s.
  EXPECT_EQ(OpusBitsPerSecond(s), 160000);
  for (const auto& [kbps, bps] : {std::pair{0, 6000}, std::pair{6, 6000}, std::pair{510, 510000},
                                 std::pair{9999, 510000}}) {
    s.opusBitrate = static_cast<uint16_t>(kbps);
    EXPECT_EQ(OpusBitsPerSecond(s), bps) << kbps;
  }
}

// ---- tags, both formats ----

class FlacOpusTags : public FlacOpusTest, public ::testing::WithParamInterface<Codec> {};

TEST_P(FlacOpusTags, ReadBackByFfprobeAndMutagen) {
  Start(GetParam(), kDiscAudioCd);
  ItemTags& tags = g_itemTags[0];
  // Non-ASCII UTF-8 and an '=' inside the value, which a "KEY=value" comment must keep after its
  // first '='.
  tags.title = "Sm\xC3\xB8rrebr\xC3\xB8" "d = bread";
  tags.artist = "\xE5\xB7\x9D\xE7\x80\xAC";
  tags.album = "Album";
  tags.albumArtist = "Various \xC3\x85rtists";
  // A date that is not a plain year must pass through unchanged.
  tags.year = "2004/05";
  tags.genreIndex = 19;  // genre number 18, "Techno"
  tags.comment = "two\nlines";
  tags.trackNumber = 7;
  EncodeItem(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}));
  ASSERT_EQ(Outcome().status, ItemStatus::kComplete) << Log();

  const test::Probe probe = test::ProbeWithFfprobe(JobPath());
  ASSERT_TRUE(probe.ok);
  // ffprobe gives some keys in its own spelling ("track", "comment").
  auto tag = [&](std::string key) {
    if (probe.tags.count(key)) return probe.tags.at(key);
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return probe.tags.count(key) ? probe.tags.at(key) : std::string("<none>");
  };
  EXPECT_EQ(tag("TITLE"), tags.title);
  EXPECT_EQ(tag("ARTIST"), tags.artist);
  EXPECT_EQ(tag("ALBUM"), "Album");
  EXPECT_EQ(tag("DATE"), "2004/05");
  EXPECT_EQ(tag("GENRE"), "Techno");
  EXPECT_EQ(tag("track"), "7");
  EXPECT_EQ(tag("COMMENT"), "two\nlines");

  // The ffprobe checks have already run when mutagen is missing.
  if (!HaveMutagen()) TAVIK_SKIP_OR_FAIL("python3-mutagen missing");
  const auto m = MutagenTags(JobPath());
  EXPECT_EQ(m.at("TYPE"), GetParam() == Codec::kFlac ? "FLAC" : "OggOpus");
  EXPECT_EQ(m.at("TITLE"), tags.title);
  EXPECT_EQ(m.at("ARTIST"), tags.artist);
  EXPECT_EQ(m.at("ALBUMARTIST"), tags.albumArtist);
  EXPECT_EQ(m.at("DATE"), "2004/05");
  EXPECT_EQ(m.at("GENRE"), "Techno");
  EXPECT_EQ(m.at("TRACKNUMBER"), "7");
  // MutagenTags prints the newline as a backslash and n.
  EXPECT_EQ(m.at("COMMENT"), "two\\nlines");
  EXPECT_EQ(m.at("ENCODER"), kVorbisCommentEncoderName);
}

INSTANTIATE_TEST_SUITE_P(Formats, FlacOpusTags, ::testing::Values(Codec::kFlac, Codec::kOpus),
                         [](const auto& info) { return info.param == Codec::kFlac ? "Flac" : "Opus"; });

// ---- the item file's rules ----

class FlacOpusEnds : public FlacOpusTest, public ::testing::WithParamInterface<Codec> {};

// A stop keeps what was read as a valid, shorter file with its tags.
TEST_P(FlacOpusEnds, StopKeepsAValidShorterFile) {
  Start(GetParam(), kDiscAudioCd);
  g_itemTags[0].title = "Stopped";
  // 441000 frames is 10 s; stopAfter 44100 × 4 × 6 = 1058400 bytes is 6 s, and the stop comes once
  // the reader has taken 3 s, so the file lies between 0 and 10 s.
  EncodeItem(test::StereoSine(44100, 441000, {440, 0.5}, {1000, 0.25}), false, size_t{44100 * 4 * 6});
  EXPECT_EQ(Outcome().status, ItemStatus::kStopped);
  ASSERT_TRUE(std::filesystem::exists(JobPath()));
  const Decoded d = test::DecodeWithFfmpeg(JobPath());
  ASSERT_TRUE(d.ok) << d.log;
  EXPECT_GT(d.frames(), 0u);
  EXPECT_LT(d.frames(), 10u * d.rate);
  // A smaller edge of 0.05 s for the shorter file.
  EXPECT_NEAR(test::ChannelFrequency(d, 0, 0.05), 440, 4.4);
  EXPECT_EQ(test::ProbeWithFfprobe(JobPath()).tags.at("TITLE"), "Stopped");
  EXPECT_NE(Log().find("stopped"), std::string::npos);
  if (GetParam() == Codec::kFlac && test::HaveTool("flac")) {
    EXPECT_EQ(test::RunCommand({"flac", "-t", "-s", JobPath()}).exitCode, 0);
  }
}

// Replacing chosen: a stopped item still never replaces an earlier file, and
// leaves no temporary behind.
TEST_P(FlacOpusEnds, StoppedItemNeverReplacesAnEarlierFile) {
  Start(GetParam(), kDiscAudioCd);
  // SetUp chose replacing, so only the stop protects this file.
  const std::vector<uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  test::WriteFileBytes(JobPath(), earlier);
  EncodeItem(test::StereoSine(44100, 441000, {440, 0.5}, {440, 0.5}), false, size_t{44100 * 4 * 6});
  EXPECT_EQ(Outcome().status, ItemStatus::kStopped);
  EXPECT_EQ(test::ReadFileBytes(JobPath()), earlier);
  // The directory must hold only the earlier file: no temporary and no second file.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(IsPartialOutputName(e.path().string())) << e.path();
    EXPECT_EQ(e.path(), JobPath());
  }
}

// Keeping both (the default): a complete item beside an earlier file takes
// the next free name.
TEST_P(FlacOpusEnds, CompleteItemBesideAnEarlierFileTakesAFreeName) {
  Start(GetParam(), kDiscAudioCd);
  // Overrides SetUp's replacing for this test only; TearDown clears it again.
  SetReplaceExistingFiles(false);
  const std::vector<uint8_t> earlier = {'o', 'l', 'd'};
  test::WriteFileBytes(JobPath(), earlier);
  EncodeItem(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}));
  EXPECT_EQ(Outcome().status, ItemStatus::kComplete);
  EXPECT_EQ(test::ReadFileBytes(JobPath()), earlier);
  // The next free name adds " (2)" before the extension.
  const std::string expected = (dir_ / (GetParam() == Codec::kFlac ? "Track 01 (2).flac" : "Track 01 (2).opus")).string();
  EXPECT_EQ(Outcome().path, expected);
  EXPECT_TRUE(test::DecodeWithFfmpeg(expected).ok);
}

TEST_P(FlacOpusEnds, StopBeforeAnyAudioMakesNoFile) {
  Start(GetParam(), kDiscAudioCd);
  // With stopAfter 0 the writer writes nothing before it stops the job.
  EncodeItem(test::StereoSine(44100, 44100, {440, 0.5}, {440, 0.5}), false, size_t{0});
  EXPECT_FALSE(std::filesystem::exists(JobPath()));
  EXPECT_NE(Log().find("stopped before any audio; no file is made"), std::string::npos) << Log();
}

TEST_P(FlacOpusEnds, EmptyItemLeavesNoFile) {
  Start(GetParam(), kDiscAudioCd);
  // No bytes: the writer only marks the end of stream.
  EncodeItem({});
  EXPECT_FALSE(std::filesystem::exists(JobPath()));
  EXPECT_EQ(Outcome().status, ItemStatus::kFailed);
  EXPECT_EQ(Outcome().reason, "no audio");
}

TEST_P(FlacOpusEnds, FullDiskFailsTheItemAndKeepsThePreviousFile) {
  Start(GetParam(), kDiscAudioCd);
  const std::vector<uint8_t> previous = {'g', 'o', 'o', 'd'};
  test::WriteFileBytes(JobPath(), previous);
  {
    // 16 KiB is reached early by 10 s of noisy stereo (1764000 raw bytes); the limit is lifted at
    // the closing brace, before the files are checked.
    test::FileSizeLimit limit(16 * 1024);
    EncodeItem(NoisyStereo(44100, 441000, 1));
  }
  EXPECT_EQ(Outcome().status, ItemStatus::kFailed);
  EXPECT_NE(Outcome().reason.find("the file size limit was reached"), std::string::npos) << Outcome().reason;
  // The earlier file survives a failed item even with replacing chosen.
  EXPECT_EQ(test::ReadFileBytes(JobPath()), previous);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_FALSE(IsPartialOutputName(e.path().string())) << e.path();
  }
}

TEST_P(FlacOpusEnds, UncreatablePathReleasesTheWriter) {
  Start(GetParam(), kDiscAudioCd);
  // The "missing" directory does not exist, so the file cannot be created.
  g_flacJob.path = (dir_ / "missing" / "Track 01.flac").string();
  g_opusJob.path = (dir_ / "missing" / "Track 01.opus").string();
  // More than the ring holds: the writer must not wait for a reader that is gone.
  EncodeItem(test::StereoSine(44100, 44100 * 60, {440, 0.5}, {440, 0.5}));
  // A Write was refused, which ended the writer thread instead of leaving it waiting.
  EXPECT_FALSE(writerFinished_);
  EXPECT_EQ(Outcome().status, ItemStatus::kFailed);
  // The encoder creates no directory on the way.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Formats, FlacOpusEnds, ::testing::Values(Codec::kFlac, Codec::kOpus),
                         [](const auto& info) { return info.param == Codec::kFlac ? "Flac" : "Opus"; });

}  // namespace
}  // namespace tavik
