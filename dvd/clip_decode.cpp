#include "dvd/clip_decode.h"

#include <atomic>

#include "core/ring_buffer.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"

namespace tavik {

namespace {
// Written before the clip's decoder thread starts, read by it.
uint32_t s_endSeconds = 0;
ItemSource* s_source = nullptr;
std::atomic<bool> s_inputCut{false};
}  // namespace

bool BeginClipDecode(const ClipDecodeStart& start) {
  if (!ReplaceStagingBuffer()) return false;
  g_stagingSourceUnset.store(1);
  g_parserRestart.store(1);
  g_parserCodePending.store(0);
  RestartSectorByteSource();
  g_encoderDone.store(0);
  g_decoderDone.store(0);
  g_sourceDone.store(0);
  g_decodedSeconds.store(0);
  g_skipSeconds.store(start.skipSeconds);
  g_pcmTarget.store(start.target);
  s_endSeconds = start.endSeconds;
  s_source = start.source;
  s_inputCut.store(false);
  g_sectorRing.Reset();
  g_pcmRing.Reset();
  return true;
}

uint32_t ClipEndSeconds() { return s_endSeconds; }
ItemSource* ClipSource() { return s_source; }
void MarkClipInputCut() { s_inputCut.store(true); }
bool ClipInputCut() { return s_inputCut.load(); }

}  // namespace tavik
