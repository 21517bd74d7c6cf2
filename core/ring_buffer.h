// SPDX-License-Identifier: GPL-3.0-or-later
// Quorpool ring buffer: the byte FIFO between exactly one writer thread and
// one reader thread of an extraction job. Neither side blocks on an OS
// object; both poll with short sleeps.
//
// Two behaviours, chosen once at start-up for both rings:
//   lock-free (lockingMode 0, the default; "6.01c"): single producer, single
//     consumer. Each position is written by one side only and published with
//     a release store after its bytes are copied; the other side takes an
//     acquire snapshot once per pass. A side sleeps only when it cannot
//     proceed: the writer 1 ms when there is no room, the reader 1 ms when
//     there is not enough data. A pass that is served never sleeps.
//   access flag (lockingMode 1, "5.01", chosen by -fp501 and -safemode):
//     each operation additionally holds the shared accessFlag (taken by
//     polling with 1 ms sleeps), also while it waits 1 ms for space or data;
//     every ninth pass of a side, and every reader pass that finds the ring
//     empty, lets go of the flag for 4 ms so the other side gets in.
//
// The writer always leaves at least one byte free and the reader, until the
// end of the stream, at least one byte unread, so equal positions only occur
// after Reset.
//
// No wait lasts forever. A side that waits gives up when
//   - the ring's run flag (for the two global rings: g_jobRunning) reads 0,
//     i.e. the job was stopped, or
//   - the other side has declared itself finished: the writer's owner sets
//     endOfStream, the reader's owner sets readerDone.
// A Write that gives up drops its bytes and returns false. A Read that gives
// up because of the run flag hands over what is there, sets drained and
// returns that count, exactly as at the end of the stream.
//
// Bad calls are refused rather than crashing: a ring without storage never
// touches memory (Write returns false; Read sets drained and returns 0), and
// a Write or Read of capacity bytes or more is refused (false / -1).
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik {

class RingBuffer {
 public:
  RingBuffer() = default;
  explicit RingBuffer(const std::atomic<uint8_t>* runFlag) : runFlag(runFlag) {}
  ~RingBuffer();
  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Positions, counters and flags back to 0; storage, capacity and the
  // locking mode stay.
  void Reset();
  // Allocates `mebibytes` << 20 bytes once. False (logged) when the memory
  // cannot be had or storage already exists; the ring then keeps what it had.
  bool Allocate(uint8_t mebibytes);
  // The same with a byte count (tests use small rings).
  bool AllocateBytes(uint32_t bytes);
  void SetLockingMode(bool on);

  // Appends len bytes, waiting for space. True when all bytes are in.
  bool Write(const void* src, uint32_t len);
  // Takes up to len bytes: len in normal operation; at the end of the stream
  // the remaining 0..len bytes once (and sets drained); 0 once drained.
  int32_t Read(void* dst, uint32_t len);

  // Reader side: waits (32 ms polls) until the first data arrived or the
  // stream ended or the run flag cleared. True when there is data to read.
  bool WaitForFirstData() const;

  // ---- fields, in the order of the plain structure ----
  std::atomic<uint8_t> endOfStream{0};  // writer's owner: no more data will come
  std::atomic<uint8_t> drained{0};      // set by Read after handing over the last bytes
  std::atomic<uint8_t> hasData{0};      // set by every completed Write
  uint8_t readerTries = 0;              // reader's pass counter, kept across calls
  uint8_t writerTries = 0;              // writer's pass counter, cleared per Write
  uint8_t* storage = nullptr;
  uint32_t capacity = 0;
  std::atomic<uint32_t> writePos{0};    // written by the writer only
  std::atomic<uint32_t> readPos{0};     // written by the reader only
  std::atomic<uint8_t> lockingMode{0};  // 1 = access-flag mode
  std::atomic<uint8_t> accessFlag{0};

  // Sleeps taken by either side since the last Reset (a measure of waiting).
  mutable std::atomic<uint32_t> sleeps{0};

  // Reader's owner: no more Reads will come (a waiting writer gives up).
  std::atomic<uint8_t> readerDone{0};
  // When set and reading 0, waits end (see above). Not changed by Reset.
  const std::atomic<uint8_t>* runFlag = nullptr;

 private:
  void TakeAccess();
  void ReleaseAccess();
  bool Stopped() const;
  void CopyOut(uint32_t from, void* dst, uint32_t len) const;
};

// 8 MiB each, allocated by the main window (or the job's front end).
// Both are bound to g_jobRunning.
extern RingBuffer g_sectorRing;
extern RingBuffer g_pcmRing;

inline constexpr uint8_t kRingMebibytes = 8;

}  // namespace tavik
