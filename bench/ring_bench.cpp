// SPDX-License-Identifier: GPL-3.0-or-later
// Ring throughput: one writer thread and one reader thread move 64 MiB
// through an 8 MiB ring in fixed-size writes (the DVD sector size and the CD
// job's 26-frame block), in both behaviours, against plain memcpy of the same
// bytes (the limit).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/ring_buffer.h"

namespace {

constexpr size_t kTotal = 64u << 20;

void BM_Ring(benchmark::State& state) {
  const uint32_t chunk = static_cast<uint32_t>(state.range(0));
  const bool locking = state.range(1) != 0;
  std::atomic<uint8_t> running{1};
  tavik::RingBuffer ring(&running);
  ring.Allocate(8);
  ring.SetLockingMode(locking);
  std::vector<uint8_t> src(chunk, 1);
  std::vector<uint8_t> dst(chunk);
  for (auto _ : state) {
    ring.Reset();
    std::thread writer([&] {
      for (size_t moved = 0; moved + chunk <= kTotal; moved += chunk) ring.Write(src.data(), chunk);
      ring.endOfStream = 1;
    });
    size_t got = 0;
    while (!ring.drained) {
      const int32_t n = ring.Read(dst.data(), chunk);
      if (n > 0) got += static_cast<size_t>(n);
    }
    writer.join();
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal / chunk * chunk));
}

void BM_Memcpy(benchmark::State& state) {
  const size_t chunk = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> ringStorage(8u << 20);
  std::vector<uint8_t> src(chunk, 1);
  std::vector<uint8_t> dst(chunk);
  for (auto _ : state) {
    size_t pos = 0;
    for (size_t moved = 0; moved + chunk <= kTotal; moved += chunk) {
      if (pos + chunk > ringStorage.size()) pos = 0;
      std::memcpy(ringStorage.data() + pos, src.data(), chunk);
      std::memcpy(dst.data(), ringStorage.data() + pos, chunk);
      pos += chunk;
    }
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal / chunk * chunk));
}

}  // namespace

BENCHMARK(BM_Ring)->ArgsProduct({{2048, 61152}, {0, 1}})->ArgNames({"bytes", "locking501"})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(2048)->Arg(61152)->ArgName("bytes")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
