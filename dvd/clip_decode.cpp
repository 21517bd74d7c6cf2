// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/clip_decode.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/ring_buffer.h"
#include "dvd/clip_output.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"

namespace tavik {

namespace {
// Written before the clip's decoder thread starts, read by it.
uint64_t s_endMs = 0;
int64_t s_skipMs = 0;
ItemSource* s_source = nullptr;
bool s_tiled = false;
uint8_t s_copyFormat = 0;
bool s_flac = false;
const Settings* s_settings = nullptr;
int s_item = 0;
// Atomic because the reading side sets it while the output stage reads it. The plain values above
// are only written before the decoder thread starts.
std::atomic<bool> s_inputCut{false};
}  // namespace

bool BeginClipDecode(const ClipDecodeStart& start) {
  // When the staging buffer cannot be made, nothing else is reset, and the previous clip's values
  // stay.
  if (!ReplaceStagingBuffer()) return false;
  g_stagingSourceUnset.store(1);
  g_parserRestart.store(1);
  g_parserCodePending.store(0);
  RestartSectorByteSource();
  g_encoderDone.store(0);
  g_decoderDone.store(0);
  g_sourceDone.store(0);
  g_decodedSeconds.store(0);
  // Whole seconds for those who read the shared value; the cut itself goes
  // by the milliseconds.
  g_skipSeconds.store(static_cast<int32_t>(std::clamp<int64_t>(start.skipMs / 1000, INT32_MIN, INT32_MAX)));
  g_pcmTarget.store(start.target);
  s_endMs = start.endMs;
  s_skipMs = start.skipMs;
  s_source = start.source;
  s_tiled = start.tiled;
  s_copyFormat = start.copyFormat;
  // A copied clip writes compressed frames, so the FLAC request only holds when decoding.
  s_flac = start.flac && start.copyFormat == 0;
  s_settings = start.settings;
  s_item = start.item;
  s_inputCut.store(false);
  // Clears any row of chapter files, so a clip starts as one file unless a row is set after this
  // call.
  SetClipFiles({});
  g_sectorRing.Reset();
  g_pcmRing.Reset();
  return true;
}

// The marks stay as they were. Only these three are cleared, so ClipSettings and ClipItem fall
// back to g_settings and g_currentItem.
void EndClipDecode() {
  s_settings = nullptr;
  s_source = nullptr;
  s_item = 0;
}

uint64_t ClipEndMs() { return s_endMs; }
int64_t ClipSkipMs() { return s_skipMs; }
bool ClipTiled() { return s_tiled; }
uint8_t ClipCopyFormat() { return s_copyFormat; }
bool ClipWritesFlac() { return s_flac; }
ItemSource* ClipSource() { return s_source; }
const Settings& ClipSettings() { return s_settings != nullptr ? *s_settings : g_settings; }
int ClipItem() { return s_item > 0 ? s_item : static_cast<int>(g_currentItem.load()); }
void MarkClipInputCut() { s_inputCut.store(true); }
bool ClipInputCut() { return s_inputCut.load(); }

}  // namespace tavik
