// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "core/state.h"
#include "core/ring_buffer.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;

std::vector<uint8_t> Bytes(uint32_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), first);
  return v;
}

// Both behaviours share every rule; the parameter is the locking mode.
class RingEdgeCases : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ring.AllocateBytes(16));
    ring.SetLockingMode(GetParam());
    ring.Reset();
  }
  // Moves the positions with the ring's own operations: writes `a` bytes
  // (0, 1, 2, ...) into the fresh ring and reads `b` of them back.
  void WriteRead(uint32_t a, uint32_t b) {
    auto src = Bytes(a, 0);
    ASSERT_TRUE(ring.Write(src.data(), a));
    std::vector<uint8_t> dst(b);
    ASSERT_EQ(ring.Read(dst.data(), b), static_cast<int32_t>(b));
  }
  // Runs op on a thread and checks it is still waiting after a while; then
  // clears the run flag and returns what op returned.
  template <typename Op>
  auto ExpectWaitsUntilStopped(Op op) {
    std::atomic<bool> done{false};
    decltype(op()) result{};
    std::thread t([&] {
      result = op();
      done = true;
    });
    std::this_thread::sleep_for(60ms);
    EXPECT_FALSE(done.load()) << "operation did not wait";
    running = 0;
    t.join();
    return result;
  }

  std::atomic<uint8_t> running{1};
  RingBuffer ring{&running};
};

TEST_P(RingEdgeCases, WriteIntoEmptyRingStoresAtOffsetZero) {
  auto src = Bytes(5, 10);
  EXPECT_EQ(ring.hasData, 0);
  ASSERT_TRUE(ring.Write(src.data(), 5));
  EXPECT_EQ(ring.writePos, 5u);
  EXPECT_EQ(ring.hasData, 1);
  EXPECT_EQ(std::memcmp(ring.storage, src.data(), 5), 0);
}

TEST_P(RingEdgeCases, WriteNeedingExactlyTheFreeBytesWaits) {
  auto src = Bytes(15, 0);
  ASSERT_TRUE(ring.Write(src.data(), 15));  // capacity - 1 used
  uint8_t one = 99;
  const bool stored = ExpectWaitsUntilStopped([&] { return ring.Write(&one, 1); });
  EXPECT_FALSE(stored);
  EXPECT_EQ(ring.writePos, 15u);
}

TEST_P(RingEdgeCases, WriteEndingAtCapacityWrapsPositionToZero) {
  WriteRead(10, 9);  // w = 10, r = 9
  auto src = Bytes(6, 50);
  ASSERT_TRUE(ring.Write(src.data(), 6));
  EXPECT_EQ(ring.writePos, 0u);
}

TEST_P(RingEdgeCases, WriteAcrossTheEndIsSplit) {
  WriteRead(10, 9);  // w = 10, r = 9; byte 9 still unread
  auto src = Bytes(8, 100);
  ASSERT_TRUE(ring.Write(src.data(), 8));
  EXPECT_EQ(ring.writePos, 2u);
  EXPECT_EQ(std::memcmp(ring.storage + 10, src.data(), 6), 0);
  EXPECT_EQ(std::memcmp(ring.storage, src.data() + 6, 2), 0);
  // The reader gets the left-over byte and the split block in order.
  ring.endOfStream = 1;
  uint8_t dst[9] = {};
  ASSERT_EQ(ring.Read(dst, 9), 9);
  EXPECT_EQ(dst[0], 9);
  EXPECT_EQ(std::memcmp(dst + 1, src.data(), 8), 0);
}

TEST_P(RingEdgeCases, ReadOfExactlyTheAvailableBytesWaits) {
  auto src = Bytes(8, 0);
  ASSERT_TRUE(ring.Write(src.data(), 8));
  std::vector<uint8_t> dst(8);
  // With the run flag cleared a waiting Read hands over what is there.
  const int32_t got = ExpectWaitsUntilStopped([&] { return ring.Read(dst.data(), 8); });
  EXPECT_EQ(got, 8);
  EXPECT_EQ(ring.drained, 1);
}

TEST_P(RingEdgeCases, ReadOfOneLessThanAvailableReturnsAndLeavesOne) {
  auto src = Bytes(8, 0);
  ASSERT_TRUE(ring.Write(src.data(), 8));
  std::vector<uint8_t> dst(7);
  EXPECT_EQ(ring.Read(dst.data(), 7), 7);
  EXPECT_EQ(ring.readPos, 7u);
  EXPECT_EQ(ring.drained, 0);
}

TEST_P(RingEdgeCases, EndOfStreamHandsOverWrappedRemainderOnce) {
  WriteRead(12, 11);  // w = 12, r = 11
  auto src = Bytes(6, 200);
  ASSERT_TRUE(ring.Write(src.data(), 6));  // wraps: w = 2
  ring.endOfStream = 1;
  std::vector<uint8_t> dst(10);
  ASSERT_EQ(ring.Read(dst.data(), 10), 7);
  EXPECT_EQ(dst[0], 11);
  EXPECT_EQ(std::memcmp(dst.data() + 1, src.data(), 6), 0);
  EXPECT_EQ(ring.drained, 1);
  EXPECT_EQ(ring.Read(dst.data(), 10), 0);
}

TEST_P(RingEdgeCases, EndOfStreamWithExactlyLenLeftReturnsAll) {
  auto src = Bytes(8, 0);
  ASSERT_TRUE(ring.Write(src.data(), 8));
  ring.endOfStream = 1;
  std::vector<uint8_t> dst(8);
  EXPECT_EQ(ring.Read(dst.data(), 8), 8);
  EXPECT_EQ(ring.drained, 1);
}

TEST_P(RingEdgeCases, EndWithoutDataReturnsZeroAndDrains) {
  ring.endOfStream = 1;
  uint8_t dst[4];
  EXPECT_EQ(ring.Read(dst, 4), 0);
  EXPECT_EQ(ring.drained, 1);
  EXPECT_EQ(ring.Read(dst, 4), 0);
}

TEST_P(RingEdgeCases, ReaderWaitingOnEmptyRingEndsWhenStopped) {
  uint8_t dst[4];
  EXPECT_EQ(ExpectWaitsUntilStopped([&] { return ring.Read(dst, 4); }), 0);
  EXPECT_EQ(ring.drained, 1);
}

TEST_P(RingEdgeCases, WriterGivesUpWhenReaderDeclaresItselfDone) {
  auto src = Bytes(15, 0);
  ASSERT_TRUE(ring.Write(src.data(), 15));
  std::atomic<bool> done{false};
  bool stored = true;
  std::thread t([&] {
    uint8_t b = 1;
    stored = ring.Write(&b, 1);
    done = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load());
  ring.readerDone = 1;
  t.join();
  EXPECT_FALSE(stored);
}

TEST_P(RingEdgeCases, ResetClearsPositionsAndFlagsButKeepsStorage) {
  WriteRead(10, 9);
  ring.endOfStream = 1;
  uint8_t* storage = ring.storage;
  ring.Reset();
  EXPECT_EQ(ring.readPos, 0u);
  EXPECT_EQ(ring.writePos, 0u);
  EXPECT_EQ(ring.endOfStream, 0);
  EXPECT_EQ(ring.hasData, 0);
  EXPECT_EQ(ring.drained, 0);
  EXPECT_EQ(ring.storage, storage);
  EXPECT_EQ(ring.capacity, 16u);
  EXPECT_EQ(ring.lockingMode, GetParam() ? 1 : 0);
}

TEST_P(RingEdgeCases, OversizedOperationsAreRefused) {
  std::vector<uint8_t> big(16);
  EXPECT_FALSE(ring.Write(big.data(), 16));
  EXPECT_EQ(ring.writePos, 0u);
  EXPECT_EQ(ring.Read(big.data(), 16), -1);
}

// Served passes: 100 writes and 100 reads that always find room and data.
// The lock-free mode never sleeps on them; the access-flag mode backs off
// every ninth pass of each side (the reader's count runs on across calls).
TEST_P(RingEdgeCases, ServedPassesSleepOnlyInTheAccessFlagMode) {
  RingBuffer big{&running};
  ASSERT_TRUE(big.AllocateBytes(4096));
  big.SetLockingMode(GetParam());
  big.Reset();
  auto src = Bytes(8, 0);
  std::vector<uint8_t> dst(8);
  ASSERT_TRUE(big.Write(src.data(), 8));
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(big.Write(src.data(), 8));
    ASSERT_EQ(big.Read(dst.data(), 8), 8);
  }
  if (GetParam()) {
    EXPECT_GE(big.sleeps.load(), 100u / 9);
  } else {
    EXPECT_EQ(big.sleeps.load(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RingEdgeCases, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Locking501" : "Free601c"; });

TEST(RingBufferAllocation, RingWithoutStorageTouchesNothing) {
  RingBuffer ring;
  uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_FALSE(ring.Write(b, 4));
  EXPECT_EQ(ring.Read(b, 4), 0);
  EXPECT_EQ(ring.drained, 1);
}

TEST(RingBufferAllocation, AllocateGivesMebibytesOnceAndRefusesBadSizes) {
  RingBuffer ring;
  EXPECT_FALSE(ring.AllocateBytes(1));
  EXPECT_EQ(ring.storage, nullptr);
  ASSERT_TRUE(ring.Allocate(8));
  EXPECT_EQ(ring.capacity, 8u * 1024 * 1024);
  EXPECT_FALSE(ring.Allocate(1));  // storage is never reallocated
  EXPECT_EQ(ring.capacity, 8u * 1024 * 1024);
}

TEST(RingBufferAllocation, GlobalRingsStopWithTheJob) {
  EXPECT_EQ(g_pcmRing.runFlag, &g_jobRunning);
  EXPECT_EQ(g_sectorRing.runFlag, &g_jobRunning);
}

// One writer and one reader move a long deterministic byte sequence through
// a small ring in random chunk sizes; every byte must arrive, in order.
class RingStress : public ::testing::TestWithParam<bool> {};

TEST_P(RingStress, EveryByteArrivesInOrder) {
  const bool locking = GetParam();
  const uint64_t total = locking ? (1u << 20) : (8u << 20);
  std::atomic<uint8_t> running{1};
  RingBuffer ring(&running);
  ASSERT_TRUE(ring.AllocateBytes(64 * 1024));
  ring.SetLockingMode(locking);
  ring.Reset();
  auto byteAt = [](uint64_t i) { return static_cast<uint8_t>((i * 131) ^ (i >> 9)); };

  std::thread writer([&] {
    std::mt19937 rng(1);
    std::vector<uint8_t> chunk(20000);
    uint64_t pos = 0;
    while (pos < total) {
      uint32_t n = std::uniform_int_distribution<uint32_t>(1, 20000)(rng);
      if (n > total - pos) n = static_cast<uint32_t>(total - pos);
      for (uint32_t k = 0; k < n; ++k) chunk[k] = byteAt(pos + k);
      ASSERT_TRUE(ring.Write(chunk.data(), n));
      pos += n;
    }
    ring.endOfStream = 1;
  });

  uint64_t received = 0;
  uint64_t mismatches = 0;
  std::mt19937 rng(2);
  std::vector<uint8_t> buf(30000);
  ASSERT_TRUE(ring.WaitForFirstData());
  while (true) {
    const uint32_t n = std::uniform_int_distribution<uint32_t>(1, 30000)(rng);
    const int32_t got = ring.Read(buf.data(), n);
    ASSERT_GE(got, 0);
    for (int32_t k = 0; k < got; ++k) mismatches += buf[k] != byteAt(received + k);
    received += static_cast<uint64_t>(got);
    if (ring.drained) break;
  }
  writer.join();
  EXPECT_EQ(received, total);
  EXPECT_EQ(mismatches, 0u);
}

TEST_P(RingStress, StopWhileBothSidesWaitEndsBothThreads) {
  std::atomic<uint8_t> running{1};
  RingBuffer ring(&running);
  ASSERT_TRUE(ring.AllocateBytes(4096));
  ring.SetLockingMode(GetParam());
  ring.Reset();
  // The writer fills the ring and waits for space; a second ring's reader
  // waits for data. Clearing the run flag must end both.
  RingBuffer empty(&running);
  ASSERT_TRUE(empty.AllocateBytes(4096));
  empty.SetLockingMode(GetParam());
  empty.Reset();
  std::thread writer([&] {
    std::vector<uint8_t> block(1000, 7);
    while (ring.Write(block.data(), 1000)) {
    }
  });
  std::thread reader([&] {
    uint8_t b[100];
    while (empty.Read(b, 100) > 0 || !empty.drained) {
    }
  });
  std::this_thread::sleep_for(50ms);
  running = 0;
  writer.join();
  reader.join();
  EXPECT_EQ(empty.drained, 1);
}

INSTANTIATE_TEST_SUITE_P(BothVersions, RingStress, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Locking501" : "Free601c"; });

}  // namespace
}  // namespace tavik
