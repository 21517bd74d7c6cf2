// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/ps_parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/state.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"
#include "platform/system.h"

namespace tavik {

std::atomic<uint8_t> g_parserRestart{1};
std::atomic<uint8_t> g_parserCodePending{0};
BitReader g_bitReader;

namespace {

constexpr uint32_t kPadding = 8;  // zero bytes after the bit reader's data

// ---------------------------------------------------------------- byte source

struct ByteSource {
  uint8_t* block = nullptr;  // kSectorBlockSize bytes, allocated at first use and kept
  uint32_t count = 0;
  uint32_t pos = 0;
  bool endFlag = false;
  bool finished = false;
  bool used = false;  // first-use flag
  SectorSupplier supplier = nullptr;
  void* supplierContext = nullptr;
};
ByteSource s_source;

void FirstUse() {
  if (s_source.used) return;
  s_source.used = true;
  s_source.count = 0;
  s_source.pos = 0;
  s_source.endFlag = false;
  s_source.finished = false;
}

// Waits until the ring got its first sector, the reader is done, or the job
// was stopped. The reader starts with the decoder and its first sector
// comes within a millisecond or two: short polls, so that a clip does not
// begin with tens of milliseconds of nothing.
void WaitForSectors() {
  if (s_source.supplier != nullptr) return;
  while (!g_sectorRing.hasData.load(std::memory_order_acquire) && !g_sourceDone.load()) {
    if (g_sectorRing.endOfStream.load() || !g_jobRunning.load() || g_sectorRing.storage == nullptr) return;
    SleepMs(1);
  }
}

void MarkEnd(bool forGood) {
  s_source.count = 0;
  s_source.pos = 0;
  s_source.endFlag = true;
  if (forGood) s_source.finished = true;
}

// Takes the next sector into the block. False at the end of the input.
bool NextSector() {
  if (s_source.block == nullptr) {
    s_source.block = static_cast<uint8_t*>(std::malloc(kSectorBlockSize));
    if (s_source.block == nullptr) {
      MarkEnd(true);
      return false;
    }
  }
  int32_t r = 0;
  if (s_source.supplier != nullptr) {
    r = s_source.supplier(s_source.supplierContext, s_source.block, 2048);
  } else {
    r = g_sectorRing.Read(s_source.block, 2048);
  }
  if (r <= 0) {
    // The ring returns 0 only once it has handed over everything.
    MarkEnd(true);
    return false;
  }
  s_source.count = static_cast<uint32_t>(std::min<int32_t>(r, 2048));
  s_source.pos = 0;
  s_source.endFlag = false;
  return true;
}

// ------------------------------------------------------------------ bit reader

inline uint64_t LoadBe64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Moves the unread bytes to the front and fills the rest of the buffer from
// the byte source.
void Refill() {
  BitReader& r = g_bitReader;
  if (r.sourceDry || r.buffer == nullptr) return;
  const uint32_t unread = r.end - r.pos;
  if (r.pos > 0) {
    std::memmove(r.buffer, r.buffer + r.pos, unread);
    r.pos = 0;
    r.end = unread;
  }
  const uint32_t room = r.size - r.end;
  const uint32_t got = ReadSectorBytes(r.buffer + r.end, room);
  r.end += got;
  if (got < room) r.sourceDry = true;
  std::memset(r.buffer + r.end, 0, kPadding);
}

// Makes sure `bytes` (at most kPadding) unread bytes are held, if the input
// has them.
inline void Want(uint32_t bytes) {
  if (g_bitReader.end - g_bitReader.pos < bytes) Refill();
}

inline uint32_t AvailableBits() {
  const BitReader& r = g_bitReader;
  return (r.end - r.pos) * 8 - r.bitOffset;
}

inline void Advance(uint32_t bits) {
  BitReader& r = g_bitReader;
  const uint32_t total = r.bitOffset + bits;
  r.pos += total >> 3;
  r.bitOffset = total & 7;
}

// Reads n (1..32) bits; past the end they read as zeros and the reader is
// marked exhausted.
uint32_t TakeBits(int n, bool consume) {
  BitReader& r = g_bitReader;
  if (r.buffer == nullptr) {
    r.exhausted = true;
    return 0;
  }
  Want(5);
  const uint64_t w = LoadBe64(r.buffer + r.pos);
  const uint32_t v = static_cast<uint32_t>((w << r.bitOffset) >> (64 - n));
  if (!consume) return v;
  const uint32_t available = AvailableBits();
  if (static_cast<uint32_t>(n) > available) {
    r.exhausted = true;
    r.pos = r.end;
    r.bitOffset = 0;
  } else {
    Advance(static_cast<uint32_t>(n));
  }
  r.bitsRead += static_cast<uint64_t>(n);
  return v;
}

// Skips n whole bytes.
void SkipBytes(uint64_t n) {
  BitReader& r = g_bitReader;
  if (r.bitOffset != 0) {
    while (n-- > 0 && !r.exhausted) TakeBits(8, true);
    return;
  }
  while (n > 0) {
    if (r.pos == r.end) Refill();
    const uint32_t held = r.end - r.pos;
    if (held == 0) {
      r.exhausted = true;
      r.bitsRead += n * 8;
      return;
    }
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(held, n));
    r.pos += take;
    r.bitsRead += uint64_t{take} * 8;
    n -= take;
  }
}

// Copies n whole bytes; false when the input ended before all were there.
bool CopyBytes(uint8_t* dst, uint32_t n) {
  BitReader& r = g_bitReader;
  if (r.bitOffset != 0) {
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(TakeBits(8, true));
    return !r.exhausted;
  }
  while (n > 0) {
    if (r.pos == r.end) Refill();
    const uint32_t held = r.end - r.pos;
    if (held == 0) {
      r.exhausted = true;
      return false;
    }
    const uint32_t take = std::min(held, n);
    std::memcpy(dst, r.buffer + r.pos, take);
    r.pos += take;
    r.bitsRead += uint64_t{take} * 8;
    dst += take;
    n -= take;
  }
  return true;
}

// ---------------------------------------------------------------------- parser

uint32_t s_code = 0;
uint8_t s_payload[kPacketRecordHeader + kParserPayloadSize];

constexpr uint32_t kPrefix = 0x000001;
constexpr uint32_t kProgramEnd = 0x000001B9;
constexpr uint32_t kPackHeader = 0x000001BA;
constexpr uint32_t kSystemHeader = 0x000001BB;
constexpr uint32_t kPrivateStream1 = 0xBD;

bool EncoderDone() { return g_encoderDone.load(std::memory_order_relaxed) != 0; }

int32_t EndParse() {
  CloseBitReader();
  g_parserRestart.store(1);
  g_parserCodePending.store(0);
  return -1;
}

enum class PesOutcome { kDone, kGiveUp, kRefused, kStop };

// A PES packet with the MPEG-2 header: passes on the payload of the chosen
// sub-stream (setting *pushed), skips any other.
PesOutcome HandlePes(uint32_t streamId, uint32_t substreamId, int32_t* pushed) {
  const int64_t length = GetBits(16);
  GetBits(2);
  GetBits(2);  // scrambling control: read, not used
  GetBits(4);
  const uint32_t ptsDts = GetBits(2);
  const bool escr = GetBit();
  const bool esRate = GetBit();
  const bool trickMode = GetBit();
  const bool copyInfo = GetBit();
  const bool crc = GetBit();
  const bool extension = GetBit();
  const int64_t headerLength = GetBits(8);

  int64_t counted = 0;
  auto skip = [&counted](int64_t bytes) {
    SkipBytes(static_cast<uint64_t>(bytes));
    counted += bytes;
  };
  if (ptsDts == 2 || ptsDts == 3) skip(5);
  if (ptsDts == 3) skip(5);
  if (escr) skip(6);
  if (esRate) skip(3);
  if (trickMode) skip(1);
  if (copyInfo) skip(1);
  if (crc) skip(2);
  if (extension) {
    const bool privateData = GetBit();
    const bool packHeaderField = GetBit();
    const bool sequenceCounter = GetBit();
    const bool pstdBuffer = GetBit();
    GetBits(3);
    const bool extension2 = GetBit();
    counted += 1;
    if (privateData) skip(16);
    if (packHeaderField) return PesOutcome::kGiveUp;
    if (sequenceCounter) skip(2);
    if (pstdBuffer) skip(2);
    if (extension2) {
      const int64_t n = GetBits(8) & 0x7F;
      counted += 1;
      skip(n);
    }
  }
  if (headerLength - counted > 0) SkipBytes(static_cast<uint64_t>(headerLength - counted));

  const uint32_t x = GetBits(8);
  if (streamId == kPrivateStream1 && x == substreamId) {
    const uint32_t head = GetBits(24);  // frame header count and first access unit pointer
    const int64_t n = length - headerLength - 7;
    if (n > kParserPayloadSize) {
      SkipBytes(static_cast<uint64_t>(n));  // cannot be a DVD packet: drop it whole
      return PesOutcome::kDone;
    }
    uint32_t want = n > 0 ? static_cast<uint32_t>(n) : 0;
    // Linear PCM keeps its packets: its header (after these four bytes)
    // tells where the sample groups start, so the whole payload goes on as
    // a record behind its length.
    const bool record = IsPacketRecordSubstream(substreamId);
    const uint32_t at = record ? kPacketRecordHeader : 0;
    const bool complete = CopyBytes(s_payload + at, want);
    if (EncoderDone()) return PesOutcome::kStop;
    if (!complete) return PesOutcome::kDone;  // cut off by the end of the data: dropped
    if (record) {
      const uint32_t size = want + 4;
      s_payload[0] = static_cast<uint8_t>(size >> 8);
      s_payload[1] = static_cast<uint8_t>(size);
      s_payload[2] = static_cast<uint8_t>(x);
      s_payload[3] = static_cast<uint8_t>(head >> 16);
      s_payload[4] = static_cast<uint8_t>(head >> 8);
      s_payload[5] = static_cast<uint8_t>(head);
      want += at;
    }
    const int32_t accepted = WriteStaged(s_payload, 1, static_cast<int32_t>(want));
    if (accepted < static_cast<int32_t>(want)) return PesOutcome::kRefused;
    *pushed = accepted;
    return PesOutcome::kDone;
  }
  const int64_t rest = length - headerLength - 4;
  if (rest > 0) SkipBytes(static_cast<uint64_t>(rest));
  return PesOutcome::kDone;
}

bool IsPesWithoutExtension(uint32_t id) {
  switch (id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ------------------------------------------------------------------ byte source

int32_t ReadSectorByte(uint8_t* out, int32_t mode) {
  FirstUse();
  WaitForSectors();
  if (mode == kSectorByteEndFlag) return s_source.endFlag ? 1 : 0;
  if (mode == kSectorByteReset) {
    s_source.count = 0;
    s_source.pos = 0;
    s_source.endFlag = false;
    return 0;
  }
  if (mode != kSectorByteRead || out == nullptr) return 0;
  return ReadSectorBytes(out, 1) == 1 ? 1 : 0;
}

uint32_t ReadSectorBytes(uint8_t* dst, uint32_t n) {
  FirstUse();
  WaitForSectors();
  uint32_t done = 0;
  while (done < n) {
    if (g_sourceDone.load()) {
      MarkEnd(true);
      break;
    }
    if (s_source.pos >= s_source.count && !NextSector()) break;
    const uint32_t take = std::min(n - done, s_source.count - s_source.pos);
    std::memcpy(dst + done, s_source.block + s_source.pos, take);
    s_source.pos += take;
    done += take;
  }
  return done;
}

void RestartSectorByteSource() { s_source.used = false; }

bool SectorInputFinished() { return s_source.used && s_source.finished; }

void SetSectorSupplier(SectorSupplier supplier, void* context) {
  s_source.supplier = supplier;
  s_source.supplierContext = supplier != nullptr ? context : nullptr;
}

// ------------------------------------------------------------------- bit reader

bool OpenBitReader(uint32_t size) {
  ReadSectorByte(nullptr, kSectorByteReset);
  BitReader& r = g_bitReader;
  if (size < kPadding) size = kPadding;
  if (r.buffer == nullptr || r.size != size) {
    std::free(r.buffer);
    r.buffer = static_cast<uint8_t*>(std::malloc(size + kPadding));
  }
  r.size = r.buffer != nullptr ? size : 0;
  if (r.buffer != nullptr) std::memset(r.buffer, 0, size + kPadding);
  r.pos = 0;
  r.end = 0;
  r.bitOffset = 0;
  r.bitsRead = 0;
  r.sourceDry = false;
  r.exhausted = false;
  return r.buffer != nullptr;
}

void CloseBitReader() {
  std::free(g_bitReader.buffer);
  g_bitReader = BitReader{};
}

uint32_t GetBits(int n) {
  if (n < 1 || n > 32) return 0;
  return TakeBits(n, true);
}

uint32_t GetBit() { return TakeBits(1, true); }

uint32_t PeekBits(int n) {
  if (n < 1 || n > 32) return 0;
  return TakeBits(n, false);
}

double BitsRead() { return static_cast<double>(g_bitReader.bitsRead); }

bool BitsExhausted() { return g_bitReader.exhausted; }

int32_t SeekStartCode() {
  const uint32_t misalign = static_cast<uint32_t>(g_bitReader.bitsRead % 8);
  if (misalign != 0) GetBits(static_cast<int>(8 - misalign));
  uint32_t v = GetBits(24);
  while ((v & 0xFFFFFF) != kPrefix && !g_bitReader.exhausted && !EncoderDone()) {
    v = (v << 8) | GetBits(8);
  }
  return ((v & 0xFFFFFF) == kPrefix && !g_bitReader.exhausted) ? 1 : 0;
}

// ----------------------------------------------------------------------- parser

namespace {

// The rest of a system header after its start code: 64 bits, then 24 bits
// per stream entry. False when the encoder went away meanwhile.
bool SkipSystemHeader() {
  GetBits(32);
  GetBits(32);
  while (PeekBits(1) == 1 && !g_bitReader.exhausted) {
    if (EncoderDone()) return false;
    GetBits(24);
  }
  return true;
}

}  // namespace

int32_t ParseProgramStream() {
  int32_t substream = g_audioSubstreamId.load(std::memory_order_relaxed);
  if (substream == 0) substream = 0x80;
  int32_t pushed = 0;

  if (g_parserRestart.load() != 0) {
    g_parserRestart.store(0);
    if (!OpenBitReader(4096)) return EndParse();
    s_code = GetBits(32);
    if (s_code != kPackHeader && s_code != 0) return -2;
    g_parserCodePending.store(1);
  } else if (g_bitReader.buffer == nullptr && !OpenBitReader(4096)) {
    return EndParse();
  }

  while (!EncoderDone()) {
    uint32_t code;
    if (g_parserCodePending.exchange(0) != 0) {
      code = s_code;
    } else {
      code = GetBits(32);
      s_code = code;
    }

    if ((code >> 8) != kPrefix) {
      // Lost sync: resume at the next start code prefix.
      if (SeekStartCode() != 0) {
        s_code = (kPrefix << 8) | GetBits(8);
        g_parserCodePending.store(1);
        return pushed;
      }
    } else if (code == kProgramEnd) {
      // ends the parse below
    } else if (code == kPackHeader) {
      GetBits(32);
      GetBits(32);
      GetBits(13);  // 77 bits: marker bits, SCR, mux rate, reserved
      SkipBytes(GetBits(3));
    } else if (code == kSystemHeader) {
      if (!SkipSystemHeader()) return EndParse();
    } else if (IsPesWithoutExtension(code & 0xFF)) {
      SkipBytes(GetBits(16));
    } else {
      switch (HandlePes(code & 0xFF, static_cast<uint32_t>(substream), &pushed)) {
        case PesOutcome::kDone: break;
        case PesOutcome::kGiveUp:
        case PesOutcome::kRefused: return 0;
        case PesOutcome::kStop: return EndParse();
      }
    }

    if (code == kProgramEnd || g_bitReader.exhausted) {
      if (pushed != 0) return pushed;
      return EndParse();
    }
    if (pushed != 0) return pushed;
  }
  return EndParse();
}

}  // namespace tavik
