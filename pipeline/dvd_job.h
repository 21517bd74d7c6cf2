// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD extraction job. For every marked clip (g_clips, g_clipCount) with
// a target format, in order, it starts the clip's decoder thread (and, for
// MP3 and Ogg, an encoder thread), finds where the clip's chapter begins in
// the title set's video object files, and reads the clip's 2048-byte sectors
// in playback order (the title set's sector runs, skipping the gaps between
// them) into g_sectorRing until the decoder has decoded up to the clip's end
// mark. Output: g_outputFolder + DvdClipBaseName ("DVD Clip 03", "Title 02 -
// Chapter 03", "Title 02") + ".wav", ".mp3" or ".ogg".
//
// The clip's length is decided by the decoder, not by the reading: its
// output is cut to the begin and end marks to the sample (clip_output.h).
// The reader's test of the decoded seconds only ends the reading.
//
// The end of a clip's data is signalled in a fixed order, so that no byte is
// lost and no thread waits forever:
//   - reading ended (end mark, or the runs or the files ended first):
//     g_sectorRing's end; the decoder takes the sectors still in the ring
//     and ends by itself; then g_sourceDone and g_pcmRing's end;
//   - stop (g_jobRunning cleared): g_sourceDone and g_pcmRing's end at once.
// The decoder marks g_sectorRing.readerDone when it returns and the encoder
// entries mark g_pcmRing.readerDone, so a writer whose reader has gone gives
// up instead of waiting for room.
//
// Every clip begun gets an outcome (complete, partial with the seconds its
// cut-short data lacks, stopped, or failed with the reason), kept in the
// job's summary for the front ends.
//
// Progress goes to the progress window as MSG_PROGRESS: 0 at every clip's
// start, the announcement 1000 x clip number with the base path, 5 and 10
// once the clip is located, then 10 + decoded seconds x 90 / span while
// reading. At the end the output folder is opened, the main window is told
// to re-create its player (MSG_MAIN_COMMAND 51), the track list is emptied
// (MSG_LIST_OP 50) and the clip marks are cleared.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "pipeline/job_guard.h"
#include "dvd/disc_files.h"
#include "dvd/ifo_reader.h"

namespace tavik {

// Where a chapter's first sector lies: the video object file that holds it
// and the sectors of the title set's files before that one.
struct DvdClipStart {
  unsigned fileNumber = 0;     // 1..98
  uint64_t sectorsBefore = 0;  // sectors in files 1 .. fileNumber - 1
};

// Walks the title set's files 1, 2, ... by their sizes to the one holding
// sector `firstSector` (64-bit byte positions). False when no file does.
bool LocateDvdSector(DiscFiles& files, unsigned titleSet, uint32_t firstSector, DvdClipStart* out);

// How the reading of a clip ended.
enum class DvdReadEnd {
  kStopped,     // g_jobRunning was cleared
  kEndMark,     // the decoder reached the end mark (or the percentage passed 100)
  kDataEnded,   // the title's sector runs ended, or the sink refused
  kReadFailed,  // a video object file ended, was missing or failed before the runs did
};

// Reads the sectors of the runs from `run` on, starting in the file given by
// `start`, and hands each sector to `sink` (false from it ends the reading
// as kDataEnded). `span` is the whole seconds from the chapter's start to the end mark, rounded up (> 0); progress
// goes to `progressWnd`. The reading loop of the job, exposed for tests.
DvdReadEnd ReadDvdClipSectors(DiscFiles& files, unsigned titleSet, const SectorRun* run,
                              const DvdClipStart& start, uint32_t span, WindowHandle progressWnd,
                              const std::function<bool(const uint8_t* sector)>& sink);

// Thread entries of one clip. The decoder gets a copy of the clip's base path
// and runs DecodeClip with base + ".wav" (a file is made only for WAV). The
// encoder entries run EncodeMp3 / EncodeOgg / EncodeFlac / EncodeOpus with
// g_progressWnd and their job record, then mark g_pcmRing.readerDone.
void DvdDecoderThread(std::string basePath);
void DvdMp3EncoderThread();
void DvdOggEncoderThread();
void DvdFlacEncoderThread();
void DvdOpusEncoderThread();

// The job thread's body over the disc at g_drivePath; returns when the job
// has ended (g_jobRunning is 0 then). Sets g_progressWnd and g_jobRunning 1.
void DvdJobThread(WindowHandle progressWnd);
// As DvdJobThread, but g_jobRunning is left as the caller set it (a stop
// asked for before the thread ran is kept); Job runs this.
void RunDvdJobBody(WindowHandle progressWnd);

// Sets g_jobRunning to 1 and starts the job thread (idle priority) for
// progressWnd. Refused (kAnotherJobRunning) while a CD or DVD job is still
// active, kNoThread when no thread could be started.
JobStart StartDvdJob(WindowHandle progressWnd);

// True from StartDvdJob until the job thread has returned.
bool DvdJobActive();

// How the last job went; read it once DvdJobActive() is false.
struct DvdJobSummary {
  uint32_t itemsAttempted = 0;  // clips with a target format that were begun
  uint32_t itemsFailed = 0;     // begun, but failed or partial (not complete, not stopped)
  bool stopped = false;         // g_jobRunning was cleared from outside
  bool aborted = false;         // the job could not go on (output folder, memory, disc)
  JobReport report;             // every clip begun with its outcome
};
DvdJobSummary LastDvdJobSummary();

// Tests: the job reads through `files` instead of opening g_drivePath; null
// restores the default. The object must outlive the jobs that use it.
void SetDvdJobDiscFiles(DiscFiles* files);

}  // namespace tavik
