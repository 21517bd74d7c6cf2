// SPDX-License-Identifier: GPL-3.0-or-later
// Loudness of the items of a job (EBU R 128 through libebur128), for the
// ReplayGain tags: each encoder adds the PCM it takes to its item's meter;
// after the last item the job reads the track and album values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// ReplayGain 2.0 aims at -18 LUFS; Opus's R128 gains at -23 LUFS.
inline constexpr double kReplayGainReference = -18.0;
inline constexpr double kR128Reference = -23.0;

struct Loudness {
  double lufs = 0;  // integrated loudness
  double peak = 0;  // highest sample, 1.0 = full scale
};

// The meters of one job's items (1..32). Thread-safe; each job that
// measures keeps its own, so two jobs never mix their items.
class LoudnessTable {
 public:
  LoudnessTable();
  ~LoudnessTable();
  LoudnessTable(const LoudnessTable&) = delete;
  LoudnessTable& operator=(const LoudnessTable&) = delete;

  void Reset();
  void Add(int item, uint32_t rate, const uint8_t* pcm, size_t frames);
  void Drop(int item);
  std::optional<Loudness> Item(int item) const;
  std::optional<Loudness> Album(const std::vector<int>& items) const;

 private:
  struct Meters;
  std::unique_ptr<Meters> m_;
};

// The table the functions below work on (jobs that keep no table of their own).
LoudnessTable& SharedLoudness();

// Forgets every item's meter (at the start of a job).
void ResetItemLoudness();
// Adds `frames` frames of 16-bit little-endian stereo at `rate` Hz to the
// meter of `item` (1..32); the first call for an item starts its meter. A
// meter that cannot be made is noted and the item gets no value.
void AddItemLoudness(int item, uint32_t rate, const uint8_t* pcm, size_t frames);
// Forgets one item's meter (its file was not kept).
void DropItemLoudness(int item);
// The item's loudness; none when nothing was measured or the item is
// silent throughout (no loudness defined).
std::optional<Loudness> ItemLoudness(int item);
// The loudness of the given items together (their gated blocks pooled, as
// EBU R 128 defines an album) and their highest peak; none when no item
// has a value.
std::optional<Loudness> AlbumLoudness(const std::vector<int>& items);

// The values written into the files.
struct ReplayGain {
  Loudness track;
  Loudness album;
};

// Gain text "-6.23 dB" and peak text "0.912345" of the tags.
std::string ReplayGainText(double lufs);
std::string PeakText(double peak);
// Opus's R128_*_GAIN: the gain to -23 LUFS in 1/256 dB, as a decimal integer
// (Q7.8, held to a signed 16-bit value).
std::string R128GainText(double lufs);

}  // namespace tavik
