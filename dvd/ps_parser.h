// SPDX-License-Identifier: GPL-3.0-or-later
// The program-stream parser: cuts the chosen audio sub-stream of private
// stream 1 (stream id 0xBD, sub-stream g_audioSubstreamId) out of the DVD
// sectors that the DVD job writes into g_sectorRing, and pushes its payload
// into the staging buffer for the AC-3 decoder.
//
// Three layers, all on the clip's decoder thread:
//   1. the byte source hands out the bytes of 2048-byte sectors read from
//      g_sectorRing (one sector per ring Read);
//   2. the bit reader turns them into bits, most significant first, through
//      a 4096-byte buffer;
//   3. the parser handles pack headers, system headers and PES packets and
//      returns after each packet of the chosen sub-stream.
//
// The end of the input: the byte source stops when g_sourceDone is set or
// the ring has handed over its last bytes (it was marked at its end or the
// job was stopped); the parser then ends with -1 once the bytes already
// buffered are used up. A packet cut off by the end is not passed on. The
// wait for the first sector ends as well when the job is stopped.
//
// Bounds: whatever a packet's length field says, at most 16,384 payload
// bytes are passed on per packet; a longer payload (impossible in a DVD
// sector) is skipped whole.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik {

// ---- per-clip parser flags (set by the DVD job before the decoder starts) ----
extern std::atomic<uint8_t> g_parserRestart;      // 1 = the next call starts afresh
extern std::atomic<uint8_t> g_parserCodePending;  // 1 = a start code was read ahead

inline constexpr uint32_t kSectorBlockSize = 2064;
inline constexpr int32_t kParserPayloadSize = 16384;

// Linear PCM sub-streams (0xA0-0xA7) are passed on packet by packet, each
// as a record: two bytes of length (big-endian), then the payload from the
// sub-stream id on (id, frame count, first access unit pointer, the rest).
// Other sub-streams are passed on as their bare bytes.
inline constexpr uint32_t kPacketRecordHeader = 6;
inline bool IsPacketRecordSubstream(uint32_t substream) { return substream >= 0xA0 && substream <= 0xA7; }

// ---- byte source ----
enum SectorByteMode : int32_t {
  kSectorByteEndFlag = -2,  // returns the end flag
  kSectorByteReset = 0,     // empties the block and clears the end flag
  kSectorByteRead = 1,      // delivers one byte: 1, or 0 when none
};
int32_t ReadSectorByte(uint8_t* out, int32_t mode);
// Up to n bytes with the rules of mode 1; fewer only when the input ended.
uint32_t ReadSectorBytes(uint8_t* dst, uint32_t n);
// Clears the byte source's first-use flag: its next use starts empty. The
// decoder calls this at the start of every clip.
void RestartSectorByteSource();
// True once the byte source has seen the end of its input for good
// (g_sourceDone, or the ring handed over its last bytes); reset per clip.
bool SectorInputFinished();

// Where the byte source takes its sectors from. By default g_sectorRing;
// benchmarks and fuzzing install a function that hands out sectors from
// memory (returning the bytes delivered, 0 at the end). Null restores the
// ring. Not for use while a clip is decoded.
using SectorSupplier = int32_t (*)(void* context, uint8_t* dst, uint32_t len);
void SetSectorSupplier(SectorSupplier supplier, void* context);

// ---- bit reader (one global instance) ----
struct BitReader {
  uint8_t* buffer = nullptr;  // `size` bytes plus zero padding
  uint32_t size = 0;
  uint32_t pos = 0;           // index of the current byte
  uint32_t end = 0;           // bytes held in the buffer
  uint32_t bitOffset = 0;     // bits of the current byte already taken (0..7)
  uint64_t bitsRead = 0;
  bool sourceDry = false;     // the byte source delivered its last byte
  bool exhausted = false;     // a read went past the last byte (it read zeros)
};
extern BitReader g_bitReader;

bool OpenBitReader(uint32_t size);
void CloseBitReader();
uint32_t GetBits(int n);   // n = 1..32; anything else returns 0
uint32_t GetBit();
uint32_t PeekBits(int n);  // the next n bits (1..32) without taking them
double BitsRead();
bool BitsExhausted();
// Skips to the next 00 00 01 prefix (byte aligned) and consumes it. 1 when
// found, 0 at the end of the bits or when g_encoderDone is set.
int32_t SeekStartCode();

// ---- parser ----
// Bytes pushed during this call (> 0); 0 when a packet was given up or after
// lost sync; -1 at the end of the data or when stopped; -2 when the stream
// does not begin with a pack header.
int32_t ParseProgramStream();

}  // namespace tavik
