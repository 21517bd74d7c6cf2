// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/ac3_decoder.h"
#include "dvd/clip_streams.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
// Runs queued or being decoded at a time (memory: a run holds at most
// 32 x 3840 bytes of frames and 32 x 6 x 1 KiB of samples).
constexpr uint64_t kRunsInFlight = 4;
// At most this many frames are decoded ahead of a run to prime its decoder.
constexpr size_t kMaxLeadFrames = 4;

std::atomic<unsigned> s_decodeThreads{0};

// Bytes asked of the staging buffer at a time.
constexpr size_t kFetchBytes = 4096;
// Zero bytes kept after the reader's data, so a read of up to 40 bits never
// leaves the buffer.
constexpr size_t kReaderPadding = 8;

// Reads in a row that brought nothing (each one a parser step that found no
// audio) before the reader starts to sleep between tries.
constexpr int kEmptyRunBeforeSleep = 1000;

const uint8_t kChannelsOfMode[11] = {2, 1, 2, 3, 3, 4, 4, 5, 1, 1, 2};

// For each byte value, the bit offset at which a sync word starting in the
// byte before has this byte as its middle byte (bits 8 - s .. 15 - s of the
// word), or -1: the eight values are distinct.
constexpr std::array<int16_t, 256> MakeSyncShiftOfMiddle() {
  std::array<int16_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int s = 0; s < 8; ++s) t[(kSyncWord >> s) & 0xFF] = static_cast<int16_t>(s);
  return t;
}
constexpr std::array<int16_t, 256> kSyncShiftOfMiddle = MakeSyncShiftOfMiddle();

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

  // Moves to just after the first sync word from the current position on,
  // at any bit offset (a damaged stream shifts frames by whole bits), and
  // returns true. False when the input ends first, or when the job stops
  // and the search has passed 33 positions. The word's middle byte gives
  // the one bit offset it can start at, so the search looks at each byte
  // once instead of at each bit.
  bool SkipToSyncWord() {
    const size_t start = bit_;
    size_t p = start;  // no sync word starts before bit p
    size_t limit = g_sourceDone.load() ? start + 33 : SIZE_MAX;
    while (true) {
      size_t m = (p >> 3) + 1;  // middle byte of the word starting in byte m - 1
      for (; m + 1 < size_; ++m) {
        const int s = kSyncShiftOfMiddle[buf_[m]];
        if (s < 0) continue;
        const size_t at = (m - 1) * 8 + static_cast<size_t>(s);
        if (at < p) continue;
        if (at > limit) return false;
        const uint32_t w = uint32_t{buf_[m - 1]} << 16 | uint32_t{buf_[m]} << 8 | buf_[m + 1];
        if (((w >> (8 - s)) & 0xFFFF) == kSyncWord) {
          bit_ = at + 16;
          return true;
        }
      }
      // Words with middle byte m on are open: fetch up to the byte after it.
      p = std::max(p, (m - 1) * 8);
      if (p > limit) return false;
      if (limit == SIZE_MAX && p > start + 33 && g_sourceDone.load()) return false;
      bit_ = p;
      if (!Have(3)) break;
    }
    // The input ended: the last few positions, with the bits that are held.
    for (; p + 16 <= size_ * 8 && p <= limit; ++p) {
      bit_ = p;
      if (GetBits(16) == kSyncWord) return true;
    }
    return false;
  }

  // n = 1..32 bits.
  uint32_t GetBits(int n) {
    const size_t byte = bit_ >> 3;
    const size_t offset = bit_ & 7;
    // Five bytes held from here on (the usual case, as in the bit-by-bit
    // search for a sync word): nothing to fetch.
    if (byte + 5 > size_ && !Have((offset + static_cast<size_t>(n) + 7) / 8) && byte + 5 > buf_.size()) {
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

// CRC-16 with the polynomial x^16 + x^15 + x^2 + 1, most significant bit
// first, as the frames carry it.
constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) != 0 ? (c << 1) ^ 0x8005 : c << 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

// Table k: the CRC of a byte followed by k zero bytes, so that eight bytes
// are taken at once (every frame is checked, also those of a chapter's
// title read before its begin mark).
constexpr std::array<std::array<uint16_t, 256>, 8> MakeCrcSlices() {
  std::array<std::array<uint16_t, 256>, 8> t{};
  t[0] = MakeCrcTable();
  for (size_t k = 1; k < 8; ++k) {
    for (size_t i = 0; i < 256; ++i) {
      const uint16_t c = t[k - 1][i];
      t[k][i] = static_cast<uint16_t>((c << 8) ^ t[0][c >> 8]);
    }
  }
  return t;
}
constexpr std::array<std::array<uint16_t, 256>, 8> kCrcSlices = MakeCrcSlices();

uint16_t Crc16(uint16_t crc, const uint8_t* p, size_t n) {
  const auto& t = kCrcSlices;
  for (; n >= 8; n -= 8, p += 8) {
    crc = static_cast<uint16_t>(t[7][((crc >> 8) ^ p[0]) & 0xFF] ^ t[6][(crc ^ p[1]) & 0xFF] ^ t[5][p[2]] ^
                                t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; n > 0; --n, ++p) crc = static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

// Both CRCs of a whole frame: crc1 makes the CRC of the bytes after the sync
// word up to 5/8 of the frame zero, crc2 (the last two bytes) that of the
// rest; so the CRC runs to zero at both points. A false sync word passes
// both with a chance of about 1 in 2^32.
bool CrcsHold(const uint8_t* frame, size_t length) {
  const size_t firstPart = ((length >> 2) + (length >> 4)) << 1;
  const uint16_t crc = Crc16(0, frame + 2, firstPart - 2);
  return crc == 0 && Crc16(crc, frame + firstPart, length - firstPart) == 0;
}

// Copies liba52's samples of one block into the six positions.
// "Keep all channels": every block is written as 256 frames of seven
// slots in the WAV order of their speakers (L R C LFE BL BR BC), a slot the
// frame's mode lacks left at 0; the output stage keeps the slots of the
// first frame's layout (KeptLayoutMask). No levels, no downmix, no gains.
constexpr int kKeptSlots = 7;
constexpr uint32_t kSlotSpeakers[kKeptSlots] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100};
enum Slot { kL, kR, kC, kLfe, kBl, kBr, kBc };

// The slots of the full-bandwidth channels of each A/52 channel mode, in
// the stream's order.
constexpr int kModeSlots[8][5] = {
    {kL, kR, -1, -1, -1},    // 1+1: the two mono channels as left and right
    {kC, -1, -1, -1, -1},    // 1/0
    {kL, kR, -1, -1, -1},    // 2/0
    {kL, kC, kR, -1, -1},    // 3/0
    {kL, kR, kBc, -1, -1},   // 2/1
    {kL, kC, kR, kBc, -1},   // 3/1
    {kL, kR, kBl, kBr, -1},  // 2/2
    {kL, kC, kR, kBl, kBr},  // 3/2
};

uint32_t KeptLayoutMask(const BitStreamInfo& bsi) {
  uint32_t mask = bsi.lfeon ? kSlotSpeakers[kLfe] : 0;
  for (int c = 0; c < 5; ++c) {
    const int slot = kModeSlots[bsi.acmod & 7][c];
    if (slot >= 0) mask |= kSlotSpeakers[slot];
  }
  return mask;
}

int16_t ToInt16(float v) {
  const float s = v * 32768.0f;
  if (s >= 32767.0f) return 32767;
  if (s <= -32768.0f) return -32768;
  return static_cast<int16_t>(std::lrint(s));
}

void KeepBlock(const DecodedBlock& block, const BitStreamInfo& bsi, int16_t* out) {
  std::memset(out, 0, sizeof(int16_t) * 256 * kKeptSlots);
  for (int c = 0; c < 5; ++c) {
    const int slot = kModeSlots[bsi.acmod & 7][c];
    if (slot < 0) continue;
    for (int i = 0; i < 256; ++i) out[i * kKeptSlots + slot] = ToInt16(block.s[c][i]);
  }
  if (bsi.lfeon) {
    for (int i = 0; i < 256; ++i) out[i * kKeptSlots + kLfe] = ToInt16(block.s[5][i]);
  }
}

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

struct FoundFrame {
  size_t offset = 0;  // in Run::bytes
  size_t length = 0;
  int flags = 0;  // a52_syncinfo's
  BitStreamInfo bsi;
};

// What decoding one frame gave.
struct FrameResult {
  int blocks = 0;         // blocks output, 0..6
  bool complete = false;  // all six: the frame counts in g_decodedSeconds
};

// Frames found in a row, decoded together by one decoder.
struct Run {
  uint64_t seq = 0;      // order of delivery
  size_t warmUpFrames = 0;  // the first frames only prime the decoder; their output is dropped
  std::vector<uint8_t> bytes;
  std::vector<FoundFrame> frames;
  std::vector<FrameResult> results;  // one per frame of the run's own
  std::vector<int16_t> pcm;          // 512 stereo samples per block output, in order (may be longer)

  void Add(const uint8_t* frame, size_t length, int flags, const BitStreamInfo& bsi) {
    frames.push_back({bytes.size(), length, flags, bsi});
    bytes.insert(bytes.end(), frame, frame + length);
  }
  size_t OwnFrames() const { return frames.size() - warmUpFrames; }
  // Empties the run for reuse; the buffers keep their memory.
  void Clear() {
    seq = 0;
    warmUpFrames = 0;
    wholeFrames = 0;
    bytes.clear();
    frames.clear();
    results.clear();
  }
  // Own frames that liba52 is expected to take whole; a run ends after
  // kDecodeRunFrames of them, so refused frames do not move the runs.
  size_t wholeFrames = 0;
};

// Runs delivered and ready for reuse: a fresh run's buffers would be new
// memory for every run, and touching it costs more than filling it.
class RunPool {
 public:
  std::unique_ptr<Run> Take() {
    {
      std::lock_guard lock(mu_);
      if (!spare_.empty()) {
        std::unique_ptr<Run> run = std::move(spare_.back());
        spare_.pop_back();
        run->Clear();
        return run;
      }
    }
    return std::make_unique<Run>();
  }
  void Give(std::unique_ptr<Run> run) {
    std::lock_guard lock(mu_);
    spare_.push_back(std::move(run));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Run>> spare_;
};

// One liba52 decoder with the clip's mix settings: frames in, mixed 16-bit
// stereo blocks out.
class FrameDecoder {
 public:
  FrameDecoder(const DecoderSettings& settings, const OutputGainTable& gains)
      : settings_(settings), gains_(gains), state_(a52_init(0)) {}
  ~FrameDecoder() {
    if (state_ != nullptr) a52_free(state_);
  }
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  bool ok() const { return state_ != nullptr; }

  // Starts over as a fresh decoder: no overlap from earlier blocks and the
  // dither generator at its first value, so that a run decodes to the same
  // samples whichever worker takes it and whatever it decoded before. A
  // decoder that has decoded nothing yet is fresh already (liba52's set-up
  // builds its transform tables each time: the costly part of a short clip).
  void Restart() {
    if (!used_) return;
    if (state_ != nullptr) a52_free(state_);
    state_ = a52_init(0);
    used_ = false;
  }

  void Decode(Run& run) {
    run.results.clear();
    const size_t stride = BlockSamples();
    if (run.pcm.size() < run.OwnFrames() * 6 * stride) run.pcm.resize(run.OwnFrames() * 6 * stride);
    int16_t* pcm = run.pcm.data();
    for (size_t i = 0; i < run.frames.size(); ++i) {
      const bool drop = i < run.warmUpFrames;
      const FrameResult r = DecodeFrame(run.bytes.data(), run.frames[i], drop ? nullptr : pcm);
      if (drop) continue;
      run.results.push_back(r);
      pcm += stride * r.blocks;
    }
  }

  // Decodes one frame; its blocks go to pcm (512 samples each) unless pcm
  // is null.
  // liba52 refusing the frame, or a block, ends it: what was output stays.
  FrameResult DecodeFrame(const uint8_t* bytes, const FoundFrame& f, int16_t* pcm) {
    FrameResult r;
    if (state_ == nullptr) return r;
    used_ = true;
    std::memcpy(frame_.data(), bytes + f.offset, f.length);
    std::memset(frame_.data() + f.length, 0, kMaxFrameBytes - f.length);
    sample_t level = 1.0f;
    int outFlags = f.flags;
    if (a52_frame(state_, frame_.data(), &outFlags, &level, 0.0f) != 0 ||
        (outFlags & A52_CHANNEL_MASK) > A52_DOLBY || kChannelsOfMode[outFlags & A52_CHANNEL_MASK] != f.bsi.nfchans) {
      return r;
    }
    a52_dynrng(state_, nullptr, nullptr);
    const bool lfe = (outFlags & A52_LFE) != 0;
    for (int b = 0; b < 6; ++b) {
      if (a52_block(state_) != 0) return r;
      if (pcm != nullptr) {
        TakeBlock(a52_samples(state_), lfe, f.bsi.nfchans, block_);
        if (settings_.keepAllChannels) {
          KeepBlock(block_, f.bsi, pcm + BlockSamples() * r.blocks);
        } else {
          MixBlockToStereo(block_, f.bsi, settings_, gains_, pcm + 512 * r.blocks);
        }
      }
      ++r.blocks;
    }
    r.complete = true;
    return r;
  }

 private:
  // Samples of one decoded block in a run: stereo, or the kept slots.
  size_t BlockSamples() const { return settings_.keepAllChannels ? 256u * kKeptSlots : 512u; }

  const DecoderSettings& settings_;
  const OutputGainTable& gains_;
  a52_state_t* state_;
  bool used_ = false;  // a frame went into state_ since a52_init
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kMaxFrameBytes + kFramePadding, 0);
  DecodedBlock block_;
};

// The output side: takes decoded runs in order into the clip's output stage
// and keeps g_decodedSeconds. Only one thread delivers at a time (the
// workers take turns in run order).
struct ClipProgress {
  int rate = 0;  // the first frame's: the output's rate
  uint64_t completeFrames = 0;
  // "Keep all channels": the speakers of the first frame's layout, taken
  // from the kept slots of every block (0 = the stereo mix).
  uint32_t keptMask = 0;
  std::vector<uint8_t> keptBytes;

  void DeliverKept(const int16_t* slots) {
    keptBytes.clear();
    for (int i = 0; i < 256; ++i) {
      for (int s = 0; s < kKeptSlots; ++s) {
        if ((keptMask & kSlotSpeakers[s]) == 0) continue;
        const auto v = static_cast<uint16_t>(slots[i * kKeptSlots + s]);
        keptBytes.push_back(static_cast<uint8_t>(v));
        keptBytes.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    OutputNative(keptBytes.data(), 256);
  }
  // The output reached the clip's end mark: nothing more is decoded.
  std::atomic<bool> complete{false};

  void Deliver(const Run& run) {
    if (complete.load()) return;
    const int16_t* pcm = run.pcm.data();
    const size_t stride = keptMask != 0 ? 256u * kKeptSlots : 512u;
    for (const FrameResult& r : run.results) {
      for (int b = 0; b < r.blocks; ++b, pcm += stride) {
        if (keptMask != 0) {
          DeliverKept(pcm);
        } else {
          OutputStereo(pcm, 256);
        }
        g_decodedSeconds.store(static_cast<uint32_t>(static_cast<double>(completeFrames) * kSamplesPerFrame / rate));
      }
      if (r.complete) ++completeFrames;
      if (ClipOutputComplete()) {
        complete.store(true);
        return;
      }
    }
  }
};

// Two (or more) threads, each with its own decoder, taking queued runs in
// order; each delivers its run once all earlier runs have been delivered.
class DecodeWorkers {
 public:
  DecodeWorkers(std::vector<std::unique_ptr<FrameDecoder>> decoders, ClipProgress& progress, RunPool& pool)
      : decoders_(std::move(decoders)), progress_(progress), pool_(pool) {
    try {
      for (auto& d : decoders_) threads_.emplace_back([this, &d] { Work(*d); });
    } catch (const std::system_error&) {
      Finish();
      throw;
    }
  }
  ~DecodeWorkers() { Finish(); }
  DecodeWorkers(const DecodeWorkers&) = delete;
  DecodeWorkers& operator=(const DecodeWorkers&) = delete;

  // Queues the run once fewer than kRunsInFlight runs are undelivered.
  void Submit(std::unique_ptr<Run> run) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return submitted_ - delivered_ < kRunsInFlight; });
    run->seq = submitted_++;
    queue_.push_back(std::move(run));
    cv_.notify_all();
  }

  // No more runs: the workers decode and deliver what is queued and end.
  // Returns once every worker has been joined.
  void Finish() {
    {
      std::lock_guard lock(mu_);
      finishing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void Work(FrameDecoder& decoder) {
    while (true) {
      std::unique_ptr<Run> run;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return finishing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        run = std::move(queue_.front());
        queue_.pop_front();
      }
      // A failure (out of memory) must not leave the thread: the run is
      // still delivered, empty, so the runs after it are not held up, and
      // the clip's decoding fails once the workers have finished.
      try {
        if (!progress_.complete.load() && !failed_.load()) {
          decoder.Restart();
          decoder.Decode(*run);
        }
      } catch (...) {
        run->results.clear();
        failed_.store(true);
      }
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return delivered_ == run->seq; });
      }
      // Our turn: the other workers wait until delivered_ moves on, so the
      // output stage is used by one thread at a time, in run order.
      try {
        if (!failed_.load()) progress_.Deliver(*run);
      } catch (...) {
        failed_.store(true);
      }
      {
        std::lock_guard lock(mu_);
        ++delivered_;
      }
      cv_.notify_all();
      try {
        pool_.Give(std::move(run));
      } catch (...) {
        failed_.store(true);  // the run is freed with its pointer
      }
    }
  }

 public:
  // A worker failed; only meaningful after Finish().
  bool Failed() const { return failed_.load(); }

 private:
  std::atomic<bool> failed_{false};

  std::vector<std::unique_ptr<FrameDecoder>> decoders_;
  ClipProgress& progress_;
  RunPool& pool_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Run>> queue_;
  uint64_t submitted_ = 0;
  uint64_t delivered_ = 0;
  bool finishing_ = false;
  std::vector<std::thread> threads_;
};

unsigned DecodeThreads() {
  const unsigned forced = s_decodeThreads.load();
  if (forced != 0) return forced;
  return std::thread::hardware_concurrency() > 1 ? 2 : 1;
}

// Two workers when the machine (or the test) asks for them and their
// decoders could be made; otherwise null and the frames are decoded in line.
std::unique_ptr<DecodeWorkers> StartWorkers(const DecoderSettings& settings, const OutputGainTable& gains,
                                            ClipProgress& progress, RunPool& pool) {
  if (DecodeThreads() < 2) return nullptr;
  std::vector<std::unique_ptr<FrameDecoder>> decoders;
  for (int i = 0; i < 2; ++i) {
    decoders.push_back(std::make_unique<FrameDecoder>(settings, gains));
    if (!decoders.back()->ok()) return nullptr;
  }
  try {
    return std::make_unique<DecodeWorkers>(std::move(decoders), progress, pool);
  } catch (const std::system_error&) {
    LogLine("dvd: cannot start the decoder workers; decoding on one thread");
    return nullptr;
  }
}

// One clip's AC-3 stream: frames found in the parser's bytes, gathered into
// runs, decoded (on the workers, or in line) and delivered to the clip's
// output, or copied whole for -f ac3.
class Ac3Clip {
 public:
  Ac3Clip(const DecoderSettings& settings, const OutputGainTable& gains, const std::string& path)
      : settings_(settings), gains_(gains), path_(path), copy_(ClipCopyFormat() == kFormatAc3) {}

  // Reads to the end of the input or the clip's end mark, then closes the
  // output. Throws std::bad_alloc when a worker ran out of memory.
  void Decode() {
    while (!stop_ && !progress_.complete.load()) {
      reader_.Compact();
      if (!FindSyncWord()) break;
      // Where the search goes on when this turns out to be no frame: the
      // byte after the sync word.
      const size_t afterSync = reader_.Position();
      const FrameRead read = ReadFrame();
      if (read == FrameRead::kEnd) break;
      if (read == FrameRead::kNotAFrame) {
        reader_.Rewind(afterSync);
        continue;
      }
      BitStreamInfo bsi;
      ParseBitStreamInfo(frame_.data(), static_cast<size_t>(length_), &bsi);
      const FoundFrame found{0, static_cast<size_t>(length_), flags_, bsi};
      const bool whole = TakenWhole(found);
      if (copy_) {
        if (CopyFrame(found, whole)) break;
        if (!whole) reader_.Rewind(afterSync);
        if (g_sourceDone.load()) break;
        continue;
      }
      if (!outputTried_) OpenOutput(bsi);
      if (g_sourceDone.load()) stop_ = true;  // this frame is the last
      AddToRun(found, whole);
      if (!whole && !stop_) reader_.Rewind(afterSync);
    }
    Finish();
  }

 private:
  enum class FrameRead { kFrame, kNotAFrame, kEnd };

  // The next sync word, at any bit offset. False at the input's end.
  bool FindSyncWord() { return reader_.SkipToSyncWord(); }

  // The header and the rest of the frame after a sync word, into frame_.
  FrameRead ReadFrame() {
    frame_[0] = 0x0B;
    frame_[1] = 0x77;
    bool complete = reader_.ReadBytes(&frame_[2], kHeaderBytes - 2);
    flags_ = 0;
    frameRate_ = 0;
    int bitRate = 0;
    length_ = complete ? a52_syncinfo(frame_.data(), &flags_, &frameRate_, &bitRate) : 0;
    if (length_ <= 0 || static_cast<size_t>(length_) > kMaxFrameBytes) {
      // Not a frame (or the input ended inside its header): search on.
      return reader_.atEnd || g_sourceDone.load() ? FrameRead::kEnd : FrameRead::kNotAFrame;
    }
    complete = reader_.ReadBytes(&frame_[kHeaderBytes], static_cast<size_t>(length_) - kHeaderBytes);
    // Cut off by the end of the input: not decoded.
    return complete ? FrameRead::kFrame : FrameRead::kEnd;
  }

  // Whether liba52 takes the frame whole decides where the search goes on,
  // but the frame is decoded later, on a worker. A frame whose CRCs hold is
  // taken as whole. One whose CRCs fail (a false sync word or a damaged
  // frame) is tried at once on a decoder of its own: when liba52 refuses
  // it, it is still decoded in its place (the blocks before the refusal are
  // output) and the search goes on at the byte after its sync word. A frame
  // whose CRCs hold but that liba52 refuses (a stream its encoder got
  // wrong) is the one case that differs from deciding by decoding: its
  // blocks before the refusal are output and the search goes on after it,
  // which loses nothing, since a real frame holds no other frame.
  bool TakenWhole(const FoundFrame& found) {
    if (CrcsHold(frame_.data(), found.length)) return true;
    // The trial decoder is made when the first such frame comes.
    if (!trial_) trial_ = std::make_unique<FrameDecoder>(settings_, gains_);
    return trial_->ok() && trial_->DecodeFrame(frame_.data(), found, nullptr).complete;
  }

  // -f ac3: the whole frames themselves, those that hold the clip's audio;
  // nothing is decoded. True once the clip's end mark is reached.
  bool CopyFrame(const FoundFrame& found, bool whole) {
    if (!outputTried_) {
      outputTried_ = true;
      OpenClipCopyOutput(path_);
    }
    if (!whole) return false;
    OutputCopiedFrame(frame_.data(), found.length, copiedFrames_ * kSamplesPerFrame, kSamplesPerFrame,
                      static_cast<uint32_t>(frameRate_));
    ++copiedFrames_;
    g_decodedSeconds.store(static_cast<uint32_t>(copiedFrames_ * kSamplesPerFrame / static_cast<uint64_t>(frameRate_)));
    return ClipOutputComplete();
  }

  // At the first frame: the decoders and the output, in the first frame's
  // rate and layout.
  void OpenOutput(const BitStreamInfo& bsi) {
    outputTried_ = true;
    StartDecoding();
    progress_.rate = frameRate_;
    if (settings_.keepAllChannels) {
      progress_.keptMask = KeptLayoutMask(bsi);
      const auto channels = static_cast<uint16_t>(__builtin_popcount(progress_.keptMask));
      OpenClipNativeOutput(WavFormat{static_cast<uint32_t>(frameRate_), channels, 16}, 0, progress_.keptMask, path_,
                           settings_.outputRate);
    } else {
      OpenClipOutput(16, frameRate_, 2, path_);
    }
    if (workers_ && ClipOutputPassesThrough()) {
      skipUntil_ = CurrentClipFrameRange(static_cast<uint32_t>(frameRate_)).begin;
    }
  }

  // The decoders (and the workers' threads) are made when the first frame
  // is found: a clip without one needs none. The one in line only when no
  // workers decode.
  void StartDecoding() {
    workers_ = StartWorkers(settings_, gains_, progress_, pool_);
    if (workers_) {
      runFrames_ = kDecodeRunFrames;
      return;
    }
    inLine_ = std::make_unique<FrameDecoder>(settings_, gains_);
    if (!inLine_->ok()) LogLine("dvd: cannot start the AC-3 decoder; the clip is read without output");
  }

  // The frame into the current run; a run with its share of whole frames
  // is handed over (or skipped) and the next one begins.
  void AddToRun(const FoundFrame& found, bool whole) {
    run_->Add(frame_.data(), found.length, found.flags, found.bsi);
    if (whole) ++run_->wholeFrames;
    // The frames the next run's worker decodes first: from the last whole
    // frame on (a refused frame leaves the overlap of its last good block).
    // Only the last few count; a longer row of refused frames is rare junk.
    if (whole || lead_.frames.size() >= kMaxLeadFrames) lead_.Clear();
    lead_.Add(frame_.data(), found.length, found.flags, found.bsi);
    if (run_->wholeFrames != runFrames_) return;
    std::unique_ptr<Run> next = pool_.Take();
    if (workers_) {
      next->bytes.assign(lead_.bytes.begin(), lead_.bytes.end());
      next->frames.assign(lead_.frames.begin(), lead_.frames.end());
      next->warmUpFrames = lead_.frames.size();
    }
    if (Skippable(*run_)) {
      skippedFrames_ += run_->OwnFrames();
      g_decodedSeconds.store(static_cast<uint32_t>((progress_.completeFrames + skippedFrames_) * kSamplesPerFrame /
                                                   static_cast<uint64_t>(progress_.rate)));
      pool_.Give(std::move(run_));
    } else {
      HandOver(std::move(run_));
    }
    run_ = std::move(next);
  }

  // Runs whose samples all lie before the clip's begin mark are not decoded
  // at all (a chapter far into its title is read from the title's start).
  // Each run is decoded afresh from its own warm-up frames, so the runs that
  // follow decode to the same samples either way; the skipped frames count
  // six blocks each, so the output's position stays exact. Only on the
  // workers (the in-line decoder carries its state from frame to frame) and
  // where the output takes the stream's rate unchanged (a conversion's
  // output depends on all its input before).
  bool Skippable(const Run& r) const {
    return skipUntil_ != 0 && r.wholeFrames == r.OwnFrames() &&
           (skippedFrames_ + r.OwnFrames()) * kSamplesPerFrame <= skipUntil_;
  }
  void SettleSkipped() {
    if (skipUntil_ == 0) return;
    skipUntil_ = 0;
    progress_.completeFrames += skippedFrames_;
    SkipClipOutputFrames(skippedFrames_ * kSamplesPerFrame);
  }

  void HandOver(std::unique_ptr<Run> run) {
    SettleSkipped();
    if (workers_) {
      workers_->Submit(std::move(run));
    } else {
      inLine_->Decode(*run);
      progress_.Deliver(*run);
      pool_.Give(std::move(run));
    }
  }

  // The last run, the workers' end, the output closed.
  void Finish() {
    if (run_->OwnFrames() > 0) HandOver(std::move(run_));
    if (workers_) {
      workers_->Finish();
      // A worker ran out of memory: the clip fails as if this thread had.
      if (workers_->Failed()) throw std::bad_alloc();
    }
    if (outputTried_) CloseClipOutput(path_);
  }

  const DecoderSettings& settings_;
  const OutputGainTable& gains_;
  const std::string& path_;
  const bool copy_;
  Ac3Reader reader_;
  // Declared before the workers, which use them until they are joined.
  ClipProgress progress_;
  RunPool pool_;
  std::unique_ptr<FrameDecoder> inLine_;
  std::unique_ptr<DecodeWorkers> workers_;
  std::unique_ptr<FrameDecoder> trial_;  // tries frames whose CRCs fail
  size_t runFrames_ = 1;
  uint64_t skipUntil_ = 0;  // stream samples from the clip's origin
  uint64_t skippedFrames_ = 0;
  std::vector<uint8_t> frame_ = std::vector<uint8_t>(kMaxFrameBytes, 0);
  int length_ = 0;
  int flags_ = 0;
  int frameRate_ = 0;
  std::unique_ptr<Run> run_ = pool_.Take();
  Run lead_;
  bool outputTried_ = false;
  uint64_t copiedFrames_ = 0;
  bool stop_ = false;
};

}  // namespace

void SetClipDecodeThreads(unsigned count) { s_decodeThreads.store(count); }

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
  DecoderSettings settings = DecoderSettingsFrom(ClipSettings());
  // Every channel goes only into a WAV file; MP3 and Ogg get the stereo mix.
  if (g_pcmTarget.load() != kPcmToWav) settings.keepAllChannels = false;
  ResetClipOutput(settings, CurrentClipFrameRange(settings.outputRate));
  const int32_t substream = SubstreamIdForIndex(ClipSettings().dvdStreamIndex);
  g_audioSubstreamId.store(substream);
  if (IsLpcmSubstream(substream) || IsDtsSubstream(substream)) {
    InstallParserSource();
    if (IsLpcmSubstream(substream)) DecodeLpcmClip(path);
    else DecodeDtsClip(path);
    return;
  }
  const std::shared_ptr<const OutputGainTable> gainTable =
      SharedOutputGainTable(settings.normalGain, settings.inverseSquaredGain);

  InstallParserSource();
  {
    Ac3Clip clip(settings, *gainTable, path);
    clip.Decode();
  }
  // No more sectors will be taken: a job still writing must not wait for room.
  g_sectorRing.readerDone.store(1);
  g_decoderDone.store(1);
}

}  // namespace tavik
