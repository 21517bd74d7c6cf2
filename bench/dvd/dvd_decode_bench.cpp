// SPDX-License-Identifier: GPL-3.0-or-later
// DVD audio decoding speed: a 10-minute 5.1 448 kbit/s AC-3 clip in DVD
// program-stream sectors (tones with noise, so every channel needs its bits)
// decoded to a 48 kHz stereo WAV file:
//   OurPathWithRing   - as the DVD job runs it: a reader thread writes the
//                       sectors into g_sectorRing, the decoder thread parses,
//                       decodes, mixes, gains and writes the WAV file;
//   OurPathNoRing     - the same decoder with the sectors handed out from
//                       memory (what the ring costs);
//   OurPathInLine     - as OurPathNoRing with the frames decoded on the
//                       decoder thread itself, as on a one-core machine
//                       (the others use two decoder workers where the
//                       machine has more than one core);
//   Ffmpeg            - ffmpeg -i <vob> -vn -ac 2 -ar 48000 -c:a pcm_s16le
//                       (its decoder mixes down before the inverse
//                       transform: two transforms per block instead of six);
//   FfmpegAllChannels - ffmpeg decoding all six channels to a WAV file, the
//                       work our path has to do (the channel levels shape
//                       every channel's samples before the mix);
//   Liba52Only        - liba52 decoding the same frames without any output,
//                       the limit of our path.
// The clip is made once with ffmpeg and kept in <build>/bench-data/. After
// the runs the ratios to ffmpeg are printed.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "dvd/a52_api.h"
#include "dvd/ac3_decoder.h"
#include "dvd/clip_decode.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavik;

constexpr int kSeconds = 600;

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs a program; *cpu gets its user + system time.
int Run(const std::vector<std::string>& argv, double* cpu = nullptr) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (cpu != nullptr) *cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CPU time of this process (all threads).
double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

const fs::path& DataDir() {
  static const fs::path dir = fs::path(TAVIK_BINARY_DIR) / "bench-data";
  return dir;
}

const std::string& VobPath() {
  static const std::string path = [] {
    const fs::path vob = DataDir() / "five_one_448k_600s.vob";
    if (!fs::exists(vob)) {
      fs::create_directories(DataDir());
      std::string tones;
      const int hz[6] = {500, 600, 700, 80, 900, 1000};
      for (int c = 0; c < 6; ++c) {
        char part[96];
        if (c == 3) {
          std::snprintf(part, sizeof part, "0.25*sin(2*PI*%d*t)", hz[c]);
        } else {
          std::snprintf(part, sizeof part, "0.25*sin(2*PI*%d*t)+0.1*(random(%d)-0.5)", hz[c], c);
        }
        tones += (c ? "|" : "") + std::string(part);
      }
      const std::string tmp = vob.string() + ".tmp";
      const int rc = Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "color=c=black:size=352x288:rate=25:duration=" + std::to_string(kSeconds), "-f", "lavfi",
                          "-i", "aevalsrc=exprs=" + tones + ":c=5.1:s=48000:d=" + std::to_string(kSeconds),
                          "-c:v", "mpeg2video", "-aspect", "4:3", "-b:v", "100k", "-g", "10", "-bf", "0", "-c:a",
                          "ac3", "-b:a", "448k", "-f", "dvd", "-muxrate", "10080000", "-packetsize", "2048", "-f",
                          "dvd", tmp});
      if (rc != 0) {
        std::fprintf(stderr, "cannot make the benchmark clip with ffmpeg\n");
        std::exit(1);
      }
      fs::rename(tmp, vob);
    }
    return vob.string();
  }();
  return path;
}

const std::vector<uint8_t>& Sectors() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in(VobPath(), std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    b.resize(b.size() / 2048 * 2048);
    return b;
  }();
  return bytes;
}

struct MemorySource {
  const std::vector<uint8_t>* bytes;
  size_t pos = 0;
  static int32_t Supply(void* context, uint8_t* dst, uint32_t len) {
    auto* s = static_cast<MemorySource*>(context);
    const size_t n = std::min<size_t>(len, s->bytes->size() - s->pos);
    std::memcpy(dst, s->bytes->data() + s->pos, n);
    s->pos += n;
    return static_cast<int32_t>(n);
  }
};

void PrepareClip() {
  ResetSharedState();
  g_jobRunning = 1;
  BeginClipDecode({});
}

std::string OutPath(const char* name) { return (DataDir() / name).string(); }

// Realtime factor, and the CPU seconds the run took (all threads, or the
// child process).
void SetCounters(benchmark::State& state, double cpu) {
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void BM_OurPathWithRing(benchmark::State& state) {
  const auto& sectors = Sectors();
  if (g_sectorRing.storage == nullptr) g_sectorRing.Allocate(kRingMebibytes);
  const double cpu = ProcessCpu();
  for (auto _ : state) {
    PrepareClip();
    std::thread decoder([] { DecodeClip(OutPath("ours_ring.wav")); });
    for (size_t at = 0; at < sectors.size(); at += 2048) g_sectorRing.Write(&sectors[at], 2048);
    g_sectorRing.endOfStream = 1;
    decoder.join();
  }
  SetCounters(state, ProcessCpu() - cpu);
}

void BM_OurPathNoRing(benchmark::State& state) {
  SetClipDecodeThreads(0);
  const double cpu = ProcessCpu();
  for (auto _ : state) {
    PrepareClip();
    MemorySource source{&Sectors()};
    SetSectorSupplier(MemorySource::Supply, &source);
    DecodeClip(OutPath("ours.wav"));
    SetSectorSupplier(nullptr, nullptr);
  }
  SetCounters(state, ProcessCpu() - cpu);
}

void BM_OurPathInLine(benchmark::State& state) {
  SetClipDecodeThreads(1);
  const double cpu = ProcessCpu();
  for (auto _ : state) {
    PrepareClip();
    MemorySource source{&Sectors()};
    SetSectorSupplier(MemorySource::Supply, &source);
    DecodeClip(OutPath("ours_inline.wav"));
    SetSectorSupplier(nullptr, nullptr);
  }
  SetCounters(state, ProcessCpu() - cpu);
  SetClipDecodeThreads(0);
}

void RunFfmpeg(benchmark::State& state, bool allChannels) {
  const std::string vob = VobPath();
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", vob, "-vn"};
  if (allChannels) {
    argv.insert(argv.end(), {"-c:a", "pcm_s16le", OutPath("ffmpeg6.wav")});
  } else {
    argv.insert(argv.end(), {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le", OutPath("ffmpeg.wav")});
  }
  double cpu = 0;
  for (auto _ : state) {
    double one = 0;
    if (Run(argv, &one) != 0) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    cpu += one;
  }
  SetCounters(state, cpu);
}

void BM_Ffmpeg(benchmark::State& state) { RunFfmpeg(state, false); }
void BM_FfmpegAllChannels(benchmark::State& state) { RunFfmpeg(state, true); }

// The clip's AC-3 frames, cut out once by our parser.
const std::vector<std::vector<uint8_t>>& Frames() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    PrepareClip();
    MemorySource source{&Sectors()};
    SetSectorSupplier(MemorySource::Supply, &source);
    std::vector<uint8_t> stream;
    uint8_t chunk[4096];
    int32_t n;
    while ((n = ReadStaged(chunk, 1, sizeof chunk)) > 0 || !SectorInputFinished()) {
      stream.insert(stream.end(), chunk, chunk + std::max(n, 0));
    }
    SetSectorSupplier(nullptr, nullptr);
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + 7 <= stream.size();) {
      int flags = 0, rate = 0, bitrate = 0;
      const int len = a52_syncinfo(&stream[at], &flags, &rate, &bitrate);
      if (len <= 0 || at + static_cast<size_t>(len) > stream.size()) {
        ++at;
        continue;
      }
      std::vector<uint8_t> f(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at) + len);
      f.resize(f.size() + 32768, 0);
      out.push_back(std::move(f));
      at += static_cast<size_t>(len);
    }
    return out;
  }();
  return frames;
}

void BM_Liba52Only(benchmark::State& state) {
  const auto& frames = Frames();
  a52_state_t* a52 = a52_init(0);
  const double cpu = ProcessCpu();
  for (auto _ : state) {
    for (const auto& f : frames) {
      int flags = 0, rate = 0, bitrate = 0;
      a52_syncinfo(const_cast<uint8_t*>(f.data()), &flags, &rate, &bitrate);
      sample_t level = 1;
      if (a52_frame(a52, const_cast<uint8_t*>(f.data()), &flags, &level, 0) != 0) continue;
      a52_dynrng(a52, nullptr, nullptr);
      for (int b = 0; b < 6; ++b) {
        if (a52_block(a52) != 0) break;
        benchmark::DoNotOptimize(a52_samples(a52)[0]);
      }
    }
  }
  SetCounters(state, ProcessCpu() - cpu);
  a52_free(a52);
}

BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_FfmpegAllChannels)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_OurPathWithRing)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_OurPathNoRing)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_OurPathInLine)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Liba52Only)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// Keeps the fastest real time and the least CPU time per benchmark for the
// closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Best {
    double real = 1e30;
    double cpu = 1e30;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      Best& b = best[r.benchmark_name().substr(0, r.benchmark_name().find('/'))];
      b.real = std::min(b.real, r.GetAdjustedRealTime() / 1000.0);
      const auto cpu = r.counters.find("cpu_s");
      if (cpu != r.counters.end()) b.cpu = std::min(b.cpu, cpu->second.value);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, Best> best;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SetLogSink([](const std::string&) {});
  Sectors();  // make the clip before anything is timed
  Frames();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ff = reporter.best.find("BM_Ffmpeg");
  if (ff != reporter.best.end()) {
    std::printf("\nbest of 3, %d s of 5.1 AC-3 at 448 kbit/s (time / ffmpeg's: below 1 is faster):\n", kSeconds);
    std::printf("  %-20s %8s %10s %8s %8s %10s\n", "", "real s", "x realtime", "/ffmpeg", "cpu s", "cpu/ffmpeg");
    for (const auto& [name, b] : reporter.best) {
      std::printf("  %-20s %8.2f %10.0f %8.2f %8.2f %10.2f\n", name.c_str(), b.real, kSeconds / b.real,
                  b.real / ff->second.real, b.cpu, b.cpu / ff->second.cpu);
    }
  }
  benchmark::Shutdown();
  return 0;
}
