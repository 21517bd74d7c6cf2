// The MP3 and Ogg Vorbis encoders. Each takes the PCM of one item from
// g_pcmRing (16-bit stereo: 44,100 Hz for a CD job, 48,000 Hz for a DVD job,
// told apart by g_discKind), encodes it with the user's settings, tags it
// with the tags of item g_currentItem, reports MSG_PROGRESS 100 to the
// progress window and sets g_encoderDone last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/messages.h"

namespace tavik {

struct Mp3Job {
  std::string path;  // output file, ends in ".mp3"
};

struct OggJob {
  std::string path;              // output file, ends in ".ogg"
  uint8_t* workBlock = nullptr;  // 8192 bytes per output channel; EncodeOgg releases it
  size_t workBlockSize = 0;
};

extern Mp3Job g_mp3Job;
extern OggJob g_oggJob;

// Loads the MP3 encoder library (once per job). False when the library or
// one of its entry points is missing; MP3 items are then skipped.
bool LoadMp3Encoder();
// Unloads it at the job's end; harmless when not loaded.
void UnloadMp3Encoder();
bool Mp3EncoderLoaded();

// Allocates job.workBlock for the channel count the Ogg encoder will use.
// False when the memory cannot be had.
bool AllocateOggWorkBlock(OggJob& job);

void EncodeMp3(WindowHandle progressWnd, Mp3Job& job);
void EncodeOgg(WindowHandle progressWnd, OggJob& job);

}  // namespace tavik
