// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 encoder library layer and the configuration record the encoder
// builds for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "core/state.h"
#include "encode/encoders.h"
#include "encode_test_util.h"
#include "platform/mp3_encoder_lib.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using test::Decoded;

// ---- configuration record ----

struct RecordCase {
  const char* name;
  int32_t discKind;
  std::function<void(Settings&)> change;
  uint32_t inRate, outRate, mode, bitrate, maxBitrate, preset, vbr, vbrQuality;
};

class Mp3RecordTable : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Mp3RecordTable, FieldsAndZeroBytes) {
  const RecordCase& c = GetParam();
  Settings s = DefaultSettings();
  c.change(s);
  const Mp3ConfigRecord r = BuildMp3ConfigRecord(s, c.discKind);
  // Every 32-bit field, offset -> value; everything else must be 0.
  const std::vector<std::pair<size_t, uint32_t>> fields = {
      {0, 256},        {4, 1},          {8, 331},         {12, c.inRate},  {16, c.outRate},
      {20, c.mode},    {24, c.bitrate}, {28, c.maxBitrate}, {32, c.preset}, {36, 1},
      {40, 0},         {44, 0},         {48, 0},          {52, 0},         {56, 0},
      {60, 1},         {64, 0},         {68, c.vbr},      {72, c.vbrQuality}, {76, 0},
      {80, 0},         {84, 1},         {88, 0}};
  std::vector<bool> covered(r.size(), false);
  for (const auto& [offset, value] : fields) {
    EXPECT_EQ(GetRecordU32(r, offset), value) << "offset " << offset;
    for (size_t i = 0; i < 4; ++i) covered[offset + i] = true;
  }
  for (size_t i = 0; i < r.size(); ++i) {
    if (!covered[i]) {
      EXPECT_EQ(r[i], 0) << "byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Mp3RecordTable,
    ::testing::Values(
        RecordCase{"Defaults", kDiscAudioCd, [](Settings&) {}, 44100, 44100, 0, 128, 192, 5, 0, 2},
        RecordCase{"PresetCbr", kDiscAudioCd, [](Settings& s) { s.mp3QualityIndex = 12; },
                   44100, 44100, 0, 128, 192, 12, 0, 2},
        RecordCase{"PresetPhone", kDiscAudioCd, [](Settings& s) { s.mp3QualityIndex = 13; },
                   44100, 44100, 0, 128, 192, 1000, 0, 2},
        RecordCase{"PresetStudio", kDiscAudioCd, [](Settings& s) { s.mp3QualityIndex = 22; },
                   44100, 44100, 0, 128, 192, 10000, 0, 2},
        // A CD keeps its real 44,100 Hz as input; the file gets 32,000 Hz mono.
        RecordCase{"Cd32kMono", kDiscAudioCd,
                   [](Settings& s) { s.mp3SampleRateIndex = 0; s.mp3ChannelsIndex = 0; },
                   44100, 32000, 3, 128, 192, 5, 0, 2},
        RecordCase{"CdJointStereo48k", kDiscAudioCd,
                   [](Settings& s) { s.mp3SampleRateIndex = 2; s.mp3ChannelsIndex = 2; },
                   44100, 48000, 1, 128, 192, 5, 0, 2},
        // A DVD clip is 48,000 Hz stereo whatever the page says.
        RecordCase{"Dvd", kDiscDvd,
                   [](Settings& s) { s.mp3SampleRateIndex = 0; s.mp3ChannelsIndex = 0; },
                   48000, 48000, 0, 128, 192, 5, 0, 2},
        RecordCase{"VbrWithMaximum", kDiscAudioCd,
                   [](Settings& s) {
                     s.mp3VbrEnabled = true;
                     s.mp3VbrQuality = 7;
                     s.mp3VbrMaxBitrateIndex = 13;
                     s.mp3BitrateIndex = 0;
                   },
                   44100, 44100, 0, 32, 320, 5, 1, 7},
        RecordCase{"VbrQualityKeptInRange", kDiscAudioCd,
                   [](Settings& s) { s.mp3VbrEnabled = true; s.mp3VbrQuality = 42; },
                   44100, 44100, 0, 128, 192, 5, 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Record, PresetNumbersFollowTheQualityList) {
  for (uint8_t i = 0; i <= 12; ++i) EXPECT_EQ(Mp3PresetNumber(i), i);
  for (uint8_t i = 13; i <= 22; ++i) EXPECT_EQ(Mp3PresetNumber(i), (i - 12u) * 1000u);
}

// ---- loading ----

struct LoadCase {
  const char* name;
  const char* library;  // nullptr: the default
  bool loads;
};

class Mp3LibraryLoad : public ::testing::TestWithParam<LoadCase> {
 protected:
  void TearDown() override {
    UnloadMp3Encoder();
    SetMp3EncoderLibraryName("");
  }
};

TEST_P(Mp3LibraryLoad, LoadsOnlyACompleteLibrary) {
  const LoadCase& c = GetParam();
  ResetSharedState();
  SetMp3EncoderLibraryName(c.library ? c.library : "");
  EXPECT_EQ(LoadMp3Encoder(), c.loads);
  EXPECT_EQ(Mp3EncoderLoaded(), c.loads);
  Mp3ConfigRecord r = BuildMp3ConfigRecord(g_settings, kDiscAudioCd);
  uint32_t spc = 0, obs = 0;
  Mp3Stream* stream = nullptr;
  const uint32_t rc = beInitStream(r, &spc, &obs, &stream);
  if (c.loads) {
    ASSERT_EQ(rc, kMp3LibOk);
    EXPECT_EQ(spc, 2304u);  // 1152 stereo frames
    EXPECT_GE(obs, 1152u * 5 / 4 + 7200);
    EXPECT_EQ(beCloseStream(stream), kMp3LibOk);
  } else {
    EXPECT_EQ(rc, kMp3LibNotLoaded);
    EXPECT_EQ(stream, nullptr);
  }
  UnloadMp3Encoder();
  EXPECT_FALSE(Mp3EncoderLoaded());
}

INSTANTIATE_TEST_SUITE_P(
    Names, Mp3LibraryLoad,
    ::testing::Values(LoadCase{"Default", nullptr, true},
                      LoadCase{"Missing", "libtavik-no-such-encoder.so.0", false},
                      // Loads, but has none of the encoder's functions.
                      LoadCase{"WithoutEncoderFunctions", "libm.so.6", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mp3Library, ThoroughModelLoadsTheSameLibrary) {
  ResetSharedState();
  g_settings.mp3NonlinearPsycho = true;
  ASSERT_TRUE(LoadMp3Encoder());
  Mp3ConfigRecord r = BuildMp3ConfigRecord(g_settings, kDiscAudioCd);
  uint32_t spc = 0, obs = 0;
  Mp3Stream* stream = nullptr;
  EXPECT_EQ(beInitStream(r, &spc, &obs, &stream), kMp3LibOk);
  beCloseStream(stream);
  UnloadMp3Encoder();
}

TEST(Mp3Library, RefusesARecordOfAnotherKind) {
  ResetSharedState();
  ASSERT_TRUE(LoadMp3Encoder());
  uint32_t spc = 0, obs = 0;
  Mp3Stream* stream = nullptr;
  Mp3ConfigRecord r = BuildMp3ConfigRecord(g_settings, kDiscAudioCd);
  PutRecordU32(r, mp3cfg::kKind, 0);
  EXPECT_EQ(beInitStream(r, &spc, &obs, &stream), kMp3LibBadConfig);
  EXPECT_EQ(stream, nullptr);
  r = BuildMp3ConfigRecord(g_settings, kDiscAudioCd);
  PutRecordU32(r, mp3cfg::kOutRate, 0);
  EXPECT_EQ(beInitStream(r, &spc, &obs, &stream), kMp3LibBadConfig);
  UnloadMp3Encoder();
}

// ---- the operations, in the encoder's order ----

// Encodes `pcm` through the six operations into `path`; false on any failure.
bool EncodeThroughLibrary(const Mp3ConfigRecord& r, const std::vector<uint8_t>& pcm, const std::string& path) {
  Mp3LibVersion v;
  if (beVersion(&v) != kMp3LibOk || v.major < 3) return false;
  uint32_t spc = 0, obs = 0;
  Mp3Stream* stream = nullptr;
  if (beInitStream(r, &spc, &obs, &stream) != kMp3LibOk) return false;
  std::vector<uint8_t> out(static_cast<size_t>(obs) * 128);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr;
  const size_t chunkBytes = static_cast<size_t>(spc) * 256;
  for (size_t pos = 0; ok && pos < pcm.size(); pos += chunkBytes) {
    const size_t len = std::min(chunkBytes, pcm.size() - pos);
    std::vector<int16_t> in(len / 2);
    std::memcpy(in.data(), pcm.data() + pos, len);
    uint32_t n = 0;
    ok = beEncodeChunk(stream, static_cast<uint32_t>(len / 2), in.data(), out.data(), &n) == kMp3LibOk &&
         std::fwrite(out.data(), 1, n, f) == n;
  }
  uint32_t n = 0;
  ok = ok && beDeinitStream(stream, out.data(), &n) == kMp3LibOk && std::fwrite(out.data(), 1, n, f) == n;
  ok = beCloseStream(stream) == kMp3LibOk && ok;
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  return ok && beWriteVBRHeader(path.c_str()) == kMp3LibOk;
}

struct PresetCase {
  uint8_t qualityIndex;
  bool vbr;
  int expectBitrateKbps;  // constant bitrate the preset must give; 0 = not checked
};

class Mp3PresetTable : public ::testing::TestWithParam<PresetCase> {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(LoadMp3Encoder()); }
  static void TearDownTestSuite() { UnloadMp3Encoder(); }
};

// No preset changes the output rate or the channel mode (an ABR preset at
// 96 kbps would pick 32,000 Hz by itself), and the constant-rate presets
// give their bitrate in every frame.
TEST_P(Mp3PresetTable, KeepsRateAndModeOfTheRecord) {
  const PresetCase& c = GetParam();
  const auto pcm = test::StereoSine(44100, 44100, {440, 0.5}, {1000, 0.25});
  struct Target { uint8_t rateIndex, channelsIndex; int rate, mode; size_t frames; };
  for (const Target t : {Target{1, 1, 44100, 0, 44100}, Target{0, 0, 32000, 3, 32000}}) {
    ResetSharedState();
    g_settings.mp3QualityIndex = c.qualityIndex;
    g_settings.mp3BitrateIndex = 6;  // 96 kbps
    g_settings.mp3VbrEnabled = c.vbr;
    g_settings.mp3SampleRateIndex = t.rateIndex;
    g_settings.mp3ChannelsIndex = t.channelsIndex;
    test::TempDir dir;
    const std::string path = (dir / "preset.mp3").string();
    ASSERT_TRUE(EncodeThroughLibrary(BuildMp3ConfigRecord(g_settings, kDiscAudioCd), pcm, path));
    const test::Mp3Scan scan = test::ScanMp3(test::ReadFileBytes(path));
    EXPECT_EQ(scan.trailingBytes, 0u);
    ASSERT_GT(scan.frames.size(), 10u);
    std::set<int> bitrates;
    size_t audioFrames = 0;
    for (const test::Mp3Frame& f : scan.frames) {
      EXPECT_EQ(f.version, 1);
      EXPECT_EQ(f.rate, t.rate);
      EXPECT_EQ(f.mode, t.mode);
      if (!f.info) {
        bitrates.insert(f.kbps);
        ++audioFrames;
      }
    }
    // The whole second, plus the encoder's delay and padding.
    EXPECT_GE(audioFrames * 1152, t.frames);
    EXPECT_LE(audioFrames * 1152, t.frames + 3 * 1152);
    if (c.expectBitrateKbps != 0) {
      EXPECT_EQ(bitrates, std::set<int>{c.expectBitrateKbps}) << "rate " << t.rate;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    QualityList, Mp3PresetTable,
    ::testing::Values(PresetCase{0, false, 96}, PresetCase{1, false, 96}, PresetCase{2, false, 96},
                      PresetCase{3, false, 96}, PresetCase{4, false, 0}, PresetCase{5, false, 96},
                      PresetCase{5, true, 0}, PresetCase{6, false, 0}, PresetCase{7, false, 0},
                      PresetCase{8, false, 0}, PresetCase{9, false, 0}, PresetCase{10, false, 320},
                      PresetCase{11, false, 0}, PresetCase{12, true, 96}, PresetCase{13, false, 32},
                      PresetCase{14, false, 32}, PresetCase{15, false, 40}, PresetCase{16, false, 112},
                      PresetCase{17, false, 56}, PresetCase{18, false, 112}, PresetCase{19, false, 128},
                      PresetCase{20, false, 160}, PresetCase{21, false, 192}, PresetCase{22, false, 256}),
    [](const auto& info) {
      return "Index" + std::to_string(info.param.qualityIndex) + (info.param.vbr ? "Vbr" : "");
    });

// With VBR on, the bit rate of the MP3 page is the least a frame gets:
// every frame that carries sound has at least 128 kbit/s (the sound alone
// would give far less at VBR quality 9). Frames of digital silence are the
// library's exception: it writes them at its smallest size whatever the
// minimum is. A minimum above the maximum is taken down to the maximum.
TEST(Mp3Library, VbrFramesKeepTheChosenMinimum) {
  ResetSharedState();
  ASSERT_TRUE(LoadMp3Encoder());
  test::TempDir dir;
  // 1 s of a quiet tone, 1 s of digital silence, 1 s of the tone again.
  constexpr size_t kSecond = 44100;
  std::vector<uint8_t> pcm = test::StereoSine(44100, kSecond, {440, 0.05}, {440, 0.05});
  pcm.resize(pcm.size() + kSecond * 4, 0);
  const std::vector<uint8_t> tone = test::StereoSine(44100, kSecond, {440, 0.05}, {440, 0.05});
  pcm.insert(pcm.end(), tone.begin(), tone.end());

  struct Case {
    uint8_t bitrateIndex, maxIndex;
    int floorKbps;  // least bit rate of a frame with sound
  };
  const Case cases[] = {
      {0, 13, 32},     // 32 kbps minimum: the tone alone decides
      {8, 13, 128},    // 128
      {11, 13, 224},   // 224
      {13, 8, 128},    // 320 above a maximum of 128: 128 it is
  };
  int quietTone = 0;
  for (const Case& c : cases) {
    g_settings.mp3VbrEnabled = true;
    g_settings.mp3VbrQuality = 9;
    g_settings.mp3BitrateIndex = c.bitrateIndex;
    g_settings.mp3VbrMaxBitrateIndex = c.maxIndex;
    const std::string path = (dir / "vbr.mp3").string();
    ASSERT_TRUE(EncodeThroughLibrary(BuildMp3ConfigRecord(g_settings, kDiscAudioCd), pcm, path));
    const test::Mp3Scan scan = test::ScanMp3(test::ReadFileBytes(path));
    ASSERT_GT(scan.frames.size(), 100u);
    EXPECT_EQ(scan.trailingBytes, 0u);
    // Frame n (after the info frame) holds samples from n x 1152 - 1105 (the
    // encoder's delay); it is silent when those samples and the half granule
    // the transform's window reaches on either side lie inside the silence.
    std::map<int, int> soundKbps, silentKbps;
    constexpr long kSilenceBegin = static_cast<long>(kSecond), kSilenceEnd = 2 * static_cast<long>(kSecond);
    for (size_t i = 1; i < scan.frames.size(); ++i) {
      const long first = static_cast<long>(i - 1) * 1152 - 1105;
      const bool silent = first - 576 >= kSilenceBegin && first + 1152 + 576 <= kSilenceEnd;
      ++(silent ? silentKbps : soundKbps)[scan.frames[i].kbps];
      if (!silent) {
        EXPECT_GE(scan.frames[i].kbps, c.floorKbps) << "frame " << i << ", minimum index " << int(c.bitrateIndex);
      }
      EXPECT_LE(scan.frames[i].kbps, c.maxIndex == 8 ? 128 : 320) << "frame " << i;
    }
    if (c.bitrateIndex == 0) quietTone = soundKbps.begin()->first;
    std::string histogram;
    for (const auto& [kbps, n] : silentKbps) histogram += " " + std::to_string(n) + "x" + std::to_string(kbps);
    RecordProperty("silent frames at minimum index " + std::to_string(c.bitrateIndex), histogram);
    std::string h2;
    for (const auto& [kbps, n] : soundKbps) h2 += " " + std::to_string(n) + "x" + std::to_string(kbps);
    RecordProperty("sound frames at minimum index " + std::to_string(c.bitrateIndex), h2);
  }
  // The tone is quiet enough that without a minimum it is coded below 128.
  EXPECT_LT(quietTone, 128);
  UnloadMp3Encoder();
}

TEST(Mp3Library, InfoFrameGoesOverTheReservedFrame) {
  ResetSharedState();
  ASSERT_TRUE(LoadMp3Encoder());
  test::TempDir dir;
  const auto pcm = test::StereoSine(44100, 22050, {440, 0.5}, {440, 0.5});
  for (const bool vbr : {false, true}) {
    g_settings.mp3VbrEnabled = vbr;
    const std::string path = (dir / "info.mp3").string();
    ASSERT_TRUE(EncodeThroughLibrary(BuildMp3ConfigRecord(g_settings, kDiscAudioCd), pcm, path));
    const auto bytes = test::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 200u);
    const std::string head(bytes.begin(), bytes.begin() + 200);
    EXPECT_NE(head.find(vbr ? "Xing" : "Info"), std::string::npos);
  }
  UnloadMp3Encoder();
}

TEST(Mp3Library, HeaderLeavesAFileWithoutTheReservedFrameAlone) {
  ResetSharedState();
  ASSERT_TRUE(LoadMp3Encoder());
  test::TempDir dir;
  const auto pcm = test::StereoSine(44100, 4410, {440, 0.5}, {440, 0.5});
  const std::string path = (dir / "a.mp3").string();
  ASSERT_TRUE(EncodeThroughLibrary(BuildMp3ConfigRecord(g_settings, kDiscAudioCd), pcm, path));
  // A second stream with an info frame, but the file is something else now.
  Mp3ConfigRecord r = BuildMp3ConfigRecord(g_settings, kDiscAudioCd);
  uint32_t spc = 0, obs = 0;
  Mp3Stream* stream = nullptr;
  ASSERT_EQ(beInitStream(r, &spc, &obs, &stream), kMp3LibOk);
  std::vector<int16_t> in(pcm.size() / 2);
  std::memcpy(in.data(), pcm.data(), pcm.size());
  std::vector<uint8_t> out(static_cast<size_t>(obs) * 128);
  uint32_t n = 0;
  ASSERT_EQ(beEncodeChunk(stream, static_cast<uint32_t>(in.size()), in.data(), out.data(), &n), kMp3LibOk);
  ASSERT_EQ(beDeinitStream(stream, out.data(), &n), kMp3LibOk);
  beCloseStream(stream);
  const std::vector<uint8_t> text(3000, 'x');
  test::WriteFileBytes(path, text);
  EXPECT_NE(beWriteVBRHeader(path.c_str()), kMp3LibOk);
  EXPECT_EQ(test::ReadFileBytes(path), text);
  // Nothing pending any more: a second call has nothing to write.
  EXPECT_EQ(beWriteVBRHeader(path.c_str()), kMp3LibNoHeader);
  UnloadMp3Encoder();
}

}  // namespace
}  // namespace tavik
