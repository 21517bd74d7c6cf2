// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 and Ogg Vorbis encoders. Each takes the PCM of one item from its
// feed's ring (16-bit stereo: 44,100 Hz for a CD job, 48,000 Hz for a DVD
// job, told apart by the job's disc kind), encodes it with the job's
// settings, tags it with the tags of the feed's item, reports the
// percentage 100 (to the feed's progress sink, else to the progress window)
// and sets the feed's done flag last. A feed without a job's values uses the
// shared ones (g_pcmRing, g_currentItem, g_settings, g_discKind, g_itemTags).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "core/state.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"
#include "platform/mp3_encoder_lib.h"

namespace tavik {

// The encoders write through an OutputFile: the item is encoded under a
// temporary name and takes its final name only when it is complete, partial
// (never replacing a file) or stopped by the user with some audio; a failed
// or empty item leaves no file and whatever held the name untouched.
struct Mp3Job {
  std::string path;  // output file, ends in ".mp3"
  const ItemSource* source = nullptr;  // what the item's reader lost; null: nothing
  ItemOutcome outcome;                 // how the item ended, set by EncodeMp3
  EncoderFeed feed;                    // ring and item; defaults: g_pcmRing, g_currentItem
};

// Stereo frames the Ogg encoder takes from g_pcmRing per read (about 3 s):
// few reads keep the ring's periodic 4 ms back-off of the reader out of
// the encoder's way.
inline constexpr size_t kOggReadFrames = 32 * 4096;

struct OggJob {
  std::string path;              // output file, ends in ".ogg"
  uint8_t* workBlock = nullptr;  // raw PCM of one read (malloc); EncodeOgg releases it
  size_t workBlockSize = 0;
  const ItemSource* source = nullptr;  // what the item's reader lost; null: nothing
  ItemOutcome outcome;                 // how the item ended, set by EncodeOgg
  EncoderFeed feed;                    // ring and item; defaults: g_pcmRing, g_currentItem
};

extern Mp3Job g_mp3Job;
extern OggJob g_oggJob;

// Loads the MP3 encoder library (once per job). False when the library or
// one of its entry points is missing; MP3 items are then skipped. With
// g_settings.mp3NonlinearPsycho the same library is loaded and every stream
// uses its most thorough psychoacoustic analysis.
bool LoadMp3Encoder();
// The same with the job's own psychoacoustic choice.
bool LoadMp3Encoder(bool thoroughPsycho);
// Unloads it at the job's end; harmless when not loaded.
void UnloadMp3Encoder();
bool Mp3EncoderLoaded();

// Allocates job.workBlock: one read of kOggReadFrames 16-bit stereo frames
// (512 KiB), whatever the file's channel count. False when the memory
// cannot be had.
bool AllocateOggWorkBlock(OggJob& job);

void EncodeMp3(WindowHandle progressWnd, Mp3Job& job);
void EncodeOgg(WindowHandle progressWnd, OggJob& job);

// ---- details, public for the front ends and the tests ----

// The library LoadMp3Encoder tries ("libmp3lame.so.0").
inline constexpr const char* kMp3LibraryName = "libmp3lame.so.0";
// Tests only: makes LoadMp3Encoder try another name; empty restores the default.
void SetMp3EncoderLibraryName(const std::string& name);

// Preset number for the MP3 page's quality entry: the index for 0..12,
// (index - 12) x 1000 above ("Phone" = 1000 ... "Studio" = 10000).
uint32_t Mp3PresetNumber(uint8_t qualityIndex);

// The encoder library's configuration record for a job: the PCM's real rate
// (44,100 Hz for a CD job, 48,000 Hz for a DVD job) as input rate, the MP3
// page's rate and channel mode as output; a DVD job always gets 48,000 Hz
// stereo.
Mp3ConfigRecord BuildMp3ConfigRecord(const Settings& settings, int32_t discKind);

// Rate of the PCM in g_pcmRing for a job: 48,000 Hz for a DVD, else 44,100 Hz.
uint32_t PcmRingRate(int32_t discKind);
uint32_t PcmRingRate(int32_t discKind, const Settings& settings);

// Channel count and rate of the Ogg file for a job (a DVD job: 2, 48,000 Hz).
unsigned OggChannelCount(const Settings& settings, int32_t discKind);
uint32_t OggSampleRate(const Settings& settings, int32_t discKind);

}  // namespace tavik
