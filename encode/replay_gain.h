// SPDX-License-Identifier: GPL-3.0-or-later
// ReplayGain tags, written into the complete files of a job after its last
// item (the album values need every file): REPLAYGAIN_TRACK_GAIN / _PEAK and
// REPLAYGAIN_ALBUM_GAIN / _PEAK as Vorbis comments in Ogg Vorbis and FLAC,
// R128_TRACK_GAIN / R128_ALBUM_GAIN in Opus (gains to -23 LUFS in Q7.8, the
// stream's output gain being 0), and TXXX frames of those REPLAYGAIN_ names
// in MP3. WAV files get none.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/item_outcome.h"
#include "encode/loudness.h"

namespace tavik {

struct JobValues;

// Writes the values into the file at `path` of format `format` (FormatCode)
// and reads them back. False with `error` set when the file cannot be
// opened, saved or does not hold what was written.
bool WriteReplayGainTags(const std::string& path, uint8_t format, const ReplayGain& gain, std::string& error);

// Text tags of our own (name, value) written into the file at `path` the
// same way (Vorbis comments; TXXX frames in MP3), each replacing any of its
// name, and read back. False with `error` set as above; WAV holds none.
bool WriteTextTags(const std::string& path, uint8_t format,
                   const std::vector<std::pair<std::string, std::string>>& fields, std::string& error);

// After a job's last item: the track values of every complete MP3, Ogg,
// FLAC or Opus item and the album values over all of them, written into
// their files. A file that cannot be tagged keeps its status; the failure is
// logged and added to the item's reason. Returns the number of files tagged.
// The job's formats, settings and meters come from `job` (null: the shared ones).
int WriteJobReplayGain(std::vector<ItemOutcome>& items, const JobValues* job = nullptr);

// The end of a job: with the ReplayGain setting on, the tags are written
// when the job ran to its end (a stopped or aborted job's album is not
// whole: its files get none, and the log says so). Forgets the meters.
void FinishJobReplayGain(JobReport& report, const JobValues* job = nullptr);

}  // namespace tavik
