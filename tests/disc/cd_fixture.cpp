// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/cd_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "support/test_support.h"

namespace tavik::test {

namespace {

// One sector holds 2352 bytes, which is 588 stereo samples of two 16-bit channels each.
constexpr uint32_t kFrameBytes = 2352;
constexpr uint32_t kSamplesPerFrame = kFrameBytes / 4;

// Packs a value below 100 as binary-coded decimal, so 37 becomes 0x37.
uint8_t Bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

void PutLe16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// One audio track per entry, none with a pregap.
CdLayout CdLayout::Audio(const std::vector<uint32_t>& frames) {
  std::vector<CdTrackSpec> tracks;
  for (uint32_t f : frames) tracks.push_back({true, f, 0});
  return CdLayout(tracks);
}

// `t` is 1-based and must be within 1..TrackCount(). The start is the first sector after the
// track's own pregap. For tracks {60,0}, {27,0}, {40,75}, track 3 starts at 60 + 27 + 75 = 162.
uint32_t CdLayout::TrackStart(int t) const {
  uint32_t lsn = 0;
  for (int i = 0; i < t - 1; ++i) lsn += tracks_[static_cast<size_t>(i)].pregap + tracks_[static_cast<size_t>(i)].frames;
  return lsn + tracks_[static_cast<size_t>(t - 1)].pregap;
}

// The first sector after every track and pregap, so {60,0}, {27,0} gives 87.
uint32_t CdLayout::LeadOut() const {
  uint32_t lsn = 0;
  for (const CdTrackSpec& s : tracks_) lsn += s.pregap + s.frames;
  return lsn;
}

// Rebuilds the bytes the generator writes for `count` sectors from `lsn`. Sectors past the
// lead-out stay all zero.
std::vector<uint8_t> CdLayout::SectorBytes(uint32_t lsn, uint32_t count) const {
  std::vector<uint8_t> out(static_cast<size_t>(count) * kFrameBytes, 0);
  for (uint32_t n = 0; n < count; ++n) {
    const uint32_t sector = lsn + n;
    const size_t base = static_cast<size_t>(n) * kFrameBytes;
    // Find the track (with its pregap) that holds the sector.
    uint32_t start = 0;
    int t = 0;
    // Linear scan; when it stops, `start` is the first sector of track t's pregap.
    for (; t < TrackCount(); ++t) {
      const CdTrackSpec& s = tracks_[static_cast<size_t>(t)];
      if (sector < start + s.pregap + s.frames) break;
      start += s.pregap + s.frames;
    }
    if (t == TrackCount()) continue;  // past the lead-out: nothing
    const CdTrackSpec& s = tracks_[static_cast<size_t>(t)];
    const int number = t + 1;
    // Data sectors get a sync pattern, then the address plus 150 as BCD minute, second and frame
    // (sector 0 gives 00:02:00), then mode 1. Their 2048 user bytes repeat the sector's low 16
    // bits, and the rest stays zero.
    if (!s.audio) {
      out[base] = 0;
      for (int i = 1; i <= 10; ++i) out[base + static_cast<size_t>(i)] = 0xFF;
      const uint32_t address = sector + 150;
      out[base + 12] = Bcd(address / (60 * 75));
      out[base + 13] = Bcd((address / 75) % 60);
      out[base + 14] = Bcd(address % 75);
      out[base + 15] = 1;
      for (size_t i = 0; i < 1024; ++i) PutLe16(out, base + 16 + 2 * i, static_cast<uint16_t>(sector & 0xFFFF));
      continue;
    }
    // Sample indexes count from the pregap's start inside it and from INDEX 01 after it. With
    // silent pregaps, pregap sectors stay zero.
    const bool inPregap = sector < start + s.pregap;
    if (inPregap && silentPregaps_) continue;
    const uint32_t firstSample = inPregap ? (sector - start) * kSamplesPerFrame
                                          : (sector - start - s.pregap) * kSamplesPerFrame;
    for (uint32_t i = 0; i < kSamplesPerFrame; ++i) {
      const uint32_t k = firstSample + i;
      // The left channel carries the sample index's low 16 bits; the right carries track number ×
      // 256 plus the high bits. In a pregap, its top bit is set. For track 2, sample 588 gives
      // left 588 and right 512.
      uint16_t right = static_cast<uint16_t>(number * 256 + (k >> 16));
      if (inPregap) right = static_cast<uint16_t>(0x8000 | (right & 0x7FFF));
      PutLe16(out, base + 4 * i, static_cast<uint16_t>(k & 0xFFFF));
      PutLe16(out, base + 4 * i + 2, right);
    }
  }
  return out;
}

std::string MakeCdImageScript() { return std::string(TAVIK_TOOLS_DIR) + "/make-cd-image.py"; }

std::string Python3() {
  // The system interpreter starts fastest; wrappers found first on PATH
  // (version managers) can take seconds per start.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Maps the layout onto the generator's arguments. A nonzero exit also fails the running test and
// returns false.
bool CdLayout::Write(const std::filesystem::path& cue) const {
  std::vector<std::string> args = {Python3(), MakeCdImageScript()};
  size_t firstAudio = 0;
  size_t endAudio = tracks_.size();
  if (!tracks_.empty() && !tracks_.front().audio) {
    args.push_back("--data-first=" + std::to_string(tracks_.front().frames));
    firstAudio = 1;
  }
  // The size check keeps a lone data track from counting as both first and last.
  if (tracks_.size() > firstAudio && !tracks_.back().audio) {
    const CdTrackSpec& d = tracks_.back();
    args.push_back("--data-last=" + std::to_string(d.frames) + "+" + std::to_string(d.pregap));
    endAudio = tracks_.size() - 1;
  }
  if (silentPregaps_) args.push_back("--silent-pregaps");
  // A pregap on the first audio track asks for audio before its INDEX 01. This is expected only
  // when no data track precedes it.
  if (tracks_.size() > firstAudio && tracks_[firstAudio].pregap != 0) {
    // Audio before the first track's INDEX 01, as on a disc with a hidden track.
    EXPECT_EQ(firstAudio, 0u) << "a data track first takes no pregap";
    args.push_back("--audio-before-first");
  }
  args.push_back(cue.string());
  for (size_t i = firstAudio; i < endAudio; ++i) {
    const CdTrackSpec& s = tracks_[i];
    EXPECT_TRUE(s.audio) << "data tracks go first or last";
    args.push_back(std::to_string(s.frames) + (s.pregap ? "+" + std::to_string(s.pregap) : ""));
  }
  const CommandResult r = RunCommand(args);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return r.exitCode == 0;
}

// Returns no rows when cd-info fails. Lines that don't yield all six fields, or whose kind is not
// audio, data or leadout, are skipped.
std::vector<CdInfoRow> RunCdInfo(const std::string& cue) {
  std::vector<CdInfoRow> rows;
  const CommandResult r = RunCommand({"cd-info", "--no-device-info", "--no-header", "--no-cddb", "-c", cue});
  if (r.exitCode != 0) return rows;
  // Rows look like "  3: 00:04:27  000177 audio  false  no    2        no".
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    int track = 0;
    unsigned minute = 0, second = 0, frame = 0, lsn = 0;
    char kind[16] = {};
    if (std::sscanf(line.c_str(), " %d: %u:%u:%u %u %15s", &track, &minute, &second, &frame, &lsn, kind) != 6) continue;
    const std::string k = kind;
    if (k == "audio" || k == "data" || k == "leadout") rows.push_back({track, lsn, k});
  }
  return rows;
}

}  // namespace tavik::test
