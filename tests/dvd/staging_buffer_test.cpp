// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "dvd/dvd_test_support.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"

namespace tavik {
namespace {

TEST(StreamChoice, IndexGivesSubstream) {
  // The cases trace two runs: indexes 1 to 16 give 0x80 to 0x8F (index + 0x7F), and 17 to 24 give
  // 0xA0 to 0xA7 (index + 0x8F). Index 0, 25 and 255 give 0x80.
  const std::pair<unsigned, int32_t> cases[] = {
      {0, 0x80},  {1, 0x80},  {2, 0x81},  {9, 0x88},   {16, 0x8F},
      {17, 0xA0}, {24, 0xA7}, {25, 0x80}, {255, 0x80}};
  for (const auto& [index, id] : cases) EXPECT_EQ(SubstreamIdForIndex(index), id) << index;
}

class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own freshly created buffer. The call counter and the per-call size are
    // reset, while s_next is set only by the tests that use it.
    ASSERT_TRUE(buffer.Create());
    s_calls = 0;
    s_bytesPerCall = 1;
  }
  // Writes n (at most 16,384 + 1) bytes.
  void Hold(int32_t n) {
    // More than 16,385 held bytes would be refused, so callers stay within that.
    std::vector<uint8_t> bytes(static_cast<size_t>(n), 0x11);
    ASSERT_EQ(buffer.Write(bytes.data(), n), n);
  }
  // Moves both positions on by n bytes through writes and reads.
  void Advance(int32_t n) {
    // Each chunk is written and read straight back, so `fill` returns to 0 while both positions
    // move on. This is how a test places them near the end of the ring.
    std::vector<uint8_t> bytes(16384);
    while (n > 0) {
      const int32_t chunk = std::min(n, 16384);
      ASSERT_EQ(buffer.Write(bytes.data(), chunk), chunk);
      ASSERT_EQ(buffer.Read(bytes.data(), chunk), chunk);
      n -= chunk;
    }
  }
  // A source that pushes s_bytesPerCall counting bytes per call into g_stagingBuffer.
  static int32_t PushingSource(uint8_t*, int32_t* outLength) {
    *outLength = 0;
    // This source ignores the scratch area and writes through WriteStaged into g_stagingBuffer, so
    // tests point that global at the fixture's buffer. It returns 0 when the write is refused.
    ++s_calls;
    std::vector<uint8_t> b(static_cast<size_t>(s_bytesPerCall));
    std::iota(b.begin(), b.end(), static_cast<uint8_t>(s_next));
    s_next += s_bytesPerCall;
    return WriteStaged(b.data(), 1, s_bytesPerCall) == s_bytesPerCall ? s_bytesPerCall : 0;
  }
  // Reports success while adding nothing.
  static int32_t NothingSource(uint8_t*, int32_t* outLength) {
    *outLength = 0;
    ++s_calls;
    return 0;
  }
  // A negative result, standing for a failing source.
  static int32_t FailingSource(uint8_t*, int32_t* outLength) {
    *outLength = 0;
    ++s_calls;
    return -5;
  }
  // Leaves its bytes in the scratch area and reports them through outLength. Fill is expected to
  // copy them in.
  static int32_t ScratchSource(uint8_t* scratch, int32_t* outLength) {
    ++s_calls;
    for (int i = 0; i < 3; ++i) scratch[i] = static_cast<uint8_t>(0xA0 + i);
    *outLength = 3;
    return 3;
  }

  StagingBuffer buffer;
  // `static inline`, so the static source functions, passed as plain function pointers, can reach
  // them.
  static inline int s_calls = 0;
  static inline int32_t s_bytesPerCall = 1;
  static inline int32_t s_next = 0;
};

TEST_F(StagingTest, CreateStartsEmptyInPushModeWithoutSource) {
  EXPECT_EQ(buffer.fill, 0);
  EXPECT_EQ(buffer.mode, kStagingPush);
  EXPECT_EQ(buffer.source, nullptr);
  uint8_t b[4];
  // An empty push-mode buffer returns 0 without looking for a source.
  EXPECT_EQ(buffer.Read(b, 4), 0);
}

TEST_F(StagingTest, SetModeAndSetSource) {
  // Values 3 and 0 are answered 0 and leave the mode as it was. Only 1 switches to pull and is
  // answered 1.
  EXPECT_EQ(buffer.SetMode(3), 0);
  EXPECT_EQ(buffer.mode, kStagingPush);
  EXPECT_EQ(buffer.SetMode(1), 1);
  EXPECT_EQ(buffer.mode, kStagingPull);
  EXPECT_EQ(buffer.SetMode(0), 0);
  EXPECT_EQ(buffer.mode, kStagingPull);
  buffer.SetSource(NothingSource);
  EXPECT_EQ(buffer.source, &NothingSource);
  buffer.SetSource(nullptr);  // a null source changes nothing
  EXPECT_EQ(buffer.source, &NothingSource);
}

TEST_F(StagingTest, WriteRefusesWhenMoreThanHalfIsHeld) {
  Hold(16384);
  const uint8_t one = 7;
  EXPECT_EQ(buffer.Write(&one, 1), 1);  // 16,384 held: accepted
  EXPECT_EQ(buffer.fill, 16385);
  // The limit is on what is already held: 16,384 held still accepts a byte, 16,385 does not.
  EXPECT_EQ(buffer.Write(&one, 1), -2);  // 16,385 held: refused, nothing stored
  EXPECT_EQ(buffer.fill, 16385);
}

TEST_F(StagingTest, WriteThatWouldOverwriteUnreadBytesIsRefused) {
  Hold(16000);
  std::vector<uint8_t> big(17000, 1);
  // 16,000 held plus 17,000 would exceed the 32,768-byte ring. A negative length is refused too.
  EXPECT_EQ(buffer.Write(big.data(), 17000), -2);
  EXPECT_EQ(buffer.fill, 16000);
  EXPECT_EQ(buffer.Write(big.data(), -1), -2);
}

TEST_F(StagingTest, ReadAcrossTheEndKeepsOrder) {
  // 32,760 + 20 = 32,780, which wraps past 32,768 to position 12.
  Advance(32760);
  std::vector<uint8_t> data(20);
  std::iota(data.begin(), data.end(), 1);
  ASSERT_EQ(buffer.Write(data.data(), 20), 20);  // 8 bytes to the end, 12 from the start
  EXPECT_EQ(buffer.writePos, 12);
  std::vector<uint8_t> out(20);
  EXPECT_EQ(buffer.Read(out.data(), 20), 20);
  EXPECT_EQ(out, data);
  EXPECT_EQ(buffer.readPos, 12);
  EXPECT_EQ(buffer.fill, 0);
}

TEST_F(StagingTest, PullReadCallsTheSourceUntilEnoughIsHeld) {
  StagingBuffer* saved = g_stagingBuffer;
  g_stagingBuffer = &buffer;
  s_next = 10;
  buffer.SetSource(PushingSource);
  buffer.SetMode(kStagingPull);
  uint8_t out[4];
  // Each call of the source adds one byte starting at 10, so four calls are needed and the bytes
  // read are 10 to 13.
  EXPECT_EQ(buffer.Read(out, 4), 4);
  EXPECT_EQ(s_calls, 4);
  EXPECT_EQ(out[0], 10);
  EXPECT_EQ(out[3], 13);
  // In push mode a short read does not call the source.
  buffer.SetMode(kStagingPush);
  EXPECT_EQ(buffer.Read(out, 4), 0);
  EXPECT_EQ(s_calls, 4);
  g_stagingBuffer = saved;
}

TEST_F(StagingTest, ShortFillLosesTheBytesOfAnIncompleteItem) {
  StagingBuffer* saved = g_stagingBuffer;
  g_stagingBuffer = &buffer;
  const uint8_t two[2] = {1, 2};
  ASSERT_EQ(buffer.Write(two, 2), 2);
  buffer.SetSource(NothingSource);
  buffer.SetMode(kStagingPull);
  uint8_t out[4];
  // The pull read gets only the 2 held bytes: one pass that adds nothing ends the fill.
  EXPECT_EQ(buffer.Read(out, 4), 2);
  EXPECT_EQ(s_calls, 1);  // a pass that adds nothing ends the fill
  ASSERT_EQ(buffer.Write(two, 2), 2);
  g_stagingSourceUnset = 0;
  // g_stagingSourceUnset is cleared first, the state in which FirstStagedReadInstallsTheParser
  // leaves it. The one 4-byte item cannot be completed, so ReadStaged returns 0 items.
  EXPECT_EQ(ReadStaged(out, 4, 1), 0);
  EXPECT_EQ(buffer.fill, 0);  // the two bytes are gone
  g_stagingBuffer = saved;
}

TEST_F(StagingTest, FillStopsOnFailureAndTakesScratchBytes) {
  buffer.SetSource(FailingSource);
  // A failing source ends Fill after its first call, with nothing stored.
  buffer.Fill(100);
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(buffer.fill, 0);

  s_calls = 0;
  buffer.SetSource(ScratchSource);
  // Three bytes per call: 3, 6, then 9 reaches 7, so three calls and fill 9.
  buffer.Fill(7);
  EXPECT_EQ(s_calls, 3);
  EXPECT_EQ(buffer.fill, 9);
  uint8_t out[3];
  buffer.Read(out, 3);
  EXPECT_EQ(out[2], 0xA2);
}

TEST_F(StagingTest, FillEndsWhenTheBufferRefuses) {
  Hold(16384);
  Hold(1);
  // A buffer holding 16,385 bytes refuses the 100-byte push, the source returns 0, and Fill stops
  // after one call.
  s_bytesPerCall = 100;  // cannot be pushed: the buffer refuses, the source returns 0
  StagingBuffer* saved = g_stagingBuffer;
  g_stagingBuffer = &buffer;
  buffer.SetSource(PushingSource);
  buffer.Fill(32768);
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(buffer.fill, 16385);
  g_stagingBuffer = saved;
}

TEST_F(StagingTest, StagedItemCounts) {
  StagingBuffer* saved = g_stagingBuffer;
  g_stagingBuffer = &buffer;
  const uint8_t bytes[10] = {};
  // Counts are in items: 2 items of 4 bytes add 8 bytes, and a count of 0 adds nothing.
  EXPECT_EQ(WriteStaged(bytes, 4, 2), 2);
  EXPECT_EQ(WriteStaged(bytes, 1, 0), 0);
  EXPECT_EQ(buffer.fill, 8);
  uint8_t out[8];
  g_stagingSourceUnset = 0;
  EXPECT_EQ(ReadStaged(out, 4, 2), 2);
  g_stagingBuffer = nullptr;
  // Without a staging buffer, both staged calls return 0.
  EXPECT_EQ(ReadStaged(out, 4, 1), 0);
  EXPECT_EQ(WriteStaged(bytes, 4, 1), 0);
  g_stagingBuffer = saved;
}

TEST(StagingSource, FirstStagedReadInstallsTheParser) {
  test::PrepareClip();
  test::FeedSectorRing({});
  ASSERT_NE(g_stagingBuffer, nullptr);
  // PrepareClip leaves the buffer in push mode. The first staged read switches it to pull, makes
  // ParserStep its source and returns 0 because the ring is empty.
  EXPECT_EQ(g_stagingBuffer->mode, kStagingPush);
  uint8_t out[4];
  EXPECT_EQ(ReadStaged(out, 4, 1), 0);  // nothing in the ring
  EXPECT_EQ(g_stagingSourceUnset.load(), 0);
  EXPECT_EQ(g_stagingBuffer->mode, kStagingPull);
  EXPECT_EQ(g_stagingBuffer->source, &ParserStep);
  // There is no fixture here, so the buffer is released by hand.
  ReleaseStagingBuffer();
}

}  // namespace
}  // namespace tavik
