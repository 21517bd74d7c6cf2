#include "dvd/ac3_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "dvd/a52_api.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "platform/system.h"

namespace tavik {

namespace {

constexpr uint32_t kSyncWord = 0x0B77;
constexpr size_t kHeaderBytes = 7;        // what a52_syncinfo looks at
constexpr size_t kMaxFrameBytes = 3840;   // 640 kbps at 32 kHz
// liba52 reads a damaged frame's fields wherever they point; this much zero
// padding after the frame keeps every such read inside our buffer.
constexpr size_t kFramePadding = 32768;

// Bytes asked of the staging buffer at a time.
constexpr size_t kFetchBytes = 4096;
// Zero bytes kept after the reader's data, so a read of up to 40 bits never
// leaves the buffer.
constexpr size_t kReaderPadding = 8;

// Reads in a row that brought nothing (each one a parser step that found no
// audio) before the reader starts to sleep between tries.
constexpr int kEmptyRunBeforeSleep = 1000;

const uint8_t kChannelsOfMode[11] = {2, 1, 2, 3, 3, 4, 4, 5, 1, 1, 2};

bool InputGone() {
  return g_sourceDone.load() || g_encoderDone.load() || g_stagingBuffer == nullptr ||
         (SectorInputFinished() && g_bitReader.buffer == nullptr);
}

// Reads the staged sub-stream, most significant bit first. It keeps the bytes
// from the last Compact on, so the decoder can step back to any position
// after it (to just behind a false sync word).
class Ac3Reader {
 public:
  // The input has ended for good; reads past its last byte give zeros.
  bool atEnd = false;

  // Drops the bytes before the current one; earlier positions are gone.
  void Compact() {
    const size_t byte = std::min(bit_ >> 3, size_);
    if (byte == 0) return;
    std::memmove(buf_.data(), buf_.data() + byte, size_ - byte + kReaderPadding);
    size_ -= byte;
    bit_ -= byte * 8;
  }

  size_t Position() const { return bit_; }
  void Rewind(size_t bit) { bit_ = bit; }

  // n = 1..32 bits.
  uint32_t GetBits(int n) {
    const size_t byte = bit_ >> 3;
    const size_t offset = bit_ & 7;
    if (!Have((offset + static_cast<size_t>(n) + 7) / 8) && byte + 5 > buf_.size()) {
      bit_ += static_cast<size_t>(n);
      return 0;
    }
    const uint8_t* p = buf_.data() + byte;
    const uint64_t w = uint64_t{p[0]} << 32 | uint64_t{p[1]} << 24 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 8 | p[4];
    bit_ += static_cast<size_t>(n);
    return static_cast<uint32_t>((w >> (40 - offset - static_cast<size_t>(n))) & ((uint64_t{1} << n) - 1));
  }

  // n whole bytes. False when the input ended first (the rest read as zeros).
  bool ReadBytes(uint8_t* dst, size_t n) {
    if (bit_ % 8 != 0) {
      const bool ok = Have(n + 1);
      for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(GetBits(8));
      return ok;
    }
    const bool ok = Have(n);
    const size_t byte = bit_ >> 3;
    const size_t held = byte < size_ ? std::min(n, size_ - byte) : 0;
    std::memcpy(dst, buf_.data() + byte, held);
    std::memset(dst + held, 0, n - held);
    bit_ += n * 8;
    return ok;
  }

 private:
  // Makes `bytes` bytes from the current byte on available. False when the
  // input ended first.
  bool Have(size_t bytes) {
    const size_t need = (bit_ >> 3) + bytes;
    while (size_ < need) {
      if (atEnd) return false;
      Fetch(std::max(need - size_, kFetchBytes));
    }
    return true;
  }

  void Fetch(size_t want) {
    want = std::min<size_t>(want, kStagingSize / 2);
    if (buf_.size() < size_ + want + kReaderPadding) buf_.resize(size_ + want + kReaderPadding, 0);
    const int32_t got = ReadStaged(buf_.data() + size_, 1, static_cast<int32_t>(want));
    if (got > 0) {
      size_ += static_cast<size_t>(got);
      std::memset(buf_.data() + size_, 0, kReaderPadding);
      emptyRun_ = 0;
      return;
    }
    if (InputGone()) {
      atEnd = true;
    } else if (++emptyRun_ >= kEmptyRunBeforeSleep) {
      // Only a stuck source (no parser installed) gives nothing this often
      // in a row; do not spin while the job comes to its end.
      SleepMs(1);
      emptyRun_ = 0;
    }
  }

  std::vector<uint8_t> buf_ = std::vector<uint8_t>(kFetchBytes + kReaderPadding, 0);
  size_t size_ = 0;  // bytes held
  size_t bit_ = 0;   // position of the next bit
  int emptyRun_ = 0;
};

// Copies liba52's samples of one block into the six positions.
void TakeBlock(const sample_t* samples, bool lfe, int nfchans, DecodedBlock& block) {
  const sample_t* channels = samples + (lfe ? 256 : 0);
  for (int c = 0; c < 5; ++c) {
    if (c < nfchans) {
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
}

}  // namespace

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

void DecodeClip(const std::string& path) {
  g_decoderDone.store(0);
  g_decodedSeconds.store(0);
  RestartSectorByteSource();
  ResetClipOutput(DecoderSettingsFromGlobals(), ClipFrameRangeFor(g_skipSeconds.load(), ClipEndSeconds()));
  g_audioSubstreamId.store(SubstreamIdForIndex(g_settings.dvdStreamIndex));

  InstallParserSource();
  Ac3Reader reader;

  a52_state_t* state = a52_init(0);
  if (state == nullptr) LogLine("dvd: cannot start the AC-3 decoder; the clip is read without output");
  std::vector<uint8_t> frame(kMaxFrameBytes + kFramePadding, 0);
  DecodedBlock block;

  uint64_t completeFrames = 0;
  int rate = 0;
  bool outputTried = false;
  bool stop = false;
  while (!stop && !ClipOutputComplete()) {
    // Sync word: 16 bits, then one more bit at a time.
    reader.Compact();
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
    // Where the search goes on when this turns out to be no frame: the byte
    // after the sync word.
    const size_t afterSync = reader.Position();

    // Header and the rest of the frame.
    frame[0] = 0x0B;
    frame[1] = 0x77;
    bool complete = reader.ReadBytes(&frame[2], kHeaderBytes - 2);
    int flags = 0;
    int frameRate = 0;
    int bitRate = 0;
    const int length = complete ? a52_syncinfo(frame.data(), &flags, &frameRate, &bitRate) : 0;
    if (length <= 0 || static_cast<size_t>(length) > kMaxFrameBytes) {
      // Not a frame (or the input ended inside its header): search on.
      if (reader.atEnd || g_sourceDone.load()) break;
      reader.Rewind(afterSync);
      continue;
    }
    complete = reader.ReadBytes(&frame[kHeaderBytes], static_cast<size_t>(length) - kHeaderBytes);
    if (!complete) break;  // cut off by the end of the input: not decoded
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
          TakeBlock(a52_samples(state), lfe, bsi.nfchans, block);
          OutputBlock(block, bsi);
          g_decodedSeconds.store(static_cast<uint32_t>(static_cast<double>(completeFrames) * kSamplesPerFrame / rate));
        }
      }
    }
    if (g_sourceDone.load()) stop = true;
    if (abandoned) {
      reader.Rewind(afterSync);
    } else {
      ++completeFrames;
    }
  }

  if (state != nullptr) a52_free(state);
  if (outputTried) CloseClipOutput(path);
  // No more sectors will be taken: a job still writing must not wait for room.
  g_sectorRing.readerDone.store(1);
  g_decoderDone.store(1);
}

}  // namespace tavik
