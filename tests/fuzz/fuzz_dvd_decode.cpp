// SPDX-License-Identifier: GPL-3.0-or-later
// The input: one byte choosing the sub-stream (as the options page's decode
// stream index), one byte of output switches (levels off, target, two
// decoder threads (bits 2 and 3), begin and end marks), then DVD sectors
// (the last one padded with zeros). They run through the program-stream
// parser, the staging buffer and the AC-3 decoder into the PCM ring or a
// WAV file.
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "dvd/a52_api.h"
#include "dvd/ac3_decoder.h"
#include "encode/item_file.h"
#include "dvd/clip_decode.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"

namespace {

// The WAV output goes to a file of our own in a private folder, removed
// after each input. (Naming a device such as /dev/null would make the
// output's final rename replace the device when run with the rights to.)
std::string g_wavPath;
std::string g_wavFolder;

void RemoveWavFolder() {
  std::remove(g_wavPath.c_str());
  ::rmdir(g_wavFolder.c_str());
}

struct Sectors {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

int32_t Supply(void* context, uint8_t* dst, uint32_t len) {
  auto* s = static_cast<Sectors*>(context);
  const size_t n = std::min<size_t>(len, s->bytes.size() - s->pos);
  if (n > 0) std::memcpy(dst, s->bytes.data() + s->pos, n);
  s->pos += n;
  return static_cast<int32_t>(n);
}

}  // namespace

// liba52 computes its transform tables (the same every time) into each new
// decoder state inside a52_init, and a short input makes two or three
// decoders: a tenth of the run time went there. The library calls this
// through its own PLT, so the harness's definition is the one it takes: the
// first call runs the library's own code, later ones copy the tables it
// made. (The library also sets two pointers to its C transforms there; the
// first call did that, and they never change.) Everything else in a decoder
// state is still set up afresh by a52_init.
namespace {

struct A52Tables {
  sample_t roots16[3], roots32[7], roots64[15], roots128[31];
  complex_t pre1[128], post1[64], pre2[64], post2[32];
  sample_t window[256];
};

template <typename T, size_t N>
void CopyTable(T* to, const T (&from)[N]) {
  std::memcpy(to, from, sizeof from);
}
template <typename T, size_t N>
void SaveTable(T (&to)[N], const T* from) {
  std::memcpy(to, from, sizeof to);
}

}  // namespace

extern "C" void a52_imdct_init(a52_state_t* state, uint32_t mmAccel) {
  using Init = void (*)(a52_state_t*, uint32_t);
  static const auto real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "a52_imdct_init"));
  static std::mutex mu;
  static bool built = false;
  static A52Tables t;
  if (real == nullptr || mmAccel != 0) std::abort();  // the decoders always ask for plain C
  std::lock_guard lock(mu);
  if (!built) {
    real(state, mmAccel);
    SaveTable(t.roots16, state->roots16);
    SaveTable(t.roots32, state->roots32);
    SaveTable(t.roots64, state->roots64);
    SaveTable(t.roots128, state->roots128);
    SaveTable(t.pre1, state->pre1);
    SaveTable(t.post1, state->post1);
    SaveTable(t.pre2, state->pre2);
    SaveTable(t.post2, state->post2);
    SaveTable(t.window, state->a52_imdct_window);
    built = true;
    return;
  }
  CopyTable(state->roots16, t.roots16);
  CopyTable(state->roots32, t.roots32);
  CopyTable(state->roots64, t.roots64);
  CopyTable(state->roots128, t.roots128);
  CopyTable(state->pre1, t.pre1);
  CopyTable(state->post1, t.post1);
  CopyTable(state->pre2, t.pre2);
  CopyTable(state->post2, t.post2);
  CopyTable(state->a52_imdct_window, t.window);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tavik::SetLogSink([](const std::string&) {});
  // In memory where there is a tmpfs: the WAV output is synced to disk.
  char inMemory[] = "/dev/shm/fuzz_dvd_decode.XXXXXX";
  char onDisk[] = "/tmp/fuzz_dvd_decode.XXXXXX";
  const char* folder = mkdtemp(inMemory);
  if (folder == nullptr) folder = mkdtemp(onDisk);
  if (folder == nullptr) std::abort();
  g_wavFolder = folder;
  g_wavPath = g_wavFolder + "/clip.wav";
  std::atexit(RemoveWavFolder);
  tavik::g_pcmRing.Allocate(tavik::kRingMebibytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavik;
  if (size < 2) return 0;
  ResetSharedState();
  g_settings.dvdStreamIndex = static_cast<uint8_t>(data[0] % 17);
  const uint8_t switches = data[1];
  if (switches & 1) {  // levels and gains off
    g_settings.normalGain = 0;
    g_settings.inverseSquaredGain = 0;
    g_settings.centerLevel = g_settings.rearLevel = g_settings.lfeLevel = 1;
  }
  ClipDecodeStart start;
  // Marks of 0..3 s, with a fraction from the first byte: 0 = to the end.
  start.skipMs = ((switches >> 4) & 3) * 1000 + data[0] % 7 * 111;
  start.endMs = ((switches >> 6) & 3) * 1000 + ((switches >> 6) & 3 ? data[0] % 5 * 37 : 0);
  start.target = (switches & 2) ? kPcmToWav : kPcmToMp3;
  // The decoder workers cost two threads and two decoders per input (about
  // twice an input decoded in line): only when both bits ask for them.
  SetClipDecodeThreads((switches & 0x0C) == 0x0C ? 2 : 1);
  g_jobRunning = 0;  // a full PCM ring gives up instead of waiting for a reader

  Sectors sectors;
  sectors.bytes.assign(data + 2, data + size);
  sectors.bytes.resize((sectors.bytes.size() + 2047) / 2048 * 2048, 0);
  SetSectorSupplier(Supply, &sectors);
  BeginClipDecode(start);
  SetReplaceExistingFiles(true);
  DecodeClip(g_wavPath);
  std::remove(g_wavPath.c_str());
  SetSectorSupplier(nullptr, nullptr);
  ReleaseStagingBuffer();
  return 0;
}
