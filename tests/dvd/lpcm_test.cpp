// SPDX-License-Identifier: GPL-3.0-or-later
// DVD LPCM: the packet header, the 16/20/24-bit sample layouts (against
// ffmpeg's encoder where it writes them), groups straddling packets, a
// generated disc decoded byte for byte against the samples it was authored
// from, and damaged packets costing only their own samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dvd/dvd_test_support.h"
#include "dvd/lpcm.h"
#include "dvd/substream_payloads.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using Bytes = std::vector<uint8_t>;

// A payload: sub-stream id, frame count, first access unit pointer, then
// bytes 4-6 and the samples.
Bytes Payload(uint8_t id, uint8_t frames, uint16_t pointer, uint8_t b4, uint8_t b5, const Bytes& samples) {
  Bytes p = {id, frames, static_cast<uint8_t>(pointer >> 8), static_cast<uint8_t>(pointer), b4, b5, 0x80};
  p.insert(p.end(), samples.begin(), samples.end());
  return p;
}

TEST(LpcmHeader, FieldsAndRefusals) {
  struct Case {
    const char* name;
    Bytes payload;
    bool ok;
    uint8_t bits;
    uint32_t rate;
    uint8_t channels;
  };
  const Case cases[] = {
      {"16-bit 48 kHz stereo", {0xA0, 7, 0, 4, 0x0C, 0x01, 0x80}, true, 16, 48000, 2},
      {"20-bit 96 kHz mono", {0xA3, 1, 0, 4, 0, 0x50, 0x80}, true, 20, 96000, 1},
      {"24-bit 48 kHz 8 ch", {0xA7, 1, 0, 4, 0, 0x87, 0x80}, true, 24, 48000, 8},
      {"quantization code 3", {0xA0, 1, 0, 4, 0, 0xC1, 0x80}, false, 0, 0, 0},
      {"rate code 2", {0xA0, 1, 0, 4, 0, 0x21, 0x80}, false, 0, 0, 0},
      {"rate code 3", {0xA0, 1, 0, 4, 0, 0x31, 0x80}, false, 0, 0, 0},
      {"AC-3 sub-stream", {0x80, 1, 0, 4, 0, 0x01, 0x80}, false, 0, 0, 0},
      {"sub-stream 0xA8", {0xA8, 1, 0, 4, 0, 0x01, 0x80}, false, 0, 0, 0},
      {"six bytes", {0xA0, 1, 0, 4, 0, 0x01}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LpcmHeader h;
    ASSERT_EQ(ParseLpcmHeader(c.payload.data(), c.payload.size(), &h), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(h.format.bits, c.bits);
    EXPECT_EQ(h.format.sampleRate, c.rate);
    EXPECT_EQ(h.format.channels, c.channels);
    EXPECT_EQ(h.substream, c.payload[0]);
    EXPECT_EQ(h.firstAccessUnit, 4);
  }
  LpcmHeader h;
  const Bytes flags = {0xA0, 2, 0x01, 0x23, 0xD5, 0x01, 0x42};
  ASSERT_TRUE(ParseLpcmHeader(flags.data(), flags.size(), &h));
  EXPECT_TRUE(h.emphasis);
  EXPECT_TRUE(h.mute);
  EXPECT_EQ(h.frameNumber, 0x15);
  EXPECT_EQ(h.frameCount, 2);
  EXPECT_EQ(h.firstAccessUnit, 0x123);
  EXPECT_EQ(h.dynamicRange, 0x42);
}

Bytes DecodeAll(const std::vector<Bytes>& payloads, LpcmDecoder* decoder = nullptr) {
  LpcmDecoder own;
  LpcmDecoder& d = decoder ? *decoder : own;
  Bytes out;
  for (const Bytes& p : payloads) d.Decode(p.data(), p.size(), &out);
  return out;
}

TEST(LpcmDecode, SampleLayouts) {
  struct Case {
    const char* name;
    uint8_t b5;
    Bytes in;
    Bytes out;  // little-endian, 2 or 3 bytes a sample
  };
  const Case cases[] = {
      {"16-bit stereo: byte swap", 0x01, {0x12, 0x34, 0x80, 0x01}, {0x34, 0x12, 0x01, 0x80}},
      // 24-bit stereo, four frames: two units of four samples.
      {"24-bit stereo",
       0x81,
       {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0xA1, 0xA2, 0xA3, 0xA4,
        0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0xFF, 0xF8, 0xA5, 0xA6, 0xA7, 0xA8},
       {0xA1, 0x01, 0x00, 0xA2, 0x02, 0x00, 0xA3, 0x03, 0x00, 0xA4, 0x04, 0x00,
        0xA5, 0x05, 0x00, 0xA6, 0x06, 0x00, 0xA7, 0x07, 0x00, 0xA8, 0xF8, 0xFF}},
      // 20-bit stereo: each unit's four top halves, then two nibble bytes.
      {"20-bit stereo",
       0x41,
       {0x10, 0x01, 0x20, 0x02, 0x30, 0x03, 0x40, 0x04, 0x12, 0x34,
        0x50, 0x05, 0x60, 0x06, 0x70, 0x07, 0x80, 0x08, 0x56, 0x78},
       {0x10, 0x01, 0x10, 0x20, 0x02, 0x20, 0x30, 0x03, 0x30, 0x40, 0x04, 0x40,
        0x50, 0x05, 0x50, 0x60, 0x06, 0x60, 0x70, 0x07, 0x70, 0x80, 0x08, 0x80}},
      // Mono: units of two samples.
      {"20-bit mono",
       0x40,
       {0x10, 0x01, 0x20, 0x02, 0x9A, 0x30, 0x03, 0x40, 0x04, 0xBC},
       {0x90, 0x01, 0x10, 0xA0, 0x02, 0x20, 0xB0, 0x03, 0x30, 0xC0, 0x04, 0x40}},
      {"24-bit mono",
       0x80,
       {0x10, 0x01, 0x20, 0x02, 0x9A, 0xBC, 0x30, 0x03, 0x40, 0x04, 0xDE, 0xF0},
       {0x9A, 0x01, 0x10, 0xBC, 0x02, 0x20, 0xDE, 0x03, 0x30, 0xF0, 0x04, 0x40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll({Payload(0xA0, 1, 4, 0, c.b5, c.in)}), c.out);
    // Every split into two packets gives the same samples.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      const Bytes a(c.in.begin(), c.in.begin() + static_cast<long>(cut));
      const Bytes b(c.in.begin() + static_cast<long>(cut), c.in.end());
      EXPECT_EQ(DecodeAll({Payload(0xA0, 1, 4, 0, c.b5, a), Payload(0xA0, 0, 0, 0, c.b5, b)}), c.out) << cut;
    }
  }
}

TEST(LpcmDecode, FirstAccessUnitAndFormatChanges) {
  // The first packet's frame starts two bytes into its data: those are left out.
  LpcmDecoder d;
  Bytes out;
  const Bytes first = Payload(0xA0, 1, 6, 0, 0x00, {0xEE, 0xEE, 0x12, 0x34});
  auto r = d.Decode(first.data(), first.size(), &out);
  EXPECT_TRUE(r.accepted);
  EXPECT_EQ(r.frames, 1u);
  EXPECT_EQ(r.droppedBytes, 2u);
  EXPECT_EQ(out, (Bytes{0x34, 0x12}));
  // A packet without a frame start after a resync gives nothing.
  d.Resync();
  const Bytes none = Payload(0xA0, 0, 0, 0, 0x00, {0x56, 0x78});
  r = d.Decode(none.data(), none.size(), &out);
  EXPECT_EQ(r.frames, 0u);
  EXPECT_EQ(out.size(), 2u);
  // A pointer past the packet's end gives nothing either.
  const Bytes far = Payload(0xA0, 1, 400, 0, 0x00, {0x56, 0x78});
  r = d.Decode(far.data(), far.size(), &out);
  EXPECT_EQ(r.frames, 0u);
  // Mono to stereo: reported, and the odd byte carried from mono is dropped.
  const Bytes odd = Payload(0xA0, 1, 4, 0, 0x00, {0x01, 0x02, 0x03});
  d.Decode(odd.data(), odd.size(), &out);
  const Bytes stereo = Payload(0xA0, 1, 4, 0, 0x01, {0x11, 0x22, 0x33, 0x44});
  r = d.Decode(stereo.data(), stereo.size(), &out);
  EXPECT_TRUE(r.formatChanged);
  EXPECT_EQ(r.droppedBytes, 1u);
  EXPECT_EQ(d.format().channels, 2);
  EXPECT_EQ(out, (Bytes{0x34, 0x12, 0x02, 0x01, 0x22, 0x11, 0x44, 0x33}));
}

// ffmpeg's LPCM encoder writes the 24-bit layouts for mono, stereo, 5.1 and
// 7.1: its packets (a three-byte header, then samples) get our seven-byte
// header and must decode to the samples it was given.
TEST(LpcmDecode, AgreesWithFfmpegsEncoderAt24Bits) {
  if (!test::HaveTool("ffmpeg")) TAVIK_SKIP_OR_FAIL("ffmpeg missing");
  const test::TempDir dir;
  struct Layout {
    const char* name;
    int channels;
  };
  for (const Layout& l : {Layout{"mono", 1}, Layout{"stereo", 2}, Layout{"5.1(side)", 6}, Layout{"7.1", 8}}) {
    SCOPED_TRACE(l.name);
    // Distinct values: sample n of channel c is (n * 16 + c + 1) * 4099 (24-bit).
    std::string exprs;
    for (int c = 0; c < l.channels; ++c) {
      exprs += (c ? "|" : "") + std::string("(n*16+") + std::to_string(c + 1) + ")*4099*256/2147483648";
    }
    const std::string source = "aevalsrc=exprs=" + exprs + ":c=" + l.name + ":s=48000:d=0.01";
    const std::string coded = (dir.path() / "coded.raw").string();
    const std::string plain = (dir.path() / "plain.raw").string();
    auto r = test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-map",
                               "0:a", "-c:a", "pcm_dvd", "-sample_fmt", "s32", "-frame_size", "480", "-f", "data",
                               coded});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-f", "s24le",
                          "-c:a", "pcm_s24le", plain});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const Bytes ffmpegPacket = test::ReadFileBytes(coded);
    const Bytes expected = test::ReadFileBytes(plain);
    ASSERT_EQ(expected.size(), 480u * 3 * static_cast<size_t>(l.channels));
    ASSERT_GE(ffmpegPacket.size(), 3 + expected.size());
    Bytes payload = {0xA0, 6, 0, 4};
    payload.insert(payload.end(), ffmpegPacket.begin(), ffmpegPacket.begin() + 3 + static_cast<long>(expected.size()));
    LpcmHeader h;
    ASSERT_TRUE(ParseLpcmHeader(payload.data(), payload.size(), &h));
    EXPECT_EQ(h.format.bits, 24);
    EXPECT_EQ(h.format.channels, l.channels);
    EXPECT_EQ(DecodeAll({payload}), expected);
  }
}

TEST(LpcmDecode, GeneratedDiscIsLossless) {
  std::string error;
  const std::string root =
      test::DvdFixture({"-d", "3", "-c", "1", "-a", "stereo:codec=lpcm:amp=0.9", "-a", "mono:codec=lpcm:tones=440"},
                       &error);
  if (root.empty()) TAVIK_SKIP_OR_FAIL(error);
  const Bytes vob = test::ReadTitleSetVobs(root, 1);
  struct Stream {
    uint8_t id;
    const char* raw;
    uint8_t channels;
  };
  for (const Stream& s : {Stream{0xA0, "title1_stream0.raw", 2}, Stream{0xA1, "title1_stream1.raw", 1}}) {
    SCOPED_TRACE(s.raw);
    const Bytes authored = test::ReadFileBytes(std::filesystem::path(root) / "pcm" / s.raw);
    ASSERT_EQ(authored.size(), 3u * 48000 * 2 * s.channels);
    const auto payloads = test::SubstreamPayloads(vob, s.id);
    ASSERT_GT(payloads.size(), 10u);
    LpcmDecoder d;
    const Bytes decoded = DecodeAll(payloads, &d);
    EXPECT_EQ(d.format(), (LpcmFormat{16, 48000, s.channels}));
    ASSERT_EQ(decoded.size(), authored.size());
    EXPECT_TRUE(decoded == authored);

    // A damaged header (quantization code 3), a payload cut inside its
    // header, and a payload of another sub-stream in the middle: each loses
    // only its own packet's samples.
    std::vector<Bytes> damaged = payloads;
    const size_t k = payloads.size() / 3, m = payloads.size() / 2, n = 2 * payloads.size() / 3;
    damaged[k][5] |= 0xC0;
    damaged[m].resize(5);
    damaged[n][0] = 0x80;
    Bytes expected;
    for (size_t p = 0; p < payloads.size(); ++p) {
      if (p == k || p == m || p == n) continue;
      expected.insert(expected.end(), payloads[p].begin() + 7, payloads[p].end());
    }
    for (size_t b = 0; b + 1 < expected.size(); b += 2) std::swap(expected[b], expected[b + 1]);
    EXPECT_TRUE(DecodeAll(damaged) == expected);
  }
}

}  // namespace
}  // namespace tavik
