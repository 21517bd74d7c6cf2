// SPDX-License-Identifier: GPL-3.0-or-later
// Encoder speed: EncodeMp3 and EncodeOgg on 10 minutes of 44,100 Hz stereo
// fed through g_pcmRing by a writer thread (as the CD job does), against the
// lame and oggenc commands on the same PCM (a raw file) with the same
// settings. Wall-clock time; the encoder is the limit in both.
//
//   bench_encode --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true   (one line)
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/state.h"
#include "encode/encoders.h"
#include "core/ring_buffer.h"

extern char** environ;

namespace {

using namespace tavik;

constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = size_t{kRate} * 600;  // 10 minutes

// Music-like test signal: a few drifting tones, a slow beat and some noise,
// so the encoders do real work (a plain sine costs them almost nothing).
const std::vector<uint8_t>& Pcm() {
  static const std::vector<uint8_t> pcm = [] {
    std::vector<uint8_t> out(kFrames * 4);
    const double twoPi = 2 * std::acos(-1.0);
    uint32_t noise = 12345;
    for (size_t i = 0; i < kFrames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double beat = 0.6 + 0.4 * std::sin(twoPi * 2 * t);
      double l = 0.25 * std::sin(twoPi * (220 + 20 * std::sin(twoPi * 0.1 * t)) * t) +
                 0.12 * std::sin(twoPi * 1320 * t) * beat + 0.05 * std::sin(twoPi * 5100 * t);
      double r = 0.25 * std::sin(twoPi * (330 + 15 * std::sin(twoPi * 0.07 * t)) * t) +
                 0.12 * std::sin(twoPi * 880 * t) * (1.6 - beat) + 0.04 * std::sin(twoPi * 7300 * t);
      noise = noise * 1664525u + 1013904223u;
      const double n = (static_cast<double>(noise >> 8) / (1u << 24) - 0.5) * 0.06;
      l += n;
      r += n * 0.7;
      const auto ls = static_cast<int16_t>(std::lround(32767 * l));
      const auto rs = static_cast<int16_t>(std::lround(32767 * r));
      out[4 * i] = static_cast<uint8_t>(ls);
      out[4 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(ls) >> 8);
      out[4 * i + 2] = static_cast<uint8_t>(rs);
      out[4 * i + 3] = static_cast<uint8_t>(static_cast<uint16_t>(rs) >> 8);
    }
    return out;
  }();
  return pcm;
}

struct Scratch {
  std::filesystem::path dir;
  std::filesystem::path raw;
  Scratch() {
    dir = std::filesystem::temp_directory_path() / ("tavik-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    raw = dir / "input.raw";
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(Pcm().data(), 1, Pcm().size(), f);
    std::fclose(f);
  }
  // TAVIK_BENCH_KEEP=1 keeps the input and the outputs for a look.
  ~Scratch() {
    if (std::getenv("TAVIK_BENCH_KEEP") != nullptr) {
      std::fprintf(stderr, "files kept in %s\n", dir.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Scratch& Files() {
  static Scratch s;
  return s;
}

bool Run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// CPU seconds (user + system) used so far by this process or by its
// finished children.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Reports wall-clock speed and the CPU time of the encoding (this process
// for ours, the child for the commands): on a busy machine the CPU time is
// the steadier figure.
void Report(benchmark::State& state, double cpu) {
  const double n = static_cast<double>(state.iterations());
  state.counters["realtime_x"] = benchmark::Counter(600.0 * n, benchmark::Counter::kIsRate);
  state.counters["cpu_s"] = cpu / n;
}

void StartJob() {
  ResetSharedState();
  ResetItemTags();
  g_discKind = kDiscAudioCd;
  if (g_pcmRing.storage == nullptr) g_pcmRing.Allocate(kRingMebibytes);
  g_pcmRing.Reset();
  g_jobRunning = 1;
}

// The CD reader's side: 26-frame blocks into the ring, then the end mark.
void FeedRing() {
  const auto& pcm = Pcm();
  constexpr size_t kBlock = 2352 * 26;
  for (size_t pos = 0; pos < pcm.size(); pos += kBlock) {
    g_pcmRing.Write(pcm.data() + pos, static_cast<uint32_t>(std::min(kBlock, pcm.size() - pos)));
  }
  g_pcmRing.endOfStream = 1;
}

void SetMp3(bool vbr) {
  g_settings.mp3VbrEnabled = vbr;  // defaults: 44,100 Hz stereo, 128 kbps, "Very high", VBR quality 2, max 192
}

void BM_EncodeMp3(benchmark::State& state) {
  const bool vbr = state.range(0) != 0;
  Files();
  if (!LoadMp3Encoder()) {
    state.SkipWithError("no MP3 encoder library");
    return;
  }
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    StartJob();
    SetMp3(vbr);
    g_mp3Job.path = (Files().dir / "ours.mp3").string();
    std::thread writer(FeedRing);
    EncodeMp3(nullptr, g_mp3Job);
    writer.join();
  }
  Report(state, CpuSeconds(RUSAGE_SELF) - cpu0);
  UnloadMp3Encoder();
}

void BM_LameCommand(benchmark::State& state) {
  const bool vbr = state.range(0) != 0;
  const std::string raw = Files().raw.string();
  const std::string out = (Files().dir / "lame.mp3").string();
  // The same settings: raw 16-bit stereo in, stereo out, quality 2 ("Very
  // high"), no bit reservoir, no ReplayGain analysis (ours does none).
  std::vector<std::string> argv = {"lame", "--quiet", "-r", "-s", "44.1", "--bitwidth", "16", "--signed",
                                   "--little-endian", "-m", "s", "-q", "2", "--nores", "--noreplaygain"};
  if (vbr) {
    argv.insert(argv.end(), {"-V", "2", "-B", "192"});
  } else {
    argv.insert(argv.end(), {"--cbr", "-b", "128"});
  }
  argv.insert(argv.end(), {raw, out});
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!Run(argv)) {
      state.SkipWithError("lame failed");
      return;
    }
  }
  Report(state, CpuSeconds(RUSAGE_CHILDREN) - cpu0);
}

void BM_EncodeOgg(benchmark::State& state) {
  Files();
  const double cpu0 = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    StartJob();  // defaults: 44,100 Hz stereo, VBR quality step 2 (0.1)
    g_oggJob.path = (Files().dir / "ours.ogg").string();
    AllocateOggWorkBlock(g_oggJob);
    std::thread writer(FeedRing);
    EncodeOgg(nullptr, g_oggJob);
    writer.join();
  }
  Report(state, CpuSeconds(RUSAGE_SELF) - cpu0);
}

void BM_OggencCommand(benchmark::State& state) {
  const std::vector<std::string> argv = {"oggenc", "-Q", "-r", "-B", "16", "-C", "2", "-R", "44100",
                                         "--raw-endianness", "0", "-q", "1", "-o",
                                         (Files().dir / "oggenc.ogg").string(), Files().raw.string()};
  const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    if (!Run(argv)) {
      state.SkipWithError("oggenc failed");
      return;
    }
  }
  Report(state, CpuSeconds(RUSAGE_CHILDREN) - cpu0);
}

BENCHMARK(BM_EncodeMp3)->ArgName("vbr")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LameCommand)->ArgName("vbr")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EncodeOgg)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_OggencCommand)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
