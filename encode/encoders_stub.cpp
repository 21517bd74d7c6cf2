// Stand-in encoders until the real ones land: they take every byte from the
// ring so the job's threads end as they would, write nothing, and report.
#include <cstdlib>
#include <vector>

#include "core/log.h"
#include "core/state.h"
#include "encode/encoders.h"
#include "pipeline/ring_buffer.h"

namespace tavik {

Mp3Job g_mp3Job;
OggJob g_oggJob;

bool LoadMp3Encoder() {
  LogLine("MP3 encoder not available in this build");
  return false;
}
void UnloadMp3Encoder() {}
bool Mp3EncoderLoaded() { return false; }

bool AllocateOggWorkBlock(OggJob& job) {
  job.workBlockSize = 8192 * 2;
  job.workBlock = static_cast<uint8_t*>(std::malloc(job.workBlockSize));
  return job.workBlock != nullptr;
}

namespace {
void DrainRing(WindowHandle progressWnd) {
  g_encoderDone = 0;
  g_pcmRing.WaitForFirstData();
  std::vector<uint8_t> buf(65536);
  while (!g_pcmRing.drained) g_pcmRing.Read(buf.data(), static_cast<uint32_t>(buf.size()));
  SendMsg(progressWnd, MSG_PROGRESS, 100, 0);
  g_encoderDone = 1;
}
}  // namespace

void EncodeMp3(WindowHandle progressWnd, Mp3Job&) { DrainRing(progressWnd); }

void EncodeOgg(WindowHandle progressWnd, OggJob& job) {
  DrainRing(progressWnd);
  std::free(job.workBlock);
  job.workBlock = nullptr;
  job.workBlockSize = 0;
}

}  // namespace tavik
