// SPDX-License-Identifier: GPL-3.0-or-later
// The start of one clip's decoding, in one place. Everything a decoder
// thread works from is set here before the thread starts: a fresh staging
// buffer, the parser's and the staging buffer's restart flags, the job flags
// the decoder reads and writes, the clip's range and target, and both rings
// emptied. The DVD job, the tests, the benchmark and the fuzz target all
// start a clip through BeginClipDecode and then run DecodeClip.
#pragma once

#include <cstdint>

#include "core/state.h"
#include "encode/item_file.h"

namespace tavik {

struct ClipDecodeStart {
  uint8_t target = kPcmToWav;  // g_pcmTarget: WAV file, or PCM ring for MP3 / Ogg
  int64_t skipMs = 0;          // begin mark - chapter start, ms (negative counts as 0)
  uint64_t endMs = 0;          // end mark - chapter start, ms; 0 = to the end of the stream
  // Receives the audio the clip lost because its data was cut short (see
  // MarkClipInputCut); null when nobody keeps count. Must outlive the clip.
  ItemSource* source = nullptr;
  // The clip is one of a row that must join exactly (a whole chapter or
  // title, counted from the title's start): its frames are the marks'
  // frames from that start, round(mark x rate), so consecutive clips tile.
  // Otherwise it keeps round((end - begin) x rate) frames from its begin.
  bool tiled = false;
  // The stream's own compressed frames are copied into the clip's file
  // (.ac3 or .dts) instead of being decoded: every frame that holds audio
  // of the clip, so the cut rounds outward to whole frames. The codec the
  // copy is for: kFormatAc3 or kFormatDts (0 = decode).
  uint8_t copyFormat = 0;
  // The WAV target's samples go into a FLAC file instead (the output stage
  // encodes them itself): lossless streams at their own depth, rate and
  // channels, and every channel of a decoded stream.
  bool flac = false;
  // The settings the clip is decoded with (stream, levels, output rate,
  // channels); null: g_settings. Must outlive the clip.
  const Settings* settings = nullptr;
  // The item the clip's output belongs to (loudness, tags); 0: g_currentItem.
  int item = 0;
};

// False when the staging buffer cannot be allocated (nothing can be
// decoded then).
bool BeginClipDecode(const ClipDecodeStart& start);

// Forgets the settings and the loss record given to BeginClipDecode (a job
// calls it at its end: they belong to the job).
void EndClipDecode();

// The marks of the clip begun last, as given to BeginClipDecode.
uint64_t ClipEndMs();
int64_t ClipSkipMs();
bool ClipTiled();
uint8_t ClipCopyFormat();
bool ClipWritesFlac();
// The loss record of the clip begun last (may be null).
ItemSource* ClipSource();
// The settings and the item of the clip begun last (see ClipDecodeStart).
const Settings& ClipSettings();
int ClipItem();

// The reading side says the clip's data ended early: a video object file
// ended or failed before the clip's sectors did. Call it before the sector
// ring is marked at its end; the output stage then counts what the clip
// lacks up to its end mark as lost. Cleared by BeginClipDecode.
void MarkClipInputCut();
bool ClipInputCut();

}  // namespace tavik
