// The start of one clip's decoding, in one place. Everything a decoder
// thread works from is set here before the thread starts: a fresh staging
// buffer, the parser's and the staging buffer's restart flags, the job flags
// the decoder reads and writes, the clip's range and target, and both rings
// emptied. The DVD job, the tests, the benchmark and the fuzz target all
// start a clip through BeginClipDecode and then run DecodeClip.
#pragma once

#include <cstdint>

#include "core/state.h"

namespace tavik {

struct ClipDecodeStart {
  uint8_t target = kPcmToWav;  // g_pcmTarget: WAV file, or PCM ring for MP3 / Ogg
  int32_t skipSeconds = 0;     // begin mark - chapter start (g_skipSeconds)
  uint32_t endSeconds = 0;     // end mark - chapter start; 0 = to the end of the stream
};

// False when the staging buffer cannot be allocated (nothing can be
// decoded then).
bool BeginClipDecode(const ClipDecodeStart& start);

// The end mark of the clip begun last, as given to BeginClipDecode.
uint32_t ClipEndSeconds();

}  // namespace tavik
