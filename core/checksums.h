// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums that prove a CD rip: per track the CRC32 of its PCM (the "copy
// CRC"), the same CRC over the non-zero samples only, the AccurateRip v1 and
// v2 sums and the peak level; per disc the AccurateRip identifiers and the
// freedb disc id from the table of contents.
//
// Everything here is a pure function of its input. TrackChecksums is fed the
// track's 16-bit little-endian stereo PCM in pieces of any size (a piece may
// end inside a sample) and gives the same results as one call over all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// Stereo samples (one left + one right 16-bit value) per CD sector.
inline constexpr uint32_t kSamplesPerSector = 588;
// The first track's first and the last track's last 5 sectors are left out
// of the AccurateRip sums (drives with different offsets cannot read them
// alike).
inline constexpr uint32_t kAccurateRipSkipSamples = 5 * kSamplesPerSector;

// The standard CRC-32 (reflected, polynomial 0xEDB88320, initial value and
// final xor 0xFFFFFFFF). Start with crc = 0 and pass the result back in to
// continue over the next piece.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t length);

// The position of a track on the disc for the AccurateRip sums.
struct TrackPlace {
  bool first = false;  // the disc's first audio track
  bool last = false;   // the disc's last audio track
};

class TrackChecksums {
 public:
  // totalSamples: the stereo samples the track holds (588 per sector); the
  // last track's sums end kAccurateRipSkipSamples before it.
  TrackChecksums(uint64_t totalSamples, TrackPlace place);

  void Add(const uint8_t* pcm, size_t length);

  uint32_t copyCrc() const;           // CRC32 of every byte added
  uint32_t copyCrcNonZero() const;    // CRC32 of the 16-bit samples that are not 0
  uint32_t accurateRipV1() const { return v1_; }
  uint32_t accurateRipV2() const { return v2_; }
  uint64_t samples() const { return position_; }  // whole stereo samples added
  uint16_t peak() const { return peak_; }          // largest |value| of any channel, 0..32768

 private:
  void AddSample(uint32_t sample);

  uint64_t total_;
  uint64_t firstCounted_;
  uint64_t lastCounted_;
  uint32_t crc_ = 0;
  uint32_t crcNonZero_ = 0;
  uint32_t v1_ = 0;
  uint32_t v2_ = 0;
  uint64_t position_ = 0;  // stereo samples completed
  uint16_t peak_ = 0;
  uint8_t partial_[4] = {};
  size_t partialBytes_ = 0;
};

// One entry of a disc's table of contents; sectors count from the first
// track's usual start (the drive's LBA, 0 = 00:02:00).
struct TocTrack {
  int number = 0;
  uint32_t startSector = 0;
  bool audio = true;
  bool preEmphasis = false;  // the table's control bit: recorded with pre-emphasis
};

struct DiscIds {
  int audioTracks = 0;   // the AccurateRip identifiers cover the audio tracks only
  uint32_t accurateRipId1 = 0;
  uint32_t accurateRipId2 = 0;
  uint32_t freedbId = 0;
};

// Identifiers of the disc with these tracks (in order) and this lead-out:
//   id1 = sum of the audio tracks' starts + lead-out;
//   id2 = sum of max(start, 1) x n over the audio tracks numbered n = 1, 2, ...
//         + lead-out x (audio tracks + 1);
//   freedb = over all tracks, (digit sums of the start seconds mod 255) << 24
//         | playing seconds << 8 | track count,
// where the lead-out is the disc's own (after a data track of an enhanced
// CD, not the end of the audio session).
DiscIds ComputeDiscIds(const std::vector<TocTrack>& tracks, uint32_t leadOutSector);

// "dBAR-010-00164419-00b9f6e2-9e11600b.bin": the database entry's name.
std::string AccurateRipEntryName(const DiscIds& ids);

// "%08X" of a checksum, as the log and the front ends show it.
std::string HexWord(uint32_t value);

}  // namespace tavik
