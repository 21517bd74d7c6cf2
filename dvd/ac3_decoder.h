// SPDX-License-Identifier: GPL-3.0-or-later
// The AC-3 decoding of a DVD clip: pulls the chosen sub-stream through the
// staging buffer (fed by the program-stream parser), finds each frame by its
// sync word, decodes it with liba52 and hands every 256-sample block to the
// clip's output stage (clip_output.h), which mixes it down to stereo,
// converts it to 48,000 Hz and keeps the clip's part of it.
//
// liba52 is asked for the stream's own channel mode with LFE, level 1.0,
// bias 0 and no dynamic-range compression, so the blocks hold the raw
// channels at full scale +-1.0.
//
// A frame is read whole and its two CRCs are checked before it is decoded.
// When they fail (a false sync word whose header looked plausible, or a
// damaged frame), the search for the next sync word starts again at the byte
// after the refused sync word, so a real frame inside the refused bytes is
// not lost.
//
// Decoding: on a machine with more than one core two worker threads decode
// alternate runs of kDecodeRunFrames frames while this thread finds the
// frames. A worker first decodes the frame before its run and drops its
// output (the inverse transform overlaps each block with the one before);
// the runs reach the output stage strictly in order, each from the worker
// that decoded it. liba52's dither generator runs on across frames in each
// worker, so the output differs from one decoder's by dither noise only. On
// one core the frames are decoded one by one on this thread.
//
// Time: g_decodedSeconds = complete frames x 1536 / rate after every block
// (a frame liba52 refused part-way counts nothing). Decoding ends when the
// output has reached the clip's end mark, when the input has ended for good
// (the parser's input is used up, or the item's encoder has finished), or
// after the frame during which g_sourceDone was seen (the job was stopped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dvd/clip_decode.h"
#include "dvd/clip_output.h"
#include "dvd/downmix.h"

namespace tavik {

inline constexpr uint32_t kSamplesPerFrame = 1536;

// Parses the header fields from the first bytes of a frame (starting with
// the sync word). False when fewer than 8 bytes are given or there is no
// sync word.
bool ParseBitStreamInfo(const uint8_t* frame, size_t length, BitStreamInfo* out);

// Frames per run handed to a decoder worker.
inline constexpr size_t kDecodeRunFrames = 32;

// Decoder threads DecodeClip uses: 0 (the default) decides by the machine
// (one core: in line, else two workers), 1 decodes in line, 2 uses two
// workers. For tests and benchmarks.
void SetClipDecodeThreads(unsigned count);

// The body of the clip's decoder thread, after BeginClipDecode. `path` is the
// item's output path with ".wav" appended; only the WAV target uses it.
// Sets g_decoderDone last.
void DecodeClip(const std::string& path);

}  // namespace tavik
