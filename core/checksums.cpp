// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksums.h"

#include <array>
#include <cstdio>

namespace tavik {

namespace {

// Builds the byte table at compile time: entry i is the CRC register after byte i has been shifted
// through eight rounds of the reflected polynomial, so entry 0 stays 0.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

// The table is constexpr, so it is ready before any code runs and needs no setup at startup.
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// The CRC register between pieces, without the final xor.
uint32_t CrcStep(uint32_t reg, uint8_t byte) { return kCrcTable[(reg ^ byte) & 0xFF] ^ (reg >> 8); }

// Sum of the decimal digits: 123 gives 6, and 0 gives 0 because the loop never runs.
uint32_t DigitSum(uint32_t n) {
  uint32_t sum = 0;
  for (; n > 0; n /= 10) sum += n % 10;
  return sum;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t length) {
  // The input is inverted on entry and the result on return, so a crc of 0 starts a fresh sum, and
  // a previous result passed back in restores the register it ended with; Crc32(Crc32(0, a), b)
  // therefore equals the CRC of a followed by b.
  uint32_t reg = ~crc;
  for (size_t i = 0; i < length; ++i) reg = CrcStep(reg, bytes[i]);
  return ~reg;
}

TrackChecksums::TrackChecksums(uint64_t totalSamples, TrackPlace place) : total_(totalSamples) {
  // Sample positions count from 1; the first track's sums begin at the
  // position 5 sectors in, the last track's end 5 sectors before its end.
  firstCounted_ = place.first ? kAccurateRipSkipSamples : 1;
  // A track shorter than the skip gets 0, so no position (they start at 1) is counted; a track
  // that is not last has no upper bound. For example, 100000 samples on the last track count up to
  // 100000 - 2940 = 97060.
  lastCounted_ = place.last ? (total_ > kAccurateRipSkipSamples ? total_ - kAccurateRipSkipSamples : 0) : UINT64_MAX;
  // Both registers start at all ones, the CRC's initial value, and copyCrc applies only the final
  // inversion.
  crc_ = 0xFFFFFFFFu;
  crcNonZero_ = 0xFFFFFFFFu;
}

void TrackChecksums::AddSample(uint32_t sample) {
  // Incremented before use, so the first sample is position 1, and samples() reports the same
  // count.
  const uint64_t position = ++position_;
  if (position >= firstCounted_ && position <= lastCounted_) {
    const uint32_t multiplier = static_cast<uint32_t>(position);
    const uint64_t product = static_cast<uint64_t>(sample) * multiplier;
    // v1 keeps the low 32 bits of sample × position, and v2 also adds the high 32 bits. For sample
    // 0x80000000 at position 2 the product is 0x100000000, so v1 gains 0 and v2 gains 1; both sums
    // wrap modulo 2^32.
    v1_ += static_cast<uint32_t>(product);
    v2_ += static_cast<uint32_t>(product) + static_cast<uint32_t>(product >> 32);
  }
  // The low 16-bit value goes first, low byte before high, which is the byte order of the PCM
  // itself, so crc_ is the plain CRC32 of the bytes added.
  for (int half = 0; half < 2; ++half) {
    const uint16_t value = static_cast<uint16_t>(sample >> (16 * half));
    const uint8_t lo = static_cast<uint8_t>(value);
    const uint8_t hi = static_cast<uint8_t>(value >> 8);
    crc_ = CrcStep(CrcStep(crc_, lo), hi);
    // A value is skipped only when both of its bytes are zero.
    if (value != 0) crcNonZero_ = CrcStep(CrcStep(crcNonZero_, lo), hi);
    // The value is read as signed and negated in 32 bits, so 0x8000 (-32768) gives a magnitude of
    // 32768, which still fits in uint16.
    const int32_t signedValue = static_cast<int16_t>(value);
    const uint16_t magnitude = static_cast<uint16_t>(signedValue < 0 ? -signedValue : signedValue);
    if (magnitude > peak_) peak_ = magnitude;
  }
}

void TrackChecksums::Add(const uint8_t* pcm, size_t length) {
  size_t i = 0;
  // Bytes left over from the previous piece are completed first with the leading bytes of this
  // one.
  while (partialBytes_ != 0 && i < length) {
    partial_[partialBytes_++] = pcm[i++];
    if (partialBytes_ == 4) {
      partialBytes_ = 0;
      AddSample(static_cast<uint32_t>(partial_[0]) | static_cast<uint32_t>(partial_[1]) << 8 |
                static_cast<uint32_t>(partial_[2]) << 16 | static_cast<uint32_t>(partial_[3]) << 24);
    }
  }
  // Whole samples are read straight from pcm; up to three trailing bytes are kept in partial_ for
  // the next call.
  for (; i + 4 <= length; i += 4) {
    AddSample(static_cast<uint32_t>(pcm[i]) | static_cast<uint32_t>(pcm[i + 1]) << 8 |
              static_cast<uint32_t>(pcm[i + 2]) << 16 | static_cast<uint32_t>(pcm[i + 3]) << 24);
  }
  while (i < length) partial_[partialBytes_++] = pcm[i++];
}

// Works on a copy of the register, so reading the value mid-track leaves the state intact and
// later Add calls continue correctly.
uint32_t TrackChecksums::copyCrc() const {
  // Bytes of an unfinished sample belong to the file too.
  uint32_t reg = crc_;
  for (size_t i = 0; i < partialBytes_; ++i) reg = CrcStep(reg, partial_[i]);
  return ~reg;
}

// Unlike copyCrc, bytes of an unfinished sample are not included.
uint32_t TrackChecksums::copyCrcNonZero() const { return ~crcNonZero_; }

DiscIds ComputeDiscIds(const std::vector<TocTrack>& tracks, uint32_t leadOutSector) {
  DiscIds ids;
  uint32_t n = 0;
  for (const TocTrack& t : tracks) {
    // Every track counts here, data tracks included: 150 sectors are added back for the 2 s before
    // LBA 0, and dividing by 75 sectors per second gives the start second; start 0 gives 2 s and a
    // digit sum of 2.
    n += DigitSum((t.startSector + 150) / 75);
    if (!t.audio) continue;
    ++ids.audioTracks;
    ids.accurateRipId1 += t.startSector;
    // n is the count of audio tracks so far, so data tracks do not advance it, and a start of 0 is
    // weighted as 1.
    ids.accurateRipId2 += (t.startSector == 0 ? 1u : t.startSector) * static_cast<uint32_t>(ids.audioTracks);
  }
  ids.accurateRipId1 += leadOutSector;
  ids.accurateRipId2 += leadOutSector * static_cast<uint32_t>(ids.audioTracks + 1);
  const uint32_t firstSeconds = tracks.empty() ? 0 : (tracks.front().startSector + 150) / 75;
  const uint32_t endSeconds = (leadOutSector + 150) / 75;
  // Clamped to 0 when the lead-out second lies before the first track's.
  const uint32_t playing = endSeconds >= firstSeconds ? endSeconds - firstSeconds : 0;
  // The digit total mod 255 fills the top byte, the playing seconds the next 16 bits, and the
  // count of all tracks the low byte.
  ids.freedbId = (n % 0xFF) << 24 | (playing & 0xFFFF) << 8 | (static_cast<uint32_t>(tracks.size()) & 0xFF);
  return ids;
}

std::string AccurateRipEntryName(const DiscIds& ids) {
  char name[64];
  std::snprintf(name, sizeof name, "dBAR-%03d-%08x-%08x-%08x.bin", ids.audioTracks, ids.accurateRipId1,
                ids.accurateRipId2, ids.freedbId);
  // Converted to std::string before the local buffer goes out of scope.
  return name;
}

std::string HexWord(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace tavik
