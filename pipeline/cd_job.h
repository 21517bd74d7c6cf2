// SPDX-License-Identifier: GPL-3.0-or-later
// The CD extraction job. For every CD track of its request with a target
// format, in order, it reads the track's frames through the CD access layer
// and makes one file in the request's output folder: "Track %02d.wav"
// written by the job thread itself, or "Track %02d.mp3" / ".ogg" / ...
// encoded by the job thread while a CD reader thread fills the job's ring.
// With several encoders (settings.cdEncoders, see
// pipeline/cd_encoder_pool.h) the job thread itself reads the MP3, Ogg,
// FLAC and Opus tracks in order and hands each to an encoder of its own;
// their files are the same as one encoder makes. It reports through its
// JobObserver (pipeline/job.h); clearing its live flag stops it at its next
// block. At the end the output folder is opened in the file manager.
//
// A Job (pipeline/job.h) runs it with RunCdJob. The older entry point
// StartCdJob runs it on the shared values, with g_jobRunning as its live
// flag and g_pcmRing as its ring, and turns its events into MSG_PROGRESS
// messages to the progress window (announcement 1000 x item with the
// output path without extension; percentages 0..100, per item while
// several are in work, see core/progress_message.h); CdJobActive tells when
// that job thread has really finished (after a stop it still closes its
// files).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "pipeline/job_guard.h"
#include "core/state.h"
#include "encode/item_file.h"
#include "platform/cd_access.h"
#include "pipeline/hidden_track.h"
#include "pipeline/rip_record.h"

namespace tavik {

class RingBuffer;
struct JobContext;
struct JobValues;

// Frames per read: 26 x 2352 = 61,152 bytes.
inline constexpr uint32_t kCdReadFrames = 26;
// Frames of the overlap block of jitter-corrected reads.
inline constexpr uint32_t kCdOverlapFrames = 3;
// One percentage message per this many reads.
inline constexpr uint32_t kCdBlocksPerProgress = 5;
// Pause of the reader thread after a track's last block, before it marks the
// end of the stream.
inline constexpr int kCdReaderEndPauseMs = 512;

// What the CD reader thread and RipTrackToWav work from. The job thread
// fills it before it starts the threads that read it.
struct CdJob {
  const TrackSpan* span = nullptr;
  CdReadBlock* readBlock = nullptr;
  CdReadBlock* overlapBlock = nullptr;
  std::string wavPath;       // output file of a WAV item
  std::string drive;         // identity of the drive to read (g_drivePath)
  WindowHandle progressWnd = nullptr;
  ItemSource* source = nullptr;  // receives the frames that could not be read; may be null
  TrackChecksums* checksums = nullptr;  // fed every block that was read; may be null
  std::vector<LostRun>* lostRuns = nullptr;  // where frames were lost; may be null
  int32_t offsetSamples = 0;   // read offset correction (samples; see pipeline/read_offset.h)
  uint32_t discEndSector = 0;  // the lead-out's sector; 0 when unknown
  RingBuffer* ring = nullptr;  // where the reader thread puts the PCM; null: g_pcmRing
  const JobValues* values = nullptr;  // the job's settings, live flag, ...; null: the shared ones
  std::atomic<uint32_t>* blocksSkipped = nullptr;  // counts the reads that failed; may be null
  std::function<void(unsigned percent)> progress;  // percentages; empty: to progressWnd
};

// One read of the block's run with the retry policy of g_settings.cdJitterMode:
//   0 "Always":   jitter-corrected read, at most 3 attempts;
//   1 "Never":    plain read, at most 3 attempts;
//   2 "On Error": plain read, at most 3 attempts, then jitter-corrected, at
//                 most 3 attempts;
//   other:        no read, result kCdError.
// Stops at the first success; returns the last result of the layer.
int ReadCdBlock(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap);
// The same with the jitter mode given.
int ReadCdBlock(CdHandle handle, CdReadBlock& block, CdReadBlock& overlap, uint8_t jitterMode);

// The job thread's body; returns when the job has ended (g_jobRunning is 0
// then). Sets g_progressWnd to progressWnd and g_jobRunning to 1.
void CdJobThread(WindowHandle progressWnd);
// As CdJobThread, but g_jobRunning is left as the caller set it (a stop
// asked for before the thread ran is kept); Job runs this.
void RunCdJobBody(WindowHandle progressWnd);

// The CD reader thread's body (MP3 and Ogg items): reads job's track into
// job's ring, then sets its endOfStream (512 ms after the last block,
// at once after a stop or when the encoder has gone).
void CdReaderThread(CdJob* job);

// A block whose reads all fail is read again frame by frame with the same
// retry policy; each frame that reads is kept, only the others are lost
// (counted in job.source, logged once per run of lost frames).

// Reads job's track into the WAV file job.wavPath in the calling thread,
// converted to the WAV settings; the header describes what was written,
// also after a stop. The file is written under a temporary name and takes
// its final name as FinishItemFile decides (no file for a track without
// audio or a failed write). Sends the percentage 100 when the file was made.
ItemOutcome RipTrackToWav(WindowHandle progressWnd, CdJob& job);

// Sets g_jobRunning to 1 and starts the job thread for progressWnd, on a
// request made from the shared values (JobRequest::FromSharedState). Refused (kAnotherJobRunning) while a CD or DVD job is still
// active, kNoThread when no thread could be started.
JobStart StartCdJob(WindowHandle progressWnd);

// True from StartCdJob until the job thread has returned.
bool CdJobActive();

// How the last job went; read it once CdJobActive() is false.
struct CdJobSummary {
  uint32_t itemsAttempted = 0;   // items with a target format that were begun
  uint32_t itemsFailed = 0;      // begun, but failed or partial (not complete, not stopped)
  uint32_t blocksSkipped = 0;    // reads of 26 frames (or fewer) that failed in every attempt
  bool stopped = false;          // g_jobRunning was cleared from outside
  bool aborted = false;          // the job could not go on (output folder, memory)
  JobReport report;              // every item begun with its outcome
  CdDiscRecord disc;             // the table of contents read at the start
  std::vector<CdTrackRecord> tracks;  // per item begun: checksums and lost frames
  std::string logPath;           // the rip log written beside the files; empty when none
  std::string cuePath;           // the CUE sheet written beside the files; empty when none
  std::string discFilePath;      // the whole-disc file of a single-file rip; empty when none
  HiddenTrack hidden;            // what lies before track 1's INDEX 01 (looked for when track 1 is ripped)
  bool hiddenRipped = false;     // it held sound and went into a file (item 0, "Track 00")
  AccurateRipDisc accurateRip;   // the database check (the tracks' results are in their records)
};
CdJobSummary LastCdJobSummary();
// A Job in the front ends' shared slot leaves its summary here too, so
// LastCdJobSummary tells of the last job a front end ran.
void SetLastCdJobSummary(const CdJobSummary& summary);

// Runs the CD job of ctx.request on the calling thread and returns how it
// went: reads only the request, reports only to ctx.observer (every event
// of pipeline/job.h, JobEnded last), stops when ctx.live turns 0.
CdJobSummary RunCdJob(const JobContext& ctx);

}  // namespace tavik
