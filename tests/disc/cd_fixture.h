// SPDX-License-Identifier: GPL-3.0-or-later
// CD image fixtures: writes BIN/CUE images with tools/make-cd-image.py at
// test time and computes, independently of the generator, which bytes every
// frame of such an image holds (the "ramp" content: each sample tells its
// own position).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::test {

struct CdTrackSpec {
  bool audio = true;
  uint32_t frames = 0;
  uint32_t pregap = 0;  // stored INDEX 00 frames in front of the track
};

class CdLayout {
 public:
  CdLayout() = default;
  explicit CdLayout(std::vector<CdTrackSpec> tracks) : tracks_(std::move(tracks)) {}
  // Audio tracks of the given lengths (frames), no pregaps.
  static CdLayout Audio(const std::vector<uint32_t>& frames);

  // Every pregap holds digital silence (the first track's pregap, audio
  // before its INDEX 01, included).
  CdLayout& SilentPregaps() {
    silentPregaps_ = true;
    return *this;
  }

  const std::vector<CdTrackSpec>& tracks() const { return tracks_; }
  int TrackCount() const { return static_cast<int>(tracks_.size()); }
  // Start sector (INDEX 01) of track t (1-based), as a drive counts it.
  uint32_t TrackStart(int t) const;
  uint32_t LeadOut() const;
  // Sectors from the track's start to the next track's start (or the lead-out).
  uint32_t TrackLength(int t) const { return (t < TrackCount() ? TrackStart(t + 1) : LeadOut()) - TrackStart(t); }

  // The bytes of `count` sectors from `lsn`, as stored in the image.
  std::vector<uint8_t> SectorBytes(uint32_t lsn, uint32_t count) const;
  // What a rip of track t holds: all sectors of its length.
  std::vector<uint8_t> TrackBytes(int t) const { return SectorBytes(TrackStart(t), TrackLength(t)); }

  // Writes the image (cue and bin) with the generator. Returns false (and
  // records a test failure) when the generator failed.
  bool Write(const std::filesystem::path& cue) const;

 private:
  std::vector<CdTrackSpec> tracks_;
  bool silentPregaps_ = false;
};

// One row of `cd-info -c`: track number (170 = lead-out), LSN and kind.
struct CdInfoRow {
  int track = 0;
  uint32_t lsn = 0;
  std::string kind;  // "audio", "data" or "leadout"
};
// Runs cd-info on the image; empty when it is missing or failed.
std::vector<CdInfoRow> RunCdInfo(const std::string& cue);

std::string MakeCdImageScript();
// The python3 to run it with.
std::string Python3();

}  // namespace tavik::test
