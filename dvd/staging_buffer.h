// SPDX-License-Identifier: GPL-3.0-or-later
// The staging buffer: a small byte FIFO between the program-stream parser
// and the AC-3 decoder of one clip, and the choice of the audio sub-stream.
//
// It runs in pull mode: when the decoder's bit reader asks for more bytes
// than are held, the buffer calls its data source, ParserStep, which runs one
// step of the parser; that step pushes the payload of at most one packet of
// the chosen sub-stream back into this same buffer (WriteStaged). Parser,
// buffer and decoder all run on the clip's decoder thread; no lock is used.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik {

inline constexpr int32_t kStagingSize = 32768;
inline constexpr int32_t kStagingFullMark = 16384;  // more held than this refuses a Write

// A data source: fills `scratch` and sets *outLength, or pushes through
// WriteStaged itself and leaves *outLength at 0. Negative = failure.
using StagingSource = int32_t (*)(uint8_t* scratch, int32_t* outLength);

enum StagingMode : int32_t { kStagingPull = 1, kStagingPush = 2 };

struct StagingBuffer {
  uint8_t* scratch = nullptr;  // kStagingSize bytes for the source
  uint8_t* storage = nullptr;  // kStagingSize bytes: the ring
  int32_t writePos = 0;
  int32_t readPos = 0;
  int32_t fill = 0;
  StagingSource source = nullptr;
  int32_t mode = kStagingPush;

  StagingBuffer() = default;
  ~StagingBuffer();
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  // Allocates both blocks and starts empty, in push mode, with no source.
  // False when the memory cannot be had (the object then holds nothing and
  // every Read returns 0).
  bool Create();
  // Installs `s` unless it is null.
  void SetSource(StagingSource s);
  // 1 = pull, 2 = push; returns the mode set, or 0 (and changes nothing) for
  // any other value.
  int32_t SetMode(int32_t m);
  // Stores all n bytes and returns n; -2 (nothing stored) when more than
  // kStagingFullMark bytes are held or the n bytes do not fit.
  int32_t Write(const uint8_t* src, int32_t n);
  // In pull mode first Fill(n) when fewer than n are held; then copies
  // min(n, fill) bytes and returns their number.
  int32_t Read(uint8_t* dst, int32_t n);
  // Calls the source until `want` bytes are held or it stops adding bytes.
  void Fill(int32_t want);
};

// The current clip's buffer; replaced for every clip by the DVD job.
extern StagingBuffer* g_stagingBuffer;
// Set by the DVD job for every clip; the clip's first ReadStaged clears it,
// installs ParserStep and switches to pull mode.
extern std::atomic<uint8_t> g_stagingSourceUnset;
// The private-stream-1 sub-stream the parser passes on (0 means 0x80). Set by
// the decoder at the start of every clip.
extern std::atomic<int32_t> g_audioSubstreamId;

// Replaces g_stagingBuffer with a freshly created buffer (the previous one is
// freed). False when the new one could not be allocated.
bool ReplaceStagingBuffer();
// Frees g_stagingBuffer and sets it to null.
void ReleaseStagingBuffer();

// Items of `size` bytes read through g_stagingBuffer; bytes that do not make
// a whole item are consumed and lost.
int32_t ReadStaged(uint8_t* dst, int32_t size, int32_t count);
// Items of `size` bytes written into g_stagingBuffer.
int32_t WriteStaged(const uint8_t* src, int32_t size, int32_t count);
// The parser as the data source: one parser step, its result when positive.
int32_t ParserStep(uint8_t* scratch, int32_t* outLength);
// Installs ParserStep as the source of g_stagingBuffer.
void InstallParserSource();

// The sub-stream id for the options page's decode-stream choice: index 0
// ("Auto") gives 0x80, index k = 1..16 gives 0x7F + k (AC-3 0x80-0x87, DTS
// 0x88-0x8F), k = 17..24 the LPCM streams 0xA0-0xA7; anything else 0x80.
inline constexpr unsigned kFirstLpcmStreamIndex = 17;
int32_t SubstreamIdForIndex(unsigned streamIndex);

}  // namespace tavik
