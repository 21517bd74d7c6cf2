#include "dvd/clip_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "platform/resampler.h"

namespace tavik {

namespace {

// The largest data count whose RIFF size (data + 38) still fits 32 bits.
constexpr uint64_t kMaxWavData = 0xFFFFFFD8u;

struct ClipOutput {
  DecoderSettings settings;
  OutputGainTable gains;
  ClipFrameRange range;
  uint64_t position = 0;  // output frames converted so far, kept or not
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

// Converted frames: the part inside the clip's range goes on to BufferPcm.
void KeepInRange(const uint8_t* bytes, size_t count) {
  const uint64_t frames = count / kDvdFrameBytes;
  const uint64_t first = s_out.position;
  const uint64_t last = first + frames;  // exclusive
  s_out.position = last;
  const uint64_t from = std::max(first, s_out.range.begin);
  const uint64_t to = std::min(last, s_out.range.end);
  if (from >= to) return;
  BufferPcm(bytes + (from - first) * kDvdFrameBytes, static_cast<uint32_t>((to - from) * kDvdFrameBytes));
}

void ConvertAndKeep(const uint8_t* bytes, size_t frames) {
  s_out.converted.clear();
  s_out.resampler.Process(bytes, frames, s_out.converted);
  if (!s_out.converted.empty()) KeepInRange(s_out.converted.data(), s_out.converted.size());
}

}  // namespace

ClipFrameRange ClipFrameRangeFor(int32_t skipSeconds, uint32_t endSeconds) {
  ClipFrameRange r;
  r.begin = skipSeconds > 0 ? static_cast<uint64_t>(skipSeconds) * kDvdOutputRate : 0;
  r.end = endSeconds > 0 ? uint64_t{endSeconds} * kDvdOutputRate : UINT64_MAX;
  return r;
}

std::array<uint8_t, kDvdWavHeaderSize> BuildDvdWavHeader(uint32_t dataCount) {
  return BuildWavHeaderWithExtraSize(WavFormat{kDvdOutputRate, 2, 16}, dataCount);
}

void ResetClipOutput(const DecoderSettings& settings, ClipFrameRange range) {
  s_out.resampler.Close();
  s_out.open = false;
  s_out.settings = settings;
  s_out.gains.Prepare(settings.normalGain, settings.inverseSquaredGain);
  s_out.range = range;
  s_out.position = 0;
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

void OutputStereo(const int16_t* pcm, size_t frames) {
  if (!s_out.open || ClipOutputComplete()) return;
  // The samples as little-endian bytes, left first.
  uint8_t bytes[256 * kDvdFrameBytes];
  while (frames > 0) {
    const size_t n = std::min<size_t>(frames, 256);
    for (size_t i = 0; i < 2 * n; ++i) PutLe16(&bytes[2 * i], static_cast<uint16_t>(pcm[i]));
    ConvertAndKeep(bytes, n);
    pcm += 2 * n;
    frames -= n;
  }
}

void OutputBlock(const DecodedBlock& decoded, const BitStreamInfo& bsi) {
  if (!s_out.open || ClipOutputComplete()) return;
  DecodedBlock block = decoded;
  int16_t pcm[512];
  MixBlockToStereo(block, bsi, s_out.settings, s_out.gains, pcm);
  OutputStereo(pcm, 256);
}

void CloseClipOutput(const std::string& path) {
  if (s_out.open && !ClipOutputComplete()) {
    s_out.converted.clear();
    s_out.resampler.Flush(s_out.converted);
    if (!s_out.converted.empty()) KeepInRange(s_out.converted.data(), s_out.converted.size());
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

bool ClipOutputComplete() { return s_out.position >= s_out.range.end; }

}  // namespace tavik
