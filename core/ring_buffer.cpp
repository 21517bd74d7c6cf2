// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ring_buffer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/log.h"
#include "core/state.h"

namespace tavik {

namespace {
void Sleep(std::atomic<uint32_t>& counter, int ms) {
  counter.fetch_add(1, std::memory_order_relaxed);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

RingBuffer g_sectorRing(&g_jobRunning);
RingBuffer g_pcmRing(&g_jobRunning);


RingBuffer::~RingBuffer() { std::free(storage); }

void RingBuffer::Reset() {
  readPos.store(0, std::memory_order_relaxed);
  writePos.store(0, std::memory_order_relaxed);
  readerTries = 0;
  writerTries = 0;
  accessFlag.store(0);
  endOfStream.store(0);
  drained.store(0);
  hasData.store(0);
  readerDone.store(0);
  sleeps.store(0);
}

bool RingBuffer::Allocate(uint8_t mebibytes) {
  return AllocateBytes(static_cast<uint32_t>(mebibytes) << 20);
}

bool RingBuffer::AllocateBytes(uint32_t bytes) {
  if (storage != nullptr) {
    LogLine("ring buffer: already allocated (%u bytes)", capacity);
    return false;
  }
  if (bytes < 2) {
    LogLine("ring buffer: cannot allocate %u bytes", bytes);
    return false;
  }
  void* block = std::malloc(bytes);
  if (block == nullptr) {
    LogLine("ring buffer: out of memory for %u bytes", bytes);
    return false;
  }
  storage = static_cast<uint8_t*>(block);
  capacity = bytes;
  return true;
}

void RingBuffer::SetLockingMode(bool on) { lockingMode.store(on ? 1 : 0); }

void RingBuffer::TakeAccess() {
  if (!lockingMode.load(std::memory_order_relaxed)) return;
  while (accessFlag.exchange(1, std::memory_order_acquire) != 0) Sleep(sleeps, 1);
}

void RingBuffer::ReleaseAccess() {
  if (!lockingMode.load(std::memory_order_relaxed)) return;
  accessFlag.store(0, std::memory_order_release);
}

bool RingBuffer::Stopped() const {
  return runFlag != nullptr && runFlag->load(std::memory_order_acquire) == 0;
}

void RingBuffer::CopyOut(uint32_t from, void* dst, uint32_t len) const {
  const uint32_t first = capacity - from;
  if (len <= first) {
    std::memcpy(dst, storage + from, len);
  } else {
    std::memcpy(dst, storage + from, first);
    std::memcpy(static_cast<uint8_t*>(dst) + first, storage, len - first);
  }
}

bool RingBuffer::Write(const void* src, uint32_t len) {
  if (storage == nullptr || len >= capacity) return false;
  const auto* bytes = static_cast<const uint8_t*>(src);
  const bool locking = lockingMode.load(std::memory_order_relaxed) != 0;
  TakeAccess();
  while (true) {
    const uint32_t r = readPos.load(std::memory_order_acquire);
    // Locking mode: every ninth pass lets go of the access flag for 4 ms, so
    // the other side gets in. Without the flag nothing needs to be let go.
    if (locking && writerTries++ >= 8) {
      ReleaseAccess();
      Sleep(sleeps, 4);
      writerTries = 0;
      TakeAccess();
    }
    const uint32_t w = writePos.load(std::memory_order_relaxed);
    if (w == r) {
      // Empty ring: only right after Reset, both positions 0.
      std::memcpy(storage, bytes, len);
      writePos.store(len, std::memory_order_release);
      break;
    }
    const uint32_t freeBytes = (w > r) ? capacity - w + r : r - w;
    if (freeBytes >= len + 1) {
      if (w > r) {
        const uint32_t tail = capacity - w;
        if (len <= tail) {
          std::memcpy(storage + w, bytes, len);
          const uint32_t next = w + len;
          writePos.store(next == capacity ? 0 : next, std::memory_order_release);
        } else {
          std::memcpy(storage + w, bytes, tail);
          std::memcpy(storage, bytes + tail, len - tail);
          writePos.store(len - tail, std::memory_order_release);
        }
      } else {
        std::memcpy(storage + w, bytes, len);
        writePos.store(w + len, std::memory_order_release);
      }
      break;
    }
    if (Stopped() || readerDone.load(std::memory_order_acquire)) {
      ReleaseAccess();
      writerTries = 0;
      return false;
    }
    Sleep(sleeps, 1);  // no space: the only wait of the lock-free mode
  }
  ReleaseAccess();
  hasData.store(1, std::memory_order_release);
  writerTries = 0;
  return true;
}

int32_t RingBuffer::Read(void* dst, uint32_t len) {
  if (storage == nullptr) {
    drained.store(1, std::memory_order_release);
    return 0;
  }
  if (len >= capacity) return -1;
  const bool locking = lockingMode.load(std::memory_order_relaxed) != 0;
  TakeAccess();
  if (drained.load(std::memory_order_acquire)) {
    ReleaseAccess();
    return 0;
  }
  while (true) {
    const uint32_t e = writePos.load(std::memory_order_acquire);
    const uint32_t p = readPos.load(std::memory_order_relaxed);
    // Locking mode: every ninth pass, and every pass that finds the ring
    // empty, lets go of the access flag for 4 ms (the pass counter runs on
    // across calls). The lock-free mode only waits when it cannot proceed.
    if (locking && (readerTries++ >= 8 || e == p)) {
      ReleaseAccess();
      Sleep(sleeps, 4);
      readerTries = 0;
      TakeAccess();
    }
    const uint32_t available = (e >= p) ? e - p : capacity - p + e;
    if (available >= len + 1) {
      CopyOut(p, dst, len);
      const uint32_t next = p + len;
      readPos.store(next >= capacity ? next - capacity : next, std::memory_order_release);
      ReleaseAccess();
      return static_cast<int32_t>(len);
    }
    // endOfStream is stored after the writer's last Write returned, so once
    // it reads 1 a fresh snapshot of writePos covers every byte written.
    const bool ended = endOfStream.load(std::memory_order_acquire) != 0;
    if (ended || Stopped()) {
      const uint32_t last = writePos.load(std::memory_order_acquire);
      const uint32_t rest = (last >= p) ? last - p : capacity - p + last;
      if (rest <= len) {
        CopyOut(p, dst, rest);
        drained.store(1, std::memory_order_release);
        ReleaseAccess();
        return static_cast<int32_t>(rest);
      }
      continue;  // more arrived since the snapshot: a normal pass takes len
    }
    Sleep(sleeps, 1);  // not enough data yet
  }
}

bool RingBuffer::WaitForFirstData() const {
  while (!hasData.load(std::memory_order_acquire)) {
    if (endOfStream.load(std::memory_order_acquire) || Stopped() || storage == nullptr) {
      return hasData.load(std::memory_order_acquire) != 0;
    }
    Sleep(sleeps, 32);
  }
  return true;
}

}  // namespace tavik
