// SPDX-License-Identifier: GPL-3.0-or-later
// A FLAC stream encoded in chunks on several threads is the file one libFLAC
// encoder writes, byte for byte (frame numbers, CRCs, STREAMINFO's sizes,
// length and MD5 included), for streams shorter than a frame, of exactly one
// chunk, and of several chunks whose frame numbers need longer codes; with
// the encoders' check of every frame on or off.
#include "dvd/flac_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tavik {
namespace {

// A few tones with a little noise: frames that need real prediction, not
// only constant or verbatim subframes.
std::vector<int32_t> Signal(size_t frames, unsigned channels, unsigned bits) {
  std::vector<int32_t> out(frames * channels);
  const double full = static_cast<double>((1u << (bits - 1)) - 1);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / 48000.0;
      const double v = 0.4 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.2 * std::sin(2 * M_PI * 3331.0 * t) +
                       0.01 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
      out[i * channels + c] = static_cast<int32_t>(std::lround(v * full));
    }
  }
  return out;
}

// Writes `samples` with `write` in pieces of `piece` frames.
template <typename Writer>
std::vector<uint8_t> Encode(const std::filesystem::path& path, const FlacPcmFormat& format, unsigned level,
                            const std::vector<int32_t>& samples, size_t piece, Writer make, bool verify = true) {
  OutputFile file;
  EXPECT_TRUE(file.Create(path.string()));
  auto writer = make(file);
  writer->SetVerify(verify);
  const CommentList tags = {{"TITLE", "Chapter 03"}, {"ARTIST", "Somebody"}};
  EXPECT_TRUE(writer->Open(format, level, tags)) << writer->error();
  const size_t frames = samples.size() / format.channels;
  for (size_t at = 0; at < frames; at += piece) {
    const size_t n = std::min(piece, frames - at);
    EXPECT_TRUE(writer->WriteInt32(samples.data() + at * format.channels, n)) << writer->error();
  }
  EXPECT_TRUE(writer->Finish()) << writer->error();
  writer.reset();
  EXPECT_TRUE(file.Commit());
  return test::ReadFileBytes(path);
}

TEST(ChunkedFlac, SameFileAsOneEncoder) {
  struct Case {
    unsigned channels, bits, rate, level, threads;
    size_t frames, piece;
    bool verify = true;  // the chunks' encoders (the single one always checks)
  };
  const size_t chunk = ChunkedFlacWriter::ChunkFrames(4096);
  const size_t smallChunk = ChunkedFlacWriter::ChunkFrames(1152);  // levels 0..2
  const Case cases[] = {
      {2, 16, 48000, 5, 2, 0, 4096},
      {2, 16, 48000, 5, 2, 1, 4096},
      {2, 24, 48000, 5, 2, 4095, 1000},
      {2, 24, 48000, 5, 2, chunk, 7777},
      {2, 24, 48000, 5, 3, chunk + 1, 65536},
      // 200 frames and more: the numbers past 127 take two bytes.
      {2, 24, 48000, 5, 2, 3 * chunk + 12345, 100000},
      {6, 24, 96000, 5, 2, chunk + 5000, 30000},
      {1, 20, 48000, 8, 4, 2 * chunk + 3, 40000},
      {2, 16, 44100, 1, 2, 3 * smallChunk + 99, 50000},
      {2, 24, 48000, 5, 2, 2 * chunk + 777, 65536, false},
      {6, 16, 48000, 8, 3, chunk + 1, 10000, false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.bits << " bit level " << c.level << " frames "
                                    << c.frames << " threads " << c.threads << " verify " << c.verify);
    FlacPcmFormat format;
    format.channels = c.channels;
    format.bits = c.bits;
    format.rate = c.rate;
    const std::vector<int32_t> samples = Signal(c.frames, c.channels, c.bits);
    const auto single = Encode(dir / "single.flac", format, c.level, samples, c.piece,
                               [](OutputFile& f) { return std::make_unique<FlacWriter>(f); });
    const auto chunked = Encode(
        dir / "chunked.flac", format, c.level, samples, c.piece,
        [&](OutputFile& f) { return std::make_unique<ChunkedFlacWriter>(f, c.threads); }, c.verify);
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(chunked.size(), single.size());
    const auto differ = std::mismatch(chunked.begin(), chunked.end(), single.begin(), single.end());
    EXPECT_TRUE(chunked == single) << "first difference at byte " << (differ.first - chunked.begin());
  }
}

TEST(ChunkedFlac, PackedSamplesGiveTheSameFileAsTheirValues) {
  // 16 and 24 bits as they are, 20 bits top-aligned in 3 bytes (the low 4
  // bits empty): the sum is then taken over the converted samples.
  struct Case {
    unsigned bits, width, shift;
  };
  const Case cases[] = {{16, 2, 0}, {24, 3, 0}, {20, 3, 4}};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    FlacPcmFormat format;
    format.bits = c.bits;
    const size_t frames = ChunkedFlacWriter::ChunkFrames(4096) + 999;
    const std::vector<int32_t> samples = Signal(frames, 2, c.bits);
    std::vector<uint8_t> packed;
    for (int32_t v : samples) {
      const auto u = static_cast<uint32_t>(v) << c.shift;
      for (unsigned b = 0; b < c.width; ++b) packed.push_back(static_cast<uint8_t>(u >> (8 * b)));
    }
    const auto single = Encode(dir / "single.flac", format, 5, samples, 50000,
                               [](OutputFile& f) { return std::make_unique<FlacWriter>(f); });
    OutputFile file;
    ASSERT_TRUE(file.Create((dir / "packed.flac").string()));
    {
      ChunkedFlacWriter writer(file, 2);
      ASSERT_TRUE(writer.Open(format, 5, {{"TITLE", "Chapter 03"}, {"ARTIST", "Somebody"}}));
      const size_t step = 33333;
      for (size_t at = 0; at < frames; at += step) {
        const size_t n = std::min(step, frames - at);
        ASSERT_TRUE(writer.WritePacked(packed.data() + at * 2 * c.width, n, c.width, c.shift));
      }
      ASSERT_TRUE(writer.Finish()) << writer.error();
    }
    ASSERT_TRUE(file.Commit());
    EXPECT_TRUE(test::ReadFileBytes(dir / "packed.flac") == single);
  }
}

TEST(ChunkedFlac, RenumberingMakesBothCrcsAgain) {
  // A frame of one chunk's stream, renumbered, read back by the flac tool
  // inside a whole file: the test above compares bytes; this one lets an
  // outside decoder check every frame's CRCs and the MD5.
  if (!test::HaveTool("flac")) TAVIK_SKIP_OR_FAIL("flac missing");
  test::TempDir dir;
  FlacPcmFormat format;
  format.bits = 24;
  const std::vector<int32_t> samples = Signal(5 * ChunkedFlacWriter::ChunkFrames(4096) + 77, 2, 24);
  Encode(dir / "t.flac", format, 5, samples, 123456,
         [](OutputFile& f) { return std::make_unique<ChunkedFlacWriter>(f, 2); });
  const auto r = test::RunCommand({"flac", "-t", "-w", (dir / "t.flac").string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST(ChunkedFlac, RefusesBytesThatAreNotAFixedBlocksizeFrame) {
  std::vector<uint8_t> out;
  const uint8_t variable[16] = {0xFF, 0xF9, 0xC9, 0x18, 0x00, 0xC2};
  EXPECT_FALSE(RenumberFlacFrame(variable, sizeof variable, 5, out));
  const uint8_t badNumber[16] = {0xFF, 0xF8, 0xC9, 0x18, 0xFF};
  EXPECT_FALSE(RenumberFlacFrame(badNumber, sizeof badNumber, 5, out));
  const uint8_t tooShort[6] = {0xFF, 0xF8, 0xC9, 0x18, 0x00, 0x00};
  EXPECT_FALSE(RenumberFlacFrame(tooShort, sizeof tooShort, 5, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tavik
