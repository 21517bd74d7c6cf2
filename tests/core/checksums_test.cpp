// SPDX-License-Identifier: GPL-3.0-or-later
// Track checksums and disc identifiers: published worked examples, an
// outside CRC (zlib), and a small second implementation of the AccurateRip
// sums written in another form (128-bit totals split into words at the end,
// the left-out sectors cut away by slicing instead of by position tests).
#include "core/checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tavik {
namespace {

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& samples) {
  std::vector<uint8_t> out(samples.size() * 4);
  std::memcpy(out.data(), samples.data(), out.size());  // little-endian host, as the CD's PCM
  return out;
}

std::vector<uint32_t> RandomSamples(size_t count, uint32_t seed, int zeroEvery = 0) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> s(count);
  for (size_t i = 0; i < count; ++i) {
    s[i] = rng();
    if (zeroEvery != 0 && i % static_cast<size_t>(zeroEvery) == 0) s[i] &= 0xFFFF0000u;
    if (zeroEvery != 0 && i % static_cast<size_t>(zeroEvery) == 1) s[i] = 0;
  }
  return s;
}

__extension__ typedef unsigned __int128 Wide;

struct ReferenceSums {
  uint32_t v1;
  uint32_t v2;
};

// v1 = (sum of k * s_k) mod 2^32 and v2 = (sum of k * s_k + sum of
// floor(k * s_k / 2^32)) mod 2^32 over the counted samples, with k the
// sample's position in the whole track (from 1).
ReferenceSums Reference(const std::vector<uint32_t>& samples, bool first, bool last) {
  size_t begin = first ? 5 * 588 - 1 : 0;
  size_t end = samples.size();
  end = last ? (end >= 5 * 588 ? end - 5 * 588 : 0) : end;
  Wide total = 0;
  Wide highs = 0;
  for (size_t i = begin; i < end; ++i) {
    const Wide product = static_cast<Wide>(i + 1) * samples[i];
    total += product;
    highs += product >> 32;
  }
  return {static_cast<uint32_t>(total), static_cast<uint32_t>(total + highs)};
}

TEST(Crc32, PublishedCheckValueAndZlibAgree) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  const auto bytes = Bytes(RandomSamples(10007, 7));
  const uint32_t zlibCrc = static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
  EXPECT_EQ(Crc32(0, bytes.data(), bytes.size()), zlibCrc);
  // Continued over two pieces.
  const uint32_t half = Crc32(0, bytes.data(), 12345);
  EXPECT_EQ(Crc32(half, bytes.data() + 12345, bytes.size() - 12345), zlibCrc);
}

TEST(TrackChecksums, HandWorkedSmallTrack) {
  // Three samples at positions 1, 2, 3 of a middle track.
  const std::vector<uint32_t> s = {0x00020001u, 0xFFFF8000u, 0x00000000u};
  TrackChecksums sums(3, {});
  const auto bytes = Bytes(s);
  sums.Add(bytes.data(), bytes.size());
  EXPECT_EQ(sums.accurateRipV1(), 0x00020001u + 2 * 0xFFFF8000u);
  // 2 * 0xFFFF8000 = 0x1_FFFF_0000: low word 0xFFFF0000, high word 1.
  EXPECT_EQ(sums.accurateRipV2(), 0x00020001u + 0xFFFF0000u + 1u);
  EXPECT_EQ(sums.samples(), 3u);
  EXPECT_EQ(sums.peak(), 32768);  // -32768 on the left of the second sample
  EXPECT_EQ(sums.copyCrc(), static_cast<uint32_t>(::crc32(0, bytes.data(), 12)));
  // Without zero samples: 01 00, 02 00, 00 80, FF FF.
  const uint8_t nonZero[] = {0x01, 0x00, 0x02, 0x00, 0x00, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(sums.copyCrcNonZero(), static_cast<uint32_t>(::crc32(0, nonZero, sizeof nonZero)));
}

TEST(TrackChecksums, FirstAndLastTrackBoundariesAreExact) {
  struct Case {
    const char* what;
    size_t length;
    size_t position;  // 1-based position of the only non-zero sample
    bool first, last;
    bool counted;
  };
  const Case cases[] = {
      {"first track, last left-out position", 6000, 2939, true, false, false},
      {"first track, first counted position", 6000, 2940, true, false, true},
      {"last track, last counted position", 6000, 6000 - 2940, false, true, true},
      {"last track, first left-out position", 6000, 6000 - 2939, false, true, false},
      {"middle track, first sample", 6000, 1, false, false, true},
      {"middle track, last sample", 6000, 6000, false, false, true},
      {"only track shorter than both margins", 4000, 3000, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> s(c.length, 0);
    s[c.position - 1] = 3;
    TrackChecksums sums(c.length, {c.first, c.last});
    const auto bytes = Bytes(s);
    sums.Add(bytes.data(), bytes.size());
    EXPECT_EQ(sums.accurateRipV1(), c.counted ? static_cast<uint32_t>(3 * c.position) : 0u);
    EXPECT_EQ(sums.accurateRipV2(), sums.accurateRipV1());
  }
}

TEST(TrackChecksums, AgreeWithTheSecondFormInEveryPlaceAndPieceSize) {
  // Lengths: under one sector, odd sector counts, and long enough for the
  // 32-bit product to overflow many times (values near 2^32, positions > 2^16).
  const size_t lengths[] = {1, 587, 588 * 5, 588 * 5 + 1, 588 * 11, 588 * 150 + 3};
  const size_t pieces[] = {1, 3, 4, 2352, 2352 * 26 + 2, 1u << 30};
  for (size_t length : lengths) {
    const auto samples = RandomSamples(length, static_cast<uint32_t>(length), 5);
    const auto bytes = Bytes(samples);
    for (int place = 0; place < 4; ++place) {
      const bool first = (place & 1) != 0;
      const bool last = (place & 2) != 0;
      const ReferenceSums want = Reference(samples, first, last);
      for (size_t piece : pieces) {
        SCOPED_TRACE(testing::Message() << "length " << length << " first " << first << " last " << last
                                        << " piece " << piece);
        TrackChecksums sums(length, {first, last});
        for (size_t at = 0; at < bytes.size(); at += piece) sums.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(sums.accurateRipV1(), want.v1);
        EXPECT_EQ(sums.accurateRipV2(), want.v2);
        EXPECT_EQ(sums.copyCrc(), static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
        EXPECT_EQ(sums.samples(), length);
      }
    }
  }
}

TEST(TrackChecksums, NonZeroCrcSkipsEachZeroChannelValue) {
  const auto samples = RandomSamples(3000, 11, 3);
  std::vector<uint8_t> kept;
  for (uint32_t s : samples) {
    for (int half = 0; half < 2; ++half) {
      const uint16_t v = static_cast<uint16_t>(s >> (16 * half));
      if (v == 0) continue;
      kept.push_back(static_cast<uint8_t>(v));
      kept.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  ASSERT_LT(kept.size(), samples.size() * 4);  // the fixture has zero values
  TrackChecksums sums(samples.size(), {});
  const auto bytes = Bytes(samples);
  sums.Add(bytes.data(), bytes.size());
  EXPECT_EQ(sums.copyCrcNonZero(), static_cast<uint32_t>(::crc32(0, kept.data(), static_cast<uInt>(kept.size()))));
  EXPECT_NE(sums.copyCrcNonZero(), sums.copyCrc());
  // Digital silence: both CRCs are well defined, the AccurateRip sums are 0.
  TrackChecksums silence(588, {});
  const std::vector<uint8_t> zeros(2352, 0);
  silence.Add(zeros.data(), zeros.size());
  EXPECT_EQ(silence.copyCrcNonZero(), 0u);
  EXPECT_EQ(silence.accurateRipV1(), 0u);
  EXPECT_EQ(silence.peak(), 0);
  EXPECT_EQ(silence.copyCrc(), static_cast<uint32_t>(::crc32(0, zeros.data(), 2352)));
}

std::vector<TocTrack> AudioTracks(const std::vector<uint32_t>& startsFrom150) {
  std::vector<TocTrack> t;
  for (uint32_t s : startsFrom150) t.push_back({static_cast<int>(t.size()) + 1, s - 150, true});
  return t;
}

// Published examples: an enhanced CD (10 audio tracks, then a data track in
// a second session) and a mixed-mode CD (data track first, 28 audio tracks),
// with the identifiers the database's own ripper gives them. Sector numbers
// of the published tables count from 150 (00:02:00).
TEST(DiscIds, PublishedExamples) {
  const std::vector<uint32_t> enhanced = {150,    12767,  40487,  63225,  93410,
                                          118115, 151865, 184340, 215260, 247455};
  {
    SCOPED_TRACE("enhanced CD with its data track and true lead-out");
    auto tracks = AudioTracks(enhanced);
    tracks.push_back({11, 281585, false});
    const DiscIds ids = ComputeDiscIds(tracks, 333651);
    EXPECT_EQ(AccurateRipEntryName(ids), "dBAR-010-00164419-00b9f6e2-9e11600b.bin");
  }
  {
    SCOPED_TRACE("the audio session alone (what a reader unaware of the data track sees)");
    const DiscIds ids = ComputeDiscIds(AudioTracks(enhanced), 270335 - 150);
    EXPECT_EQ(AccurateRipEntryName(ids), "dBAR-010-00154c2f-00af4fd4-890e120a.bin");
  }
  {
    SCOPED_TRACE("mixed mode: data track first");
    const std::vector<uint32_t> mixed = {150,    66728,  76502,  85963,  93760,  104048, 116066, 124743,
                                         134206, 142916, 151852, 160720, 169425, 178731, 188459, 196711,
                                         206354, 214845, 223686, 225746, 226384, 232668, 239447, 239931,
                                         244989, 254264, 260066, 261222, 261674};
    auto tracks = AudioTracks(mixed);
    tracks[0].audio = false;
    const DiscIds ids = ComputeDiscIds(tracks, 261976 - 150);
    EXPECT_EQ(ids.audioTracks, 28);
    EXPECT_EQ(AccurateRipEntryName(ids), "dBAR-028-00517a54-05a845d2-af0da31d.bin");
  }
}

TEST(DiscIds, OneTrackAndNinetyNineTracks) {
  {
    // One track at 0 (weighted as 1), lead-out at 1000 sectors.
    const DiscIds ids = ComputeDiscIds({{1, 0, true}}, 1000);
    EXPECT_EQ(ids.accurateRipId1, 1000u);
    EXPECT_EQ(ids.accurateRipId2, 1u + 2000u);
    // (0 + 150) / 75 = 2 s -> digit sum 2; (1000 + 150) / 75 = 15 s -> 13 s played.
    EXPECT_EQ(ids.freedbId, 0x02000D01u);
  }
  {
    std::vector<TocTrack> tracks;
    uint32_t id1 = 0, id2 = 0, digits = 0;
    for (int n = 1; n <= 99; ++n) {
      const uint32_t start = static_cast<uint32_t>(n - 1) * 3000 + (n > 1 ? 7 : 0);
      tracks.push_back({n, start, true});
      id1 += start;
      id2 += std::max<uint32_t>(start, 1) * static_cast<uint32_t>(n);
      for (char c : std::to_string((start + 150) / 75)) digits += static_cast<uint32_t>(c - '0');
    }
    const uint32_t leadOut = 99 * 3000 + 11;
    const DiscIds ids = ComputeDiscIds(tracks, leadOut);
    EXPECT_EQ(ids.audioTracks, 99);
    EXPECT_EQ(ids.accurateRipId1, id1 + leadOut);
    EXPECT_EQ(ids.accurateRipId2, id2 + leadOut * 100);
    EXPECT_EQ(ids.freedbId, (digits % 255) << 24 | ((leadOut + 150) / 75 - 2) << 8 | 99u);
    EXPECT_EQ(AccurateRipEntryName(ids).substr(0, 9), "dBAR-099-");
  }
}

}  // namespace
}  // namespace tavik
