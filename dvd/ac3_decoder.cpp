#include "dvd/ac3_decoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "dvd/a52_api.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "encode/wav_writer.h"
#include "core/ring_buffer.h"
#include "platform/resampler.h"
#include "platform/system.h"

namespace tavik {

namespace {

constexpr uint32_t kSyncWord = 0x0B77;
constexpr size_t kHeaderBytes = 7;        // what a52_syncinfo looks at
constexpr size_t kMaxFrameBytes = 3840;   // 640 kbps at 32 kHz
// liba52 reads a damaged frame's fields wherever they point; this much zero
// padding after the frame keeps every such read inside our buffer.
constexpr size_t kFramePadding = 32768;
// The largest data count whose RIFF size (data + 38) still fits 32 bits,
// in whole stereo frames.
constexpr uint64_t kMaxWavData = 0xFFFFFFD8u;

// Short reads in a row (each one a parser step that found no audio) before
// the reader starts to sleep between tries.
constexpr int kShortRunBeforeSleep = 1000;

const uint8_t kChannelsOfMode[11] = {2, 1, 2, 3, 3, 4, 4, 5, 1, 1, 2};

// ------------------------------------------------------------- output stage

struct ClipOutput {
  DecoderSettings settings;
  // Both output gains for every 16-bit value (the curves cost a division
  // each; a table lookup is all the samples need), kept for as long as the
  // two gain settings stay the same.
  std::vector<int16_t> gainTable;
  uint32_t tableNormalGain = 0;
  uint32_t tableInverseSquaredGain = 0;
  bool gainTableReady = false;  // checked against this clip's settings
  bool open = false;
  Resampler resampler;
  std::vector<uint8_t> converted;
  uint8_t* buffer = nullptr;
  uint32_t bufferFill = 0;
  uint64_t accepted = 0;
  uint64_t written = 0;
  std::FILE* wav = nullptr;
  bool wavStopped = false;  // no more data goes into the file
  std::string wavPath;
  uint8_t target = kPcmToWav;
};
ClipOutput s_out;

void CloseWavOnError(const char* what) {
  LogLine("dvd: cannot %s %s: %s", what, s_out.wavPath.c_str(), std::strerror(errno));
  if (s_out.wav != nullptr) std::fclose(s_out.wav);
  s_out.wav = nullptr;
}

void Deliver() {
  if (s_out.bufferFill == 0) return;
  if (s_out.target == kPcmToWav) {
    if (s_out.wav != nullptr && !s_out.wavStopped) {
      const uint64_t n = std::min<uint64_t>(s_out.bufferFill, kMaxWavData - s_out.written);
      const size_t done = std::fwrite(s_out.buffer, 1, n, s_out.wav);
      s_out.written += done;
      // A full disk or the 4 GiB limit of the format ends the file here; its
      // header still gets the count of what it holds.
      if (done != n) {
        LogLine("dvd: cannot write %s: %s", s_out.wavPath.c_str(), std::strerror(errno));
        s_out.wavStopped = true;
      } else if (n < s_out.bufferFill) {
        LogLine("dvd: %s reached the WAV size limit", s_out.wavPath.c_str());
        s_out.wavStopped = true;
      }
    }
  } else {
    g_pcmRing.Write(s_out.buffer, s_out.bufferFill);
  }
  s_out.bufferFill = 0;
}

void ResetClipOutput() {
  s_out.resampler.Close();
  s_out.open = false;
  s_out.converted.clear();
  std::free(s_out.buffer);
  s_out.buffer = nullptr;
  s_out.bufferFill = 0;
  s_out.accepted = 0;
  s_out.written = 0;
  if (s_out.wav != nullptr) std::fclose(s_out.wav);
  s_out.wav = nullptr;
  s_out.wavStopped = false;
  s_out.wavPath.clear();
}

// ------------------------------------------------------------ AC-3 bit reader

bool InputGone() {
  return g_sourceDone.load() || g_encoderDone.load() || g_stagingBuffer == nullptr ||
         (SectorInputFinished() && g_bitReader.buffer == nullptr);
}

// Reads the staged sub-stream 4 bytes at a time, most significant bit first.
class Ac3Reader {
 public:
  // True when a read came up short since the last ClearShort (the bits read
  // as zeros).
  bool shortInput = false;
  // The input has ended for good.
  bool atEnd = false;

  void Start() { Fetch(); }
  void ClearShort() { shortInput = false; }

  uint32_t GetBits(int n) {
    if (n <= bitsLeft_) {
      bitsLeft_ -= n;
      return static_cast<uint32_t>((word_ >> bitsLeft_) & Mask(n));
    }
    const int need = n - bitsLeft_;
    const uint64_t high = word_ & Mask(bitsLeft_);
    Fetch();
    bitsLeft_ = 32 - need;
    return static_cast<uint32_t>((high << need) | (word_ >> bitsLeft_));
  }

  // n whole bytes. False when the input ran short (the rest read as zeros).
  bool ReadBytes(uint8_t* dst, size_t n) {
    const bool before = shortInput;
    shortInput = false;
    size_t i = 0;
    if (bitsLeft_ % 8 == 0) {
      // Byte aligned (as frames are in a sound stream): whole words straight
      // into the frame, then the last bytes one by one, so a frame whose
      // length is not a multiple of 4 loses nothing at the end of the input.
      while (i < n && bitsLeft_ > 0) dst[i++] = static_cast<uint8_t>(GetBits(8));
      const size_t words = (n - i) / 4;
      if (words > 0 && !atEnd) {
        const int32_t got = ReadStaged(dst + i, 4, static_cast<int32_t>(words));
        const size_t have = got > 0 ? static_cast<size_t>(got) : 0;
        i += have * 4;
        if (have < words) NoteShort();
      }
      const size_t tail = n - i;
      if (tail > 0 && tail < 4 && !shortInput && !atEnd) {
        if (ReadStaged(dst + i, 1, static_cast<int32_t>(tail)) == static_cast<int32_t>(tail)) {
          i = n;
        } else {
          NoteShort();
        }
      }
    }
    while (i < n) dst[i++] = static_cast<uint8_t>(GetBits(8));
    const bool ok = !shortInput;
    shortInput = shortInput || before;
    return ok;
  }

 private:
  static uint64_t Mask(int n) { return n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1); }

  void NoteShort() {
    shortInput = true;
    if (InputGone()) {
      atEnd = true;
    } else if (++shortRun_ >= kShortRunBeforeSleep) {
      // Only a stuck source (no parser installed) gives nothing this often
      // in a row; do not spin while the job comes to its end.
      SleepMs(1);
      shortRun_ = 0;
    }
  }

  void Fetch() {
    uint8_t b[4];
    bitsLeft_ = 32;
    if (!atEnd && ReadStaged(b, 4, 1) == 1) {
      word_ = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      shortRun_ = 0;
      return;
    }
    word_ = 0;
    if (!atEnd) NoteShort();
    shortInput = true;
  }

  uint64_t word_ = 0;
  int bitsLeft_ = 0;
  int shortRun_ = 0;
};

}  // namespace

// ----------------------------------------------------------------- headers

bool ParseBitStreamInfo(const uint8_t* frame, size_t length, BitStreamInfo* out) {
  if (length < 8 || frame[0] != 0x0B || frame[1] != 0x77) return false;
  BitStreamInfo b;
  b.fscod = frame[4] >> 6;
  b.frmsizecod = frame[4] & 0x3F;
  b.bsid = frame[5] >> 3;
  b.bsmod = frame[5] & 0x07;
  // From byte 6 on the fields depend on the channel mode.
  const uint32_t bits = uint32_t{frame[6]} << 8 | frame[7];
  int at = 16;
  auto take = [&](int n) {
    at -= n;
    return static_cast<uint8_t>((bits >> at) & ((1u << n) - 1));
  };
  b.acmod = take(3);
  if ((b.acmod & 1) && b.acmod != 1) b.cmixlev = take(2);
  if (b.acmod & 4) b.surmixlev = take(2);
  if (b.acmod == 2) b.dsurmod = take(2);
  b.lfeon = take(1);
  b.nfchans = kChannelsOfMode[b.acmod];
  *out = b;
  return true;
}

std::array<uint8_t, kDvdWavHeaderSize> BuildDvdWavHeader(uint32_t dataCount) {
  std::array<uint8_t, kDvdWavHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  PutLe32(&h[4], dataCount + 38);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  PutLe32(&h[16], 18);
  PutLe16(&h[20], 1);
  PutLe16(&h[22], 2);
  PutLe32(&h[24], kDvdOutputRate);
  PutLe32(&h[28], kDvdOutputRate * 4);
  PutLe16(&h[32], 4);
  PutLe16(&h[34], 16);
  PutLe16(&h[36], 0);
  std::memcpy(&h[38], "data", 4);
  PutLe32(&h[42], dataCount);
  return h;
}

// ------------------------------------------------------------ levels, mix, gains

DecoderSettings DecoderSettingsFromGlobals() {
  DecoderSettings s;
  s.normalGain = g_settings.normalGain;
  s.inverseSquaredGain = g_settings.inverseSquaredGain;
  s.centerLevel = g_settings.centerLevel;
  s.rearLevel = g_settings.rearLevel;
  s.lfeLevel = g_settings.lfeLevel;
  return s;
}

void ApplyChannelLevel(float* samples, size_t count, uint32_t level) {
  if (level <= 1) return;
  const float g = level >= 1000 ? 0.0f : static_cast<float>(level * 0.01 + 1.0);
  for (size_t i = 0; i < count; ++i) {
    const float s = samples[i];
    const float d = 1.0f - std::fabs(s);
    samples[i] = g * s * d * d;
  }
}

void AdjustChannelLevels(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings) {
  switch (bsi.acmod) {
    case 1: ApplyChannelLevel(block.s[0], 256, settings.centerLevel); break;
    case 3: ApplyChannelLevel(block.s[1], 256, settings.centerLevel); break;
    case 4: ApplyChannelLevel(block.s[2], 256, settings.rearLevel); break;
    case 5:
      ApplyChannelLevel(block.s[1], 256, settings.centerLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      break;
    case 6:
      ApplyChannelLevel(block.s[2], 256, settings.rearLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      break;
    case 7:
      ApplyChannelLevel(block.s[1], 256, settings.centerLevel);
      ApplyChannelLevel(block.s[3], 256, settings.rearLevel);
      ApplyChannelLevel(block.s[4], 256, settings.rearLevel);
      break;
    default: break;
  }
  if (bsi.lfeon) ApplyChannelLevel(block.s[5], 256, settings.lfeLevel);
}

namespace {

// Truncation toward zero of an extended-precision product (a product of two
// floats is exact in double). Terms are kept within +-2^28 so that the sum of
// five of them fits 32 bits; a sample that large only comes from a damaged
// frame, and such sums saturate anyway. NaN counts as 0. Written without
// branches so the sample loops vectorise.
inline int32_t T(double x) {
  x = x == x ? x : 0.0;
  x = std::min(std::max(x, -268435456.0), 268435456.0);
  return static_cast<int32_t>(x);
}

inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::min(std::max(v, -32768), 32767)); }

// (sum + 2) >> 2: divide by 4, rounding to nearest with ties upward.
inline int32_t Quarter(int32_t sum) { return (sum + 2) >> 2; }

struct MixWeights {
  double u;             // front weight
  double centreWeight;  // the single channel of 1/0
  double cw;            // centre into both sides
  double sw;            // surround
  double lw;            // LFE
};

// One channel mode's table row over the 256 frames; `front` and `back` pick
// the positions, `quarter` says whether the sides are divided by 4.
template <int kAcmod, bool kLfe>
void MixBlock(const DecodedBlock& block, const MixWeights& w, int16_t* out) {
  const float k3dB = 0.707106781f;
  const auto& s = block.s;
  for (int i = 0; i < 256; ++i) {
    const int32_t e = kLfe ? T(w.lw * s[5][i]) : 0;
    int32_t left;
    int32_t right;
    if constexpr (kAcmod == 0 || kAcmod == 2) {
      left = T(w.u * s[0][i]);
      right = T(w.u * s[1][i]);
      if (kLfe) {
        left = Quarter(left + e);
        right = Quarter(right + e);
      }
    } else if constexpr (kAcmod == 1) {
      left = T(w.centreWeight * s[0][i]);
      if (kLfe) left = Quarter(left + e);
      right = left;
    } else if constexpr (kAcmod == 3) {
      const int32_t c = T(w.cw * s[1][i]);
      left = Quarter(T(w.u * s[0][i]) + c + e);
      right = Quarter(T(w.u * s[2][i]) + c + e);
    } else if constexpr (kAcmod == 4) {
      const int32_t sx = T(w.sw * s[2][i] * double{k3dB});
      left = Quarter(T(w.u * s[0][i]) - sx + e);
      right = Quarter(T(w.u * s[1][i]) + sx + e);
    } else if constexpr (kAcmod == 5) {
      const int32_t c = T(w.cw * s[1][i]);
      const int32_t sx = T(w.sw * s[3][i] * double{k3dB});
      left = Quarter(T(w.u * s[0][i]) + c - sx + e);
      right = Quarter(T(w.u * s[2][i]) + c + sx + e);
    } else if constexpr (kAcmod == 6) {
      const int32_t sx = T(w.sw * static_cast<float>(s[2][i] + s[3][i]));
      left = Quarter(T(w.u * s[0][i]) - sx + e);
      right = Quarter(T(w.u * s[1][i]) + sx + e);
    } else {
      const int32_t c = T(w.cw * s[1][i]);
      const int32_t sx = T(w.sw * static_cast<float>(s[3][i] + s[4][i]));
      left = Quarter(T(w.u * s[0][i]) + c - sx + e);
      right = Quarter(T(w.u * s[2][i]) + c + sx + e);
    }
    out[2 * i] = Sat16(left);
    out[2 * i + 1] = Sat16(right);
  }
}

template <int kAcmod>
void MixBlockLfe(const DecodedBlock& block, const MixWeights& w, bool lfe, int16_t* out) {
  if (lfe) {
    MixBlock<kAcmod, true>(block, w, out);
  } else {
    MixBlock<kAcmod, false>(block, w, out);
  }
}

}  // namespace

void DownmixToStereo(const DecodedBlock& block, const BitStreamInfo& bsi, int16_t out[512]) {
  // Constants in single precision, as the mix levels are coded.
  static const float kCentreMix[4] = {0.707106781f, 0.5956621f, 0.5f, 0.5956621f};
  static const float kSurroundMix[4] = {0.707106781f, 0.5f, 1.0f, 1.0f};
  const float k3dB = 0.707106781f;
  const float cmix = kCentreMix[bsi.cmixlev & 3];
  const float smix = kSurroundMix[bsi.surmixlev & 3];
  MixWeights w;
  w.u = bsi.acmod == 0 ? cmix * 32000.0f : 32000.0f;
  w.centreWeight = cmix * k3dB * 32000.0f;
  w.cw = cmix * 32000.0f;
  w.sw = smix * 32000.0f;
  w.lw = k3dB * 101192.88512f;
  const bool lfe = bsi.lfeon != 0;
  switch (bsi.acmod & 7) {
    case 0: MixBlockLfe<0>(block, w, lfe, out); break;
    case 1: MixBlockLfe<1>(block, w, lfe, out); break;
    case 2: MixBlockLfe<2>(block, w, lfe, out); break;
    case 3: MixBlockLfe<3>(block, w, lfe, out); break;
    case 4: MixBlockLfe<4>(block, w, lfe, out); break;
    case 5: MixBlockLfe<5>(block, w, lfe, out); break;
    case 6: MixBlockLfe<6>(block, w, lfe, out); break;
    default: MixBlockLfe<7>(block, w, lfe, out); break;
  }
}

int16_t ApplyNormalGain(int16_t x, uint32_t gain) {
  if (gain < 1) return x;
  const double g = gain * 0.01 + 1.0;
  const double v = x;
  const double room = 32000.0 - std::min(std::fabs(v), 32000.0);
  return Sat16(T(v * g * room / 32000.0));
}

int16_t ApplyInverseSquaredGain(int16_t x, uint32_t gain) {
  if (gain < 1) return x;
  const double g = gain * 0.01 + 1.0;
  const double v = x;
  const double f = (32000.0 - std::min(std::fabs(v), 32000.0)) / 32000.0;
  return Sat16(T(v * g * (f * f)));
}

// ------------------------------------------------------------------- output

bool OpenClipOutput(int bitsPerSample, int rate, int channels, const std::string& path) {
  s_out.open = false;
  if (bitsPerSample != 16 || channels != 2 ||
      !s_out.resampler.Open(rate, kDvdOutputRate, 2, Resampler::SampleType::kInt16)) {
    LogLine("dvd: cannot convert %d Hz audio to %u Hz: the clip gets no output", rate, kDvdOutputRate);
    return false;
  }
  s_out.open = true;
  s_out.target = g_pcmTarget.load();
  s_out.wavPath = path;
  if (s_out.target == kPcmToWav) {
    static const uint8_t kZeros[kDvdWavHeaderSize] = {};
    s_out.wav = std::fopen(path.c_str(), "wb");
    if (s_out.wav == nullptr) {
      LogLine("dvd: cannot create %s: %s", path.c_str(), std::strerror(errno));
    } else if (std::fwrite(kZeros, 1, sizeof kZeros, s_out.wav) != sizeof kZeros) {
      CloseWavOnError("write");
      std::remove(path.c_str());
    }
  }
  s_out.accepted = 0;
  s_out.written = 0;
  return true;
}

uint32_t BufferPcm(const uint8_t* bytes, uint32_t count, bool flush) {
  if (flush) {
    if (s_out.buffer != nullptr) Deliver();
    return 0;
  }
  if (static_cast<int64_t>(g_decodedSeconds.load()) < static_cast<int64_t>(g_skipSeconds.load())) return 0;
  if (s_out.buffer == nullptr) {
    s_out.buffer = static_cast<uint8_t*>(std::malloc(kOutputBufferSize));
    if (s_out.buffer == nullptr) return 0;
  }
  uint32_t accepted = 0;
  while (count > 0) {
    const uint32_t room = kOutputBufferSize - s_out.bufferFill;
    if (s_out.bufferFill >= kOutputFlushMark || room < std::min(count, kOutputBufferSize)) Deliver();
    const uint32_t take = std::min(count, kOutputBufferSize - s_out.bufferFill);
    std::memcpy(s_out.buffer + s_out.bufferFill, bytes, take);
    s_out.bufferFill += take;
    bytes += take;
    count -= take;
    accepted += take;
  }
  s_out.accepted += accepted;
  return accepted;
}

namespace {

void BuildGainTable() {
  if (s_out.gainTable.size() == 65536 && s_out.tableNormalGain == s_out.settings.normalGain &&
      s_out.tableInverseSquaredGain == s_out.settings.inverseSquaredGain) {
    return;
  }
  s_out.tableNormalGain = s_out.settings.normalGain;
  s_out.tableInverseSquaredGain = s_out.settings.inverseSquaredGain;
  s_out.gainTable.resize(65536);
  for (int x = -32768; x <= 32767; ++x) {
    const int16_t v = ApplyNormalGain(static_cast<int16_t>(x), s_out.settings.normalGain);
    s_out.gainTable[static_cast<size_t>(x + 32768)] = ApplyInverseSquaredGain(v, s_out.settings.inverseSquaredGain);
  }
}

// OutputBlock on a block it may change.
void OutputOwnBlock(DecodedBlock& block, const BitStreamInfo& bsi) {
  if (!s_out.open) return;
  AdjustChannelLevels(block, bsi, s_out.settings);
  int16_t pcm[512];
  DownmixToStereo(block, bsi, pcm);
  if (!s_out.gainTableReady) {
    BuildGainTable();
    s_out.gainTableReady = true;
  }
  const int16_t* gain = s_out.gainTable.data() + 32768;
  for (int16_t& x : pcm) x = gain[x];
  // The samples as little-endian bytes, left first.
  uint8_t bytes[1024];
  for (int i = 0; i < 512; ++i) PutLe16(&bytes[2 * i], static_cast<uint16_t>(pcm[i]));
  s_out.converted.clear();
  s_out.resampler.Process(bytes, 256, s_out.converted);
  if (!s_out.converted.empty()) {
    BufferPcm(s_out.converted.data(), static_cast<uint32_t>(s_out.converted.size()));
  }
}

}  // namespace

void OutputBlock(const DecodedBlock& decoded, const BitStreamInfo& bsi) {
  if (!s_out.open) return;
  DecodedBlock block = decoded;
  OutputOwnBlock(block, bsi);
}

void CloseClipOutput(const std::string& path) {
  if (s_out.open) {
    s_out.converted.clear();
    s_out.resampler.Flush(s_out.converted);
    if (!s_out.converted.empty()) {
      BufferPcm(s_out.converted.data(), static_cast<uint32_t>(s_out.converted.size()));
    }
  }
  BufferPcm(nullptr, 0, true);
  if (s_out.wav != nullptr) {
    const bool closed = std::fclose(s_out.wav) == 0;
    s_out.wav = nullptr;
    if (!closed) LogLine("dvd: cannot close %s: %s", path.c_str(), std::strerror(errno));
    const auto header = BuildDvdWavHeader(static_cast<uint32_t>(s_out.written));
    std::FILE* f = std::fopen(path.c_str(), "rb+");
    if (f == nullptr || std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, header.size(), f) != header.size()) {
      LogLine("dvd: cannot write the header of %s", path.c_str());
    }
    if (f != nullptr) std::fclose(f);
  }
  s_out.resampler.Close();
  s_out.open = false;
  std::free(s_out.buffer);
  s_out.buffer = nullptr;
  s_out.bufferFill = 0;
}

uint64_t ClipOutputBytes() { return s_out.accepted; }

// ----------------------------------------------------------------- decoder

int DecodeClip(const std::string& path) {
  g_decoderDone.store(0);
  g_decodedSeconds.store(0);
  RestartSectorByteSource();
  ResetClipOutput();
  s_out.settings = DecoderSettingsFromGlobals();
  s_out.gainTableReady = false;
  g_audioSubstreamId.store(SubstreamIdForIndex(g_settings.dvdStreamIndex));

  InstallParserSource();
  Ac3Reader reader;
  reader.Start();

  a52_state_t* state = a52_init(0);
  if (state == nullptr) LogLine("dvd: cannot start the AC-3 decoder; the clip is read without output");
  std::vector<uint8_t> frame(kMaxFrameBytes + kFramePadding, 0);
  DecodedBlock block;

  uint64_t completeFrames = 0;
  int rate = 0;
  bool outputTried = false;
  bool stop = false;
  while (!stop) {
    // Sync word: 16 bits, then one more bit at a time.
    reader.ClearShort();
    uint32_t v = reader.GetBits(16);
    uint32_t shifted = 0;
    while (v != kSyncWord) {
      if (reader.atEnd || (shifted > 32 && g_sourceDone.load())) {
        stop = true;
        break;
      }
      v = ((v << 1) | reader.GetBits(1)) & 0xFFFF;
      ++shifted;
    }
    if (stop) break;

    // Header and the rest of the frame.
    frame[0] = 0x0B;
    frame[1] = 0x77;
    reader.ClearShort();
    bool complete = reader.ReadBytes(&frame[2], kHeaderBytes - 2);
    int flags = 0;
    int frameRate = 0;
    int bitRate = 0;
    const int length = complete ? a52_syncinfo(frame.data(), &flags, &frameRate, &bitRate) : 0;
    if (length <= 0 || static_cast<size_t>(length) > kMaxFrameBytes) {
      // Not a frame (or the input ended inside its header): search on.
      if (reader.atEnd || g_sourceDone.load()) stop = true;
      continue;
    }
    complete = reader.ReadBytes(&frame[kHeaderBytes], static_cast<size_t>(length) - kHeaderBytes);
    if (!complete) {
      // Cut off by the end of the input (or by lost packets): not decoded.
      if (reader.atEnd || g_sourceDone.load()) stop = true;
      continue;
    }
    BitStreamInfo bsi;
    ParseBitStreamInfo(frame.data(), static_cast<size_t>(length), &bsi);

    if (!outputTried) {
      outputTried = true;
      rate = frameRate;
      OpenClipOutput(16, rate, 2, path);
    }
    if (g_sourceDone.load()) stop = true;

    bool abandoned = true;
    if (state != nullptr) {
      sample_t level = 1.0f;
      int outFlags = flags;
      if (a52_frame(state, frame.data(), &outFlags, &level, 0.0f) == 0 &&
          (outFlags & A52_CHANNEL_MASK) <= A52_DOLBY &&
          kChannelsOfMode[outFlags & A52_CHANNEL_MASK] == bsi.nfchans) {
        a52_dynrng(state, nullptr, nullptr);
        const bool lfe = (outFlags & A52_LFE) != 0;
        abandoned = false;
        for (int b = 0; b < 6; ++b) {
          if (a52_block(state) != 0) {
            abandoned = true;  // the rest of the frame is lost; what was output stays
            break;
          }
          const sample_t* samples = a52_samples(state);
          const sample_t* channels = samples + (lfe ? 256 : 0);
          for (int c = 0; c < 5; ++c) {
            if (c < bsi.nfchans) {
              std::memcpy(block.s[c], channels + 256 * c, sizeof block.s[c]);
            } else {
              std::memset(block.s[c], 0, sizeof block.s[c]);
            }
          }
          if (lfe) {
            std::memcpy(block.s[5], samples, sizeof block.s[5]);
          } else {
            std::memset(block.s[5], 0, sizeof block.s[5]);
          }
          OutputOwnBlock(block, bsi);
          g_decodedSeconds.store(static_cast<uint32_t>(static_cast<double>(completeFrames) * kSamplesPerFrame / rate));
        }
      }
    }
    if (g_sourceDone.load()) stop = true;
    if (!abandoned) ++completeFrames;
  }

  if (state != nullptr) a52_free(state);
  if (outputTried) CloseClipOutput(path);
  // No more sectors will be taken: a job still writing must not wait for room.
  g_sectorRing.readerDone.store(1);
  g_decoderDone.store(1);
  return 0;
}

}  // namespace tavik
