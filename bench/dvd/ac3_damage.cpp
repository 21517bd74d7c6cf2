// SPDX-License-Identifier: GPL-3.0-or-later
// What damaged AC-3 frames cost: the DVD decoding path (liba52 under our
// decode loop) against ffmpeg's AC-3 decoder, on the same streams.
//
// A clean stream (10 s of noise, 2/0 at 192 kbit/s and 3/2 with LFE at
// 448 kbit/s, made by ffmpeg's encoder with channel coupling off) is damaged
// in every 10th frame, one kind of damage per run:
//   exp1, exp2, exp3  one, two or three grouped exponent values of the first
//                     channel of block 0 set to 125 (above the 124 allowed);
//   bw61, bw63        the first channel's bandwidth code of block 0 set to
//                     61 or 63 (above the 60 allowed);
//   trunc             the frame cut to 60 % of its length (the next frame's
//                     sync word follows at once);
//   byte              one byte in the middle of the frame inverted.
// Each stream is decoded by our path (wrapped in DVD program-stream sectors,
// through the parser, the staging buffer and the decoder into a 48 kHz
// stereo WAV file) and by ffmpeg (all channels, 16-bit). Each decoder's
// output is compared with its own decode of the clean stream, block by
// block (256 samples): a clean block counts as kept when a block of the
// damaged output matches it (error energy below a quarter of the block's: the
// decoders dither zero-bit mantissas, so a frame decoded after damage differs
// by some 5 % in energy from the clean one, a lost block by 100 % or more; found near where it
// belongs); blocks that match nothing are wrong audio.
//
// Usage: ac3_damage [work-folder]   (default: a folder under /tmp)
// Prints one table row per stream and damage.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "dvd/ac3_decoder.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tavik;
using Bytes = std::vector<uint8_t>;

int Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ---- frames ----

// Frame size in 16-bit words by frmsizecod / 2, for 48 kHz.
constexpr int kWords48k[19] = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152, 1280};

std::vector<std::pair<size_t, size_t>> SplitFrames(const Bytes& s) {
  std::vector<std::pair<size_t, size_t>> frames;
  size_t at = 0;
  while (at + 6 <= s.size() && s[at] == 0x0B && s[at + 1] == 0x77) {
    const int fscod = s[at + 4] >> 6, code = s[at + 4] & 0x3F;
    if (fscod != 0 || code / 2 >= 19) break;
    const size_t len = static_cast<size_t>(kWords48k[code / 2]) * 2;
    if (at + len > s.size()) break;
    frames.emplace_back(at, len);
    at += len;
  }
  return frames;
}

class Bits {
 public:
  Bits(const uint8_t* data, size_t bitPos) : data_(data), pos_(bitPos) {}
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_) v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
    return v;
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t pos_;
};

void PutBits(uint8_t* data, size_t pos, int n, uint32_t value) {
  for (int i = 0; i < n; ++i, ++pos) {
    const uint8_t bit = (value >> (n - 1 - i)) & 1;
    data[pos / 8] = static_cast<uint8_t>((data[pos / 8] & ~(0x80 >> pos % 8)) | (bit << (7 - pos % 8)));
  }
}

// Where the first channel's bandwidth code and grouped exponents of block 0
// sit (bit positions from the frame's start), for a stream without coupling.
struct Block0Layout {
  bool ok = false;
  size_t bandwidthCode = 0;
  size_t firstGroup = 0;  // 7 bits each, one after the other
  int groups = 0;
};

Block0Layout FindBlock0(const uint8_t* f) {
  Block0Layout l;
  Bits b(f, 40);
  if (b.Get(5) != 8) return l;  // bsid
  b.Get(3);
  const int acmod = static_cast<int>(b.Get(3));
  static const int kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
  const int nfchans = kChannels[acmod];
  if ((acmod & 1) && acmod != 1) b.Get(2);
  if (acmod & 4) b.Get(2);
  if (acmod == 2) b.Get(2);
  const bool lfe = b.Get(1) != 0;
  for (int pass = 0; pass < (acmod == 0 ? 2 : 1); ++pass) {
    b.Get(5);
    if (b.Get(1)) b.Get(8);
    if (b.Get(1)) b.Get(8);
    if (b.Get(1)) b.Get(7);
  }
  b.Get(2);
  if (b.Get(1)) b.Get(14);
  if (b.Get(1)) b.Get(14);
  if (b.Get(1)) {
    const uint32_t bytes = b.Get(6) + 1;
    for (uint32_t i = 0; i < bytes; ++i) b.Get(8);
  }
  // audblk 0
  for (int c = 0; c < nfchans; ++c) b.Get(1);
  for (int c = 0; c < nfchans; ++c) b.Get(1);
  if (b.Get(1)) b.Get(8);
  if (acmod == 0 && b.Get(1)) b.Get(8);
  if (!b.Get(1)) return l;  // block 0 carries the coupling strategy
  if (b.Get(1)) return l;   // coupling in use: not handled here
  if (acmod == 2 && b.Get(1)) b.Get(4);
  int expstr[5] = {};
  for (int c = 0; c < nfchans; ++c) expstr[c] = static_cast<int>(b.Get(2));
  if (lfe) b.Get(1);
  int bw0 = -1;
  for (int c = 0; c < nfchans; ++c) {
    if (expstr[c] == 0) return l;
    if (c == 0) l.bandwidthCode = b.pos();
    const int bw = static_cast<int>(b.Get(6));
    if (c == 0) bw0 = bw;
  }
  const int end = 3 * bw0 + 73;
  const int grp = expstr[0] == 1 ? 3 : expstr[0] == 2 ? 6 : 12;
  l.groups = (end - 1 + grp - 3) / grp;
  b.Get(4);
  l.firstGroup = b.pos();
  l.ok = true;
  return l;
}

struct Damage {
  const char* name;
  std::function<bool(Bytes& frame)> apply;  // false: this frame cannot take it
};

const Damage kDamages[] = {
    {"exp1", [](Bytes& f) { auto l = FindBlock0(f.data()); if (!l.ok || l.groups < 1) return false; PutBits(f.data(), l.firstGroup, 7, 125); return true; }},
    {"exp2", [](Bytes& f) { auto l = FindBlock0(f.data()); if (!l.ok || l.groups < 2) return false; for (int g = 0; g < 2; ++g) PutBits(f.data(), l.firstGroup + 7 * g, 7, 125); return true; }},
    {"exp3", [](Bytes& f) { auto l = FindBlock0(f.data()); if (!l.ok || l.groups < 3) return false; for (int g = 0; g < 3; ++g) PutBits(f.data(), l.firstGroup + 7 * g, 7, 125); return true; }},
    {"bw61", [](Bytes& f) { auto l = FindBlock0(f.data()); if (!l.ok) return false; PutBits(f.data(), l.bandwidthCode, 6, 61); return true; }},
    {"bw63", [](Bytes& f) { auto l = FindBlock0(f.data()); if (!l.ok) return false; PutBits(f.data(), l.bandwidthCode, 6, 63); return true; }},
    {"trunc", [](Bytes& f) { f.resize(f.size() * 6 / 10); return true; }},
    {"byte", [](Bytes& f) { f[f.size() / 2] ^= 0xFF; return true; }},
};

// ---- decoding ----

// The stream in DVD sectors: a pack header and one private-stream-1 packet
// of sub-stream 0x80 per sector, padded with a padding packet.
Bytes ToSectors(const Bytes& ac3) {
  constexpr size_t kPayload = 2048 - 14 - 9 - 4 - 8;
  Bytes out;
  for (size_t at = 0; at < ac3.size(); at += kPayload) {
    const size_t n = std::min(kPayload, ac3.size() - at);
    const uint8_t pack[14] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    out.insert(out.end(), pack, pack + 14);
    const size_t pesLength = 3 + 4 + n;
    const uint8_t pes[13] = {0x00, 0x00, 0x01, 0xBD, static_cast<uint8_t>(pesLength >> 8), static_cast<uint8_t>(pesLength),
                             0x81, 0x00, 0x00, 0x80, 0x01, 0x00, 0x01};
    out.insert(out.end(), pes, pes + 13);
    out.insert(out.end(), ac3.begin() + static_cast<long>(at), ac3.begin() + static_cast<long>(at + n));
    const size_t rest = 2048 - (out.size() % 2048);
    if (rest != 2048) {
      const size_t pad = rest - 6;
      const uint8_t head[6] = {0x00, 0x00, 0x01, 0xBE, static_cast<uint8_t>(pad >> 8), static_cast<uint8_t>(pad)};
      out.insert(out.end(), head, head + 6);
      out.insert(out.end(), pad, 0xFF);
    }
  }
  return out;
}

struct MemorySupply {
  Bytes bytes;
  size_t pos = 0;
  static int32_t Supply(void* context, uint8_t* dst, uint32_t len) {
    auto* self = static_cast<MemorySupply*>(context);
    const size_t n = std::min<size_t>(len, self->bytes.size() - self->pos);
    std::copy_n(self->bytes.data() + self->pos, n, dst);
    self->pos += n;
    return static_cast<int32_t>(n);
  }
};

// Our path: interleaved stereo 16-bit samples at 48 kHz.
std::vector<int16_t> DecodeOurs(const Bytes& ac3, const fs::path& wavPath) {
  ResetSharedState();
  g_settings.normalGain = 0;
  g_settings.inverseSquaredGain = 0;
  g_settings.centerLevel = 1;
  g_settings.rearLevel = 1;
  g_settings.lfeLevel = 1;
  g_jobRunning = 1;
  ReplaceStagingBuffer();
  g_stagingSourceUnset = 1;
  g_parserRestart = 1;
  g_parserCodePending = 0;
  g_audioSubstreamId = 0x80;
  RestartSectorByteSource();
  g_pcmTarget = kPcmToWav;
  g_sourceDone = 0;
  MemorySupply supply{ToSectors(ac3)};
  SetSectorSupplier(MemorySupply::Supply, &supply);
  DecodeClip(wavPath.string());
  SetSectorSupplier(nullptr, nullptr);
  ReleaseStagingBuffer();
  const Bytes b = ReadAll(wavPath);
  std::vector<int16_t> s;
  if (b.size() > kDvdWavHeaderSize) {
    s.resize((b.size() - kDvdWavHeaderSize) / 2);
    std::memcpy(s.data(), b.data() + kDvdWavHeaderSize, s.size() * 2);
  }
  return s;
}

std::vector<int16_t> DecodeFfmpeg(const fs::path& ac3, const fs::path& raw) {
  if (Run({"ffmpeg", "-nostdin", "-loglevel", "quiet", "-y", "-i", ac3.string(), "-f", "s16le", "-c:a", "pcm_s16le",
           raw.string()}) != 0) {
    return {};
  }
  const Bytes b = ReadAll(raw);
  std::vector<int16_t> s(b.size() / 2);
  std::memcpy(s.data(), b.data(), s.size() * 2);
  return s;
}

// ---- comparison ----

struct Loss {
  size_t cleanBlocks = 0;
  size_t kept = 0;
  size_t wrong = 0;     // output blocks matching no clean block
  long lengthDiff = 0;  // output samples per channel, damaged - clean
};

Loss Compare(const std::vector<int16_t>& clean, const std::vector<int16_t>& damaged, int channels) {
  const size_t block = 256 * static_cast<size_t>(channels);
  Loss loss;
  loss.cleanBlocks = clean.size() / block;
  loss.lengthDiff = (static_cast<long>(damaged.size()) - static_cast<long>(clean.size())) / channels;
  std::vector<bool> matched(loss.cleanBlocks, false);
  auto matches = [&](size_t d, size_t c) {
    double err = 0, energy = 0;
    for (size_t i = 0; i < block; ++i) {
      const double a = clean[c * block + i], e = a - damaged[d * block + i];
      err += e * e;
      energy += a * a;
    }
    return energy > 0 ? err <= 0.25 * energy : err == 0;
  };
  size_t expect = 0;
  const size_t damagedBlocks = damaged.size() / block;
  for (size_t d = 0; d < damagedBlocks; ++d) {
    bool found = false;
    const size_t from = expect > 12 ? expect - 12 : 0;
    for (size_t c = from; c < std::min(loss.cleanBlocks, expect + 60); ++c) {
      if (!matched[c] && matches(d, c)) {
        matched[c] = true;
        expect = c + 1;
        found = true;
        break;
      }
    }
    if (!found) {
      ++loss.wrong;
      ++expect;
    }
  }
  loss.kept = static_cast<size_t>(std::count(matched.begin(), matched.end(), true));
  return loss;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tavik-ac3-damage";
  fs::create_directories(dir);
  SetLogSink([](const std::string&) {});

  struct Source {
    const char* name;
    int channels;
    std::vector<std::string> args;
  };
  const std::string noise = "anoisesrc=d=10:c=pink:a=0.3:r=48000:s=";
  const Source sources[] = {
      {"2/0 192k", 2,
       {"-filter_complex", noise + "1[a];" + noise + "2[b];[a][b]amerge=inputs=2", "-ac", "2", "-b:a", "192k"}},
      {"3/2+LFE 448k", 6,
       {"-filter_complex",
        noise + "1[a];" + noise + "2[b];" + noise + "3[c];" + noise + "4[d];" + noise + "5[e];" + noise +
            "6[f];[a][b][c][d][e][f]amerge=inputs=6,aformat=channel_layouts=5.1",
        "-b:a", "448k"}},
  };

  std::printf("%-13s %-6s %6s | %-28s | %-28s\n", "stream", "damage", "frames", "ours: lost blocks (ms) wrong len",
              "ffmpeg: lost blocks (ms) wrong len");
  for (const Source& src : sources) {
    const fs::path clean = dir / (std::string("clean-") + std::to_string(src.channels) + ".ac3");
    std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    cmd.insert(cmd.end(), src.args.begin(), src.args.end());
    cmd.insert(cmd.end(), {"-c:a", "ac3", "-channel_coupling", "0", "-f", "ac3", clean.string()});
    if (Run(cmd) != 0) {
      std::fprintf(stderr, "ffmpeg could not make the clean stream\n");
      return 1;
    }
    const Bytes cleanBytes = ReadAll(clean);
    const auto frames = SplitFrames(cleanBytes);
    const std::vector<int16_t> oursClean = DecodeOurs(cleanBytes, dir / "ours-clean.wav");
    const std::vector<int16_t> ffClean = DecodeFfmpeg(clean, dir / "ff-clean.raw");

    for (const Damage& damage : kDamages) {
      Bytes damaged;
      int hit = 0;
      for (size_t i = 0; i < frames.size(); ++i) {
        Bytes f(cleanBytes.begin() + static_cast<long>(frames[i].first),
                cleanBytes.begin() + static_cast<long>(frames[i].first + frames[i].second));
        if (i % 10 == 5 && damage.apply(f)) ++hit;
        damaged.insert(damaged.end(), f.begin(), f.end());
      }
      const fs::path file = dir / (std::string(damage.name) + ".ac3");
      WriteAll(file, damaged);
      const Loss ours = Compare(oursClean, DecodeOurs(damaged, dir / "ours.wav"), 2);
      const Loss ff = Compare(ffClean, DecodeFfmpeg(file, dir / "ff.raw"), src.channels);
      auto cell = [](const Loss& l) {
        char buf[64];
        const size_t lost = l.cleanBlocks - l.kept;
        std::snprintf(buf, sizeof buf, "%5zu (%6.0f) %5zu %+6ld", lost, lost * 256 * 1000.0 / 48000, l.wrong,
                      l.lengthDiff);
        return std::string(buf);
      };
      std::printf("%-13s %-6s %6d | %-28s | %-28s\n", src.name, damage.name, hit, cell(ours).c_str(), cell(ff).c_str());
    }
  }
  return 0;
}
