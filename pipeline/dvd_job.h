// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD extraction job. For every marked clip of its request (the clip
// marks, the formats, the tags, the settings, the output folder and the
// source are all the request's) with a target format, in order, it starts
// the clip's decoder thread (and, for the encoded formats, an encoder
// thread), finds where the clip's chapter begins in the title set's video
// object files, and reads the clip's 2048-byte sectors in playback order
// (the title set's sector runs, skipping the gaps between them) into
// g_sectorRing until the decoder has decoded up to the clip's end mark.
// Output: the output folder + DvdClipBaseName ("DVD Clip 03", "Title 02 -
// Chapter 03", "Title 02") + ".wav", ".mp3", ".ogg", ...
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
//   - stop (the Job's stop, or g_jobRunning cleared): g_sourceDone and
//     g_pcmRing's end at once.
// The decoder marks g_sectorRing.readerDone when it returns and the encoder
// entries mark g_pcmRing.readerDone, so a writer whose reader has gone gives
// up instead of waiting for room.
//
// Every clip begun gets an outcome (complete, partial with the seconds its
// cut-short data lacks, stopped, or failed with the reason), kept in the
// job's summary for the front ends.
//
// The job reports through its JobObserver (pipeline/job.h), from its own
// threads: ItemStarted when a clip is begun (and, in a row of chapter files
// made in one pass, as the output reaches each file), ItemProgress 5 and 10
// once the clip is located, then 10 + decoded seconds x 90 / span while
// reading, and 100 once its file is done; ItemEnded for every clip (and
// chapter file) with an outcome, once it is settled, refused clips
// included; JobEnded last. At the end the output folder is opened. The job
// writes no window and leaves the clip table as it was: emptying the list
// and re-creating the player after a job is the front end's business.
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

struct JobContext;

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
  kStopped,     // g_jobRunning was cleared (a Job's stop clears it too)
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
// `progressWnd` and their job record, then mark g_pcmRing.readerDone.
void DvdDecoderThread(const std::string& basePath);
void DvdMp3EncoderThread(WindowHandle progressWnd);
void DvdOggEncoderThread(WindowHandle progressWnd);
void DvdFlacEncoderThread(WindowHandle progressWnd);
void DvdOpusEncoderThread(WindowHandle progressWnd);

struct DvdJobSummary;

// The job on the calling thread: ctx.request's clips, events to
// ctx.observer (JobEnded last), a stop through ctx.stop / ctx.live or
// g_jobRunning cleared. Returns the summary (also kept for
// LastDvdJobSummary) and leaves g_jobRunning 0.
DvdJobSummary RunDvdJob(const JobContext& ctx);

// The job over the shared values (JobRequest::FromSharedState), its events
// as progress messages to `progressWnd` (0 and the announcement 1000 x
// clip number with the base path for each item begun, then its
// percentages); returns when the job has ended (g_jobRunning is 0 then).
// DvdJobThread sets g_jobRunning to 1 first; RunDvdJobBody leaves it as the
// caller set it (a stop asked for before the thread ran is kept).
void DvdJobThread(WindowHandle progressWnd);
void RunDvdJobBody(WindowHandle progressWnd);

// Takes the request from the shared values on the calling thread, sets
// g_jobRunning to 1 and starts the job thread for progressWnd (as
// DvdJobThread). Refused (kAnotherJobRunning) while a CD or DVD job is still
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
