// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/staging_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dvd/ps_parser.h"

namespace tavik {

StagingBuffer* g_stagingBuffer = nullptr;
std::atomic<uint8_t> g_stagingSourceUnset{0};
std::atomic<int32_t> g_audioSubstreamId{0};

StagingBuffer::~StagingBuffer() {
  delete[] scratch;
  delete[] storage;
}

bool StagingBuffer::Create() {
  delete[] scratch;
  delete[] storage;
  // Both blocks are freed again when either allocation fails, so the object never holds just one
  // of them; with storage null, Write refuses with -2 and Read returns 0.
  scratch = new (std::nothrow) uint8_t[kStagingSize];
  storage = new (std::nothrow) uint8_t[kStagingSize];
  if (scratch == nullptr || storage == nullptr) {
    delete[] scratch;
    delete[] storage;
    scratch = nullptr;
    storage = nullptr;
  }
  writePos = 0;
  readPos = 0;
  fill = 0;
  source = nullptr;
  mode = kStagingPush;
  return storage != nullptr;
}

void StagingBuffer::SetSource(StagingSource s) {
  if (s != nullptr) source = s;
}

int32_t StagingBuffer::SetMode(int32_t m) {
  if (m != kStagingPull && m != kStagingPush) return 0;
  mode = m;
  return m;
}

int32_t StagingBuffer::Write(const uint8_t* src, int32_t n) {
  // The full mark is checked before the room left. With fill 16000, a 2048-byte Write is stored
  // and fill becomes 18048; the next Write is refused because 18048 > 16384, even though about 14
  // KB are free.
  if (fill > kStagingFullMark) return -2;
  // Callers never pass more than is free; a call that would overwrite unread
  // bytes is refused like a full buffer.
  if (storage == nullptr || n < 0 || n > kStagingSize - fill) return -2;
  int32_t rest = n;
  // A write across the end of the ring goes in two pieces. With writePos 32000 and n 2048: 768
  // bytes land at the end, 1280 at the front, and writePos ends at 1280.
  const int32_t toEnd = kStagingSize - writePos;
  if (rest > toEnd) {
    std::memcpy(storage + writePos, src, static_cast<size_t>(toEnd));
    fill += toEnd;
    writePos = 0;
    src += toEnd;
    rest -= toEnd;
  }
  std::memcpy(storage + writePos, src, static_cast<size_t>(rest));
  fill += rest;
  writePos += rest;
  // Keeps writePos in 0..kStagingSize-1 when a write ends exactly at the end of the ring.
  if (writePos == kStagingSize) writePos = 0;
  return n;
}

int32_t StagingBuffer::Read(uint8_t* dst, int32_t n) {
  if (storage == nullptr || n <= 0) return 0;
  // Fill runs the source, and ParserStep writes through WriteStaged into this same buffer, so fill
  // can grow here before the copy below.
  if (mode == kStagingPull && n > fill) Fill(n);
  const int32_t m = std::min(n, fill);
  // Copies in up to two pieces. With readPos 32700 and m 100: 68 bytes come from the end, 32 from
  // the front, and readPos ends at 32.
  const int32_t first = std::min(m, kStagingSize - readPos);
  std::memcpy(dst, storage + readPos, static_cast<size_t>(first));
  readPos += first;
  if (readPos == kStagingSize) readPos = 0;
  if (m > first) {
    std::memcpy(dst + first, storage, static_cast<size_t>(m - first));
    readPos = m - first;
  }
  fill -= m;
  return m;
}

void StagingBuffer::Fill(int32_t want) {
  if (source == nullptr) return;
  int32_t last = 0;
  // Starting at -1 makes the first pass always call the source. After that, a call that adds no
  // bytes stops the loop, as do a refused Write (-2) and a failing source (-1).
  int32_t previousFill = -1;
  while (fill < want) {
    if (last == -1 || last == -2 || fill == previousFill) break;
    previousFill = fill;
    int32_t outLength = 0;
    const int32_t result = source(scratch, &outLength);
    // ParserStep returns bytes it has already written, so this compares them with the room left
    // after the write.
    if (result > kStagingSize - fill) break;
    if (outLength > 0) {
      last = Write(scratch, std::min(outLength, kStagingSize));
    } else if (result < 0) {
      last = -1;
    } else {
      last = result;
    }
  }
}

bool ReplaceStagingBuffer() {
  ReleaseStagingBuffer();
  auto* b = new (std::nothrow) StagingBuffer;
  if (b == nullptr) return false;
  if (!b->Create()) {
    delete b;
    return false;
  }
  g_stagingBuffer = b;
  return true;
}

void ReleaseStagingBuffer() {
  delete g_stagingBuffer;
  g_stagingBuffer = nullptr;
}

int32_t ReadStaged(uint8_t* dst, int32_t size, int32_t count) {
  StagingBuffer* b = g_stagingBuffer;
  if (b == nullptr || size <= 0 || count <= 0 || count > kStagingSize / size) return 0;
  // The cheap relaxed load skips the exchange on most calls. The exchange lets only one call per
  // clip install the parser and pull mode.
  if (g_stagingSourceUnset.load(std::memory_order_relaxed) != 0 && g_stagingSourceUnset.exchange(0) != 0) {
    b->SetSource(ParserStep);
    b->SetMode(kStagingPull);
  }
  const int32_t r = b->Read(dst, size * count);
  if (r < 0) return 0;
  // With size 4 and 10 bytes read, this returns 2 items, and the 2 leftover bytes are gone.
  return (r - r % size) / size;
}

int32_t WriteStaged(const uint8_t* src, int32_t size, int32_t count) {
  StagingBuffer* b = g_stagingBuffer;
  if (b == nullptr || size <= 0 || count < 0 || count > kStagingSize / size) return 0;
  const int32_t r = b->Write(src, size * count);
  // Write stores all bytes or none, so this returns either count or 0. HandlePes treats a short
  // count as a refused packet.
  if (r < 0) return 0;
  return (r - r % size) / size;
}

int32_t ParserStep(uint8_t* /*scratch*/, int32_t* outLength) {
  *outLength = 0;
  const int32_t r = ParseProgramStream();
  // The parser pushes its own bytes and leaves scratch unused. Its 0, -1 and -2 all become 0 here,
  // so Fill sees fill unchanged and stops.
  return r > 0 ? r : 0;
}

void InstallParserSource() {
  if (g_stagingBuffer != nullptr) g_stagingBuffer->SetSource(ParserStep);
}

int32_t SubstreamIdForIndex(unsigned streamIndex) {
  // Index 1 gives 0x80 and 16 gives 0x8F; 17 gives 0xA0 and 24 gives 0xA7. Index 0, 25 and any
  // larger index give 0x80.
  if (streamIndex >= 1 && streamIndex <= 16) return static_cast<int32_t>(0x7F + streamIndex);
  if (streamIndex >= kFirstLpcmStreamIndex && streamIndex < kFirstLpcmStreamIndex + 8) {
    return static_cast<int32_t>(0xA0 + (streamIndex - kFirstLpcmStreamIndex));
  }
  return 0x80;
}

}  // namespace tavik
