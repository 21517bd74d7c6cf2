// SPDX-License-Identifier: GPL-3.0-or-later
// CUE sheets read as written: the layout a sheet's text gives (tracks,
// indexes, gaps, texts) and what it refuses; then whole images laid out in
// several ways (one BIN, one file per track either way round, WAVE files,
// byte-swapped MOTOROLA data, all mixed) read through the CD layer, which
// must give the table of contents and the frames of the single-BIN image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/log.h"
#include "disc/cd_fixture.h"
#include "platform/cd_access.h"
#include "platform/cue_sheet.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CdLayout;

// Turns a sector count into a sheet time of minutes, seconds and frames, at 75 frames a second and
// 4,500 a minute. For example, 230 sectors gives 230/4500 = 0 minutes, 230/75 % 60 = 3 seconds and
// 230 % 75 = 5 frames, so "00:03:05".
std::string Msf(uint32_t sectors) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
  return text;
}

// ---- the text of a sheet

struct LayoutCase {
  const char* name;
  std::string sheet;
  // A 0 here does not mean an empty file: the test turns it into the mixed-size data file of the
  // 2048-byte case.
  std::vector<uint64_t> fileSectors;  // per FILE, stored sectors of 2352 bytes
  std::vector<uint32_t> starts;       // INDEX 01 of each track
  // Signed, so that -1 can stand for a track without INDEX 00 next to real sector numbers.
  std::vector<int64_t> index0;        // INDEX 00 of each track, -1 none
  uint32_t leadOut;
};

// Worked case PregapAndPostgapAreSilenceNotInTheFile: track 1 runs 75 sectors of the file, then 5
// of postgap and 150 of pregap are added, so track 2 starts at 75 + 5 + 150 = 230 and the lead-out
// is 200 + 5 + 150 = 355. In OneFilePerTrack, track 2's INDEX 01 at 00:00:30 counts from its
// file's start at 100, giving 130.
const LayoutCase kLayoutCases[] = {
    {"OneFileThreeTracks",
     "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:01:00\n"
     " TRACK 03 AUDIO\n  INDEX 00 00:02:00\n  INDEX 01 00:02:10\n",
     {300}, {0, 75, 160}, {-1, -1, 150}, 300},
    {"PregapAndPostgapAreSilenceNotInTheFile",
     "FILE a.bin BINARY\nTRACK 1 AUDIO\nINDEX 1 00:00:00\nPOSTGAP 00:00:05\nTRACK 2 AUDIO\nPREGAP 00:02:00\n"
     "INDEX 1 00:01:00\n",
     {200}, {0, 75 + 5 + 150}, {-1, -1}, 200 + 5 + 150},
    {"OneFilePerTrack",
     "FILE \"1.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"2.bin\" BINARY\nTRACK 02 AUDIO\n"
     "INDEX 00 00:00:00\nINDEX 01 00:00:30\nFILE \"3.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n",
     {100, 80, 60}, {0, 130, 180}, {-1, 100, -1}, 240},
    {"PregapAtTheEndOfThePreviousFile",
     "FILE \"1.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:01:20\n"
     "FILE \"2.bin\" BINARY\nINDEX 01 00:00:00\n",
     {120, 50}, {0, 120}, {-1, 95}, 170},
    {"CrLfByteOrderMarkAndUnknownCommands",
     "\xEF\xBB\xBFREM GENRE Rock\r\nCATALOG 0000000000000\r\nFILE \"a b.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
     "    FLAGS DCP\r\n    ISRC ABCDE1234567\r\n    INDEX 01 00:00:00\r\n",
     {10}, {0}, {-1}, 10},
    {"DataTrackOf2048ByteSectors",
     "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:50\n",
     // 50 sectors of 2048 bytes, then 20 of 2352 bytes: 149,440 bytes
     {0}, {0, 50}, {-1, -1}, 70},
    // A file cut short: the sheet's places stand, the sectors it lacks are
    // unreadable (see the image tests).
    {"IndexBeyondTheEndOfAShortFile",
     "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n",
     {100}, {0, 150}, {-1, -1}, 150},
    // Times that go back point into what is laid out: track 2 comes out
    // empty (it ends where track 3 begins, before it).
    {"BackwardsIndexPointsBack",
     "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:02:00\n"
     "TRACK 03 AUDIO\nINDEX 01 00:01:00\n",
     {300}, {0, 150, 75}, {-1, -1, -1}, 300},
};

// Runs the one test below once for each entry of kLayoutCases.
class CueLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CueLayoutTest, TracksLandWhereTheSheetPutsThem) {
  const LayoutCase& c = GetParam();
  CueSheet sheet;
  std::string error;
  // Parsing reads only the text; file sizes come in afterwards, so sizes are given to the layout
  // step, not here.
  ASSERT_TRUE(ParseCueSheet(c.sheet, sheet, error)) << error;
  std::vector<CueFileLayout> files;
  for (uint64_t sectors : c.fileSectors) {
    CueFileLayout f;
    // For the 0 sentinel: 50 sectors of 2048 bytes plus 20 of 2352 is 102,400 + 47,040 = 149,440
    // bytes. That only adds up when the MODE1/2048 track counts its sectors at 2048 bytes, giving
    // a lead-out of 70.
    f.dataBytes = sectors == 0 ? 50 * 2048 + 20 * 2352 : sectors * kCueSectorBytes;
    files.push_back(f);
  }
  CueLayout layout;
  // Only here do the sheet's times become disc sectors, using each file's byte length.
  ASSERT_TRUE(LayOutCueSheet(sheet, files, layout, error)) << error;
  ASSERT_EQ(layout.tracks.size(), c.starts.size());
  for (size_t i = 0; i < c.starts.size(); ++i) {
    // Tracks come out numbered 1, 2, 3 in sheet order.
    EXPECT_EQ(layout.tracks[i].number, static_cast<int>(i + 1));
    EXPECT_EQ(layout.tracks[i].start, c.starts[i]) << "track " << i + 1;
    EXPECT_EQ(layout.tracks[i].index0, c.index0[i]) << "track " << i + 1;
  }
  EXPECT_EQ(layout.leadOut, c.leadOut);
  // The segments cover the disc without holes or overlaps.
  uint32_t at = 0;
  for (const CueSegment& s : layout.segments) {
    EXPECT_EQ(s.firstSector, at);
    at += s.sectors;
  }
  EXPECT_EQ(at, layout.leadOut);
}

// gtest names each instance after the case, so a case name must stay a plain identifier.
INSTANTIATE_TEST_SUITE_P(Sheets, CueLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Disc texts come before the first FILE and track texts after their TRACK line. A word without
// quotes is taken as it stands (SONGWRITER Someone).
TEST(CueSheetText, TitlesPerformersAndSongwritersOfDiscAndTracks) {
  const std::string text =
      "PERFORMER \"The Band\"\nTITLE \"An Album\"\nSONGWRITER Someone\nFILE a.bin BINARY\n"
      "TRACK 01 AUDIO\n TITLE \"First Song\"\n PERFORMER \"Guest\"\n INDEX 01 00:00:00\n"
      "TRACK 02 AUDIO\n TITLE \"Caf\xC3\xA9\"\n SONGWRITER \"Writer Two\"\n INDEX 01 00:00:10\n";
  CueSheet sheet;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
  EXPECT_EQ(sheet.texts.title, "An Album");
  EXPECT_EQ(sheet.texts.performer, "The Band");
  EXPECT_EQ(sheet.texts.songwriter, "Someone");
  ASSERT_EQ(sheet.tracks.size(), 2u);
  EXPECT_EQ(sheet.tracks[0].texts.title, "First Song");
  EXPECT_EQ(sheet.tracks[0].texts.performer, "Guest");
  EXPECT_EQ(sheet.tracks[0].texts.songwriter, "");
  EXPECT_EQ(sheet.tracks[1].texts.title, "Caf\xC3\xA9");
  EXPECT_EQ(sheet.tracks[1].texts.songwriter, "Writer Two");
  CueLayout layout;
  // A single binary file of 20 sectors, enough for track 2 at frame 10. The texts must survive the
  // layout step unchanged.
  ASSERT_TRUE(LayOutCueSheet(sheet, {CueFileLayout{CueFileType::kBinary, 0, 20 * 2352}}, layout, error));
  EXPECT_EQ(layout.texts.title, "An Album");
  EXPECT_EQ(layout.tracks[1].texts.title, "Caf\xC3\xA9");
}

// With fileBytes 0 the sheet must already fail to parse. Otherwise it must parse, and the layout
// over files of that size must fail exactly when reason is not empty.
struct RefusalCase {
  const char* sheet;
  uint64_t fileBytes;
  const char* reason;  // part of the error
};

TEST(CueSheetText, WhatDoesNotDescribeADiscIsRefusedWithItsReason) {
  const std::string file = "FILE a.bin BINARY\n";
  const RefusalCase cases[] = {
      {"", 0, "no TRACK"},
      {"REM only\n", 0, "no TRACK"},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0, "line 1: TRACK before any FILE"},
      {"FILE a.bin BINARY\nINDEX 01 00:00:00\n", 0, "line 2: INDEX before TRACK"},
      {"FILE a.mp3 MP3\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 0, "FILE type 'MP3' is not read"},
      {"FILE a.bin\n", 0, "FILE needs a name and a type"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n", 0, "track 1 has no INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n", 0, "INDEX needs a number and a time"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 0, "INDEX needs a number and a time"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:00:01\n", 0,
       "track numbers must follow one another"},
      {"FILE a.bin BINARY\nTRACK 00 AUDIO\nINDEX 01 00:00:00\n", 0, "from 1 to 99"},
      {"FILE a.bin BINARY\nTRACK 01 VIDEO\nINDEX 01 00:00:00\n", 0, "unknown track mode 'VIDEO'"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n", 0, "first index must be 00 or 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:00:01\n", 0, "must rise"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n", 0,
       "PREGAP after the track's INDEX"},
      // Laid out over a file of fileBytes:
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", 2352 * 10,
       ""},  // two tracks at one place: allowed (the second is empty)
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\nFILE b.bin BINARY\nTRACK 02 AUDIO\n"
       "INDEX 01 00:00:00\nFILE a.bin BINARY\nINDEX 02 00:00:01\n",
       2352 * 10, ""},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 60:00:00\nTRACK 02 AUDIO\n"
       "PREGAP 40:00:00\nINDEX 01 00:00:01\n",
       2352 * 10, "100 minutes"},
  };
  for (const RefusalCase& c : cases) {
    CueSheet sheet;
    std::string error;
    const bool parsed = ParseCueSheet(c.sheet, sheet, error);
    // Parse refusals: the error must contain the reason, which for line-bound faults includes the
    // line number.
    if (c.fileBytes == 0) {
      EXPECT_FALSE(parsed) << c.sheet;
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.sheet << " -> " << error;
      continue;
    }
    ASSERT_TRUE(parsed) << c.sheet << " -> " << error;
    // Every FILE of the sheet, repeated names included, gets the same size.
    std::vector<CueFileLayout> files(sheet.files.size(), CueFileLayout{CueFileType::kBinary, 0, c.fileBytes});
    CueLayout layout;
    const bool laid = LayOutCueSheet(sheet, files, layout, error);
    // An empty reason means the layout must succeed. In the last case, postgap and pregap alone
    // make 60 × 4,500 + 40 × 4,500 = 450,000 sectors (100 minutes) before the file's own sectors
    // are counted, and the error must say so.
    EXPECT_EQ(laid, *c.reason == '\0') << c.sheet << " -> " << error;
    if (!laid) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.sheet << " -> " << error;
    }
  }
}

// ---- images in several layouts against the single BIN

std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& pcm, uint16_t channels = 2, uint32_t rate = 44100,
                              uint16_t bits = 16, bool extraChunk = false) {
  std::vector<uint8_t> out;
  const auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  const auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  // The RIFF size counts everything after its own field: "WAVE" (4), the fmt header (8) and body
  // (16), and the data header (8) make 36. The extra chunk adds 8 + 5 + 1 pad byte = 14.
  u32(static_cast<uint32_t>(36 + pcm.size() + (extraChunk ? 14 : 0)));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  // Format tag 1 is plain PCM.
  u16(1);
  u16(channels);
  u32(rate);
  // Bytes per second: 44,100 × 2 × 16 / 8 = 176,400 for CD audio.
  u32(rate * channels * bits / 8);
  // Block align: 2 channels × 2 bytes = 4 bytes per sample frame.
  u16(static_cast<uint16_t>(channels * bits / 8));
  u16(bits);
  // The chunk is 5 bytes long with a pad byte after it, so a reader must skip the odd size plus
  // the pad to find "data".
  if (extraChunk) {  // a chunk before the data, odd-sized (padded)
    tag("LIST");
    u32(5);
    out.insert(out.end(), {'a', 'b', 'c', 'd', 'e', 0});
  }
  tag("data");
  u32(static_cast<uint32_t>(pcm.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  return out;
}

// Swaps each pair of bytes, turning little-endian 16-bit samples into the big-endian form a
// MOTOROLA file holds. A lone last byte of an odd length stays in place.
std::vector<uint8_t> Swapped(std::vector<uint8_t> bytes) {
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
  return bytes;
}

// Three audio tracks with stored pregaps in front of tracks 2 and 3.
const CdLayout kDisc({{true, 100, 0}, {true, 80, 30}, {true, 60, 20}});

// Every test starts with the single-BIN image written by the generator. Its rip is the reference
// the other layouts must match.
class CueImages : public ::testing::Test {
 protected:
  void SetUp() override {
    single = (dir / "single.cue").string();
    // An assertion failing in SetUp ends the test before its body runs.
    ASSERT_TRUE(kDisc.Write(single));
  }

  // Sectors [from, to) of the disc.
  std::vector<uint8_t> Sectors(uint32_t from, uint32_t to) const { return kDisc.SectorBytes(from, to - from); }
  // INDEX 00 lies the stored pregap before INDEX 01; with a start of 130 and a pregap of 30 it is
  // 100.
  uint32_t Index0(int t) const {
    return kDisc.TrackStart(t) - kDisc.tracks()[static_cast<size_t>(t - 1)].pregap;
  }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) { test::WriteFileBytes(dir / name, bytes); }
  std::string Sheet(const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  }

  // The table of contents and every track read plainly and verified.
  struct Rip {
    CdToc toc{};
    std::vector<std::vector<uint8_t>> tracks;
    bool ok = false;
  };
  // Opens the image, reads the table of contents and then every track twice, first with the plain
  // read and then with the verified read. tracks therefore holds 2 × TrackCount entries, plain
  // reads first.
  static Rip RipAll(const std::string& cue) {
    Rip r;
    CdAccess& cd = LibcdioCdAccess();
    const CdHandle h = cd.GetCDHandle(cue);
    // An image that does not open gives ok false and no tracks.
    if (h == 0) return r;
    // Reads go in blocks of at most 26 frames. The 3-frame block is only handed to the verified
    // read.
    auto block = NewCdReadBlock(26);
    auto overlap = NewCdReadBlock(3);
    r.ok = cd.ReadTOC(h, r.toc) == kCdOk;
    for (bool verified : {false, true}) {
      for (int t = 1; t <= kDisc.TrackCount(); ++t) {
        std::vector<uint8_t> got;
        for (uint32_t at = 0; at < kDisc.TrackLength(t);) {
          // A track of 80 sectors is read as 26, 26, 26 and 2.
          const uint32_t chunk = std::min(26u, kDisc.TrackLength(t) - at);
          block->startFrame = kDisc.TrackStart(t) + at;
          block->frameCount = chunk;
          const int rc = verified ? cd.ReadCDAudioLBAEx(h, *block, *overlap) : cd.ReadCDAudioLBA(h, *block);
          // A failed read clears ok but the rip goes on, so the other tracks are still compared.
          if (rc != kCdOk) r.ok = false;
          got.insert(got.end(), block->data, block->data + block->dataLength);
          at += chunk;
        }
        r.tracks.push_back(std::move(got));
      }
    }
    cd.CloseCDHandle(h);
    return r;
  }

  test::TempDir dir;
  std::string single;
};

TEST_F(CueImages, EveryLayoutReadsAsTheSingleBin) {
  const Rip reference = RipAll(single);
  ASSERT_TRUE(reference.ok);
  // The generator's image must hold exactly what the fixture computes independently; otherwise the
  // comparisons below would prove nothing.
  for (int t = 1; t <= 3; ++t) ASSERT_TRUE(reference.tracks[static_cast<size_t>(t - 1)] == kDisc.TrackBytes(t));
  const uint32_t end = kDisc.LeadOut();
  // INDEX 00 and INDEX 01 of tracks 2 and 3 on the whole disc. The sheets below are written
  // relative to each file from these.
  const uint32_t i02 = Index0(2), i03 = Index0(3);
  const uint32_t s2 = kDisc.TrackStart(2), s3 = kDisc.TrackStart(3);

  // One file per track, each starting at its INDEX 00.
  Write("a1.bin", Sectors(0, i02));
  Write("a2.bin", Sectors(i02, i03));
  Write("a3.bin", Sectors(i03, end));
  // Each file starts at its track's INDEX 00, so INDEX 01 lies one pregap into it (s2 - i02).
  const std::string perTrack = Sheet(
      "per-track.cue", "FILE \"a1.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"a2.bin\" BINARY\n"
                       "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " + Msf(s2 - i02) +
                           "\nFILE \"a3.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " +
                           Msf(s3 - i03) + "\n");
  // One file per track, each starting at its INDEX 01, the pregaps at the
  // end of the file before.
  Write("b1.bin", Sectors(0, s2));
  Write("b2.bin", Sectors(s2, s3));
  Write("b3.bin", Sectors(s3, end));
  // Track 2's INDEX 00 falls in b1.bin, which starts at sector 0, so its time is absolute. Track
  // 3's INDEX 00 falls in b2.bin, which starts at s2, so it is given as i03 - s2.
  const std::string gapsBefore =
      Sheet("gaps-before.cue", "FILE b1.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 " +
                                   Msf(i02) + "\nFILE b2.bin BINARY\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 00 " +
                                   Msf(i03 - s2) + "\nFILE b3.bin BINARY\nINDEX 01 00:00:00\n");
  // WAVE files (one with a chunk before its data), in a sub-folder.
  fs::create_directories(dir / "wav");
  // Only the first WAVE carries the odd-sized chunk, so reading both forms is covered.
  Write("wav/1.wav", WaveFile(Sectors(0, i02), 2, 44100, 16, true));
  Write("wav/2.wav", WaveFile(Sectors(i02, i03)));
  Write("wav/3.wav", WaveFile(Sectors(i03, end)));
  const std::string waves = Sheet(
      "waves.cue", "FILE \"wav/1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"wav/2.wav\" WAVE\n"
                   "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " + Msf(s2 - i02) +
                       "\nFILE \"wav/3.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " + Msf(s3 - i03) + "\n");
  // The whole disc byte-swapped, under another name than the sheet's.
  Write("swapped.img", Swapped(Sectors(0, end)));
  // One file for the whole disc, so every time is a disc position, as in the single BIN.
  const std::string motorola = Sheet(
      "motorola.cue", "FILE \"swapped.img\" MOTOROLA\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 " +
                          Msf(i02) + "\nINDEX 01 " + Msf(s2) + "\nTRACK 03 AUDIO\nINDEX 00 " + Msf(i03) +
                          "\nINDEX 01 " + Msf(s3) + "\n");
  // All three kinds in one sheet.
  Write("m2.be", Swapped(Sectors(i02, i03)));
  // Reuses files written above (wav/1.wav, a3.bin) and adds a swapped copy of track 2's file.
  const std::string mixed = Sheet(
      "mixed.cue", "FILE \"wav/1.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE \"m2.be\" MOTOROLA\n"
                   "TRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " + Msf(s2 - i02) +
                       "\nFILE \"a3.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 00 00:00:00\nINDEX 01 " + Msf(s3 - i03) + "\n");

  // Each layout must give the same table of contents and the same bytes for both the plain and the
  // verified reads.
  for (const std::string& cue : {perTrack, gapsBefore, waves, motorola, mixed}) {
    const Rip r = RipAll(cue);
    EXPECT_TRUE(r.ok) << cue;
    EXPECT_TRUE(r.toc == reference.toc) << cue;
    ASSERT_EQ(r.tracks.size(), reference.tracks.size()) << cue;
    for (size_t i = 0; i < r.tracks.size(); ++i) EXPECT_TRUE(r.tracks[i] == reference.tracks[i]) << cue << " #" << i;
  }
}

// The audio comes from the file the sheet names, never from a BIN that
// merely shares the sheet's name.
TEST_F(CueImages, TheNamedFileIsReadNotTheSheetsNamesake) {
  Write("real.bin", Sectors(0, kDisc.LeadOut()));
  // A file named like the sheet, of the same length, but all zeros.
  Write("x.bin", std::vector<uint8_t>(static_cast<size_t>(kDisc.LeadOut()) * 2352, 0));
  const std::string x = Sheet("x.cue", "FILE \"real.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  CdAccess& cd = LibcdioCdAccess();
  const CdHandle h = cd.GetCDHandle(x);
  ASSERT_NE(h, 0u);
  auto block = NewCdReadBlock(20);
  auto overlap = NewCdReadBlock(3);
  // Frames 5 to 24 must come from real.bin, matching the computed sectors 5 to 25.
  block->startFrame = 5;
  block->frameCount = 20;
  ASSERT_EQ(cd.ReadCDAudioLBAEx(h, *block, *overlap), kCdOk);
  EXPECT_TRUE(std::vector<uint8_t>(block->data, block->data + block->dataLength) == Sectors(5, 25));
  cd.CloseCDHandle(h);
}

// What the sheet names but cannot be read is refused, and the reason names
// the file.
TEST_F(CueImages, FilesThatCannotBeReadAreRefusedByName) {
  Write("ok.bin", Sectors(0, 100));
  fs::create_directories(dir / "inner");
  Write("inner/ok.bin", Sectors(0, 100));
  // Mono, at the right rate and depth; the next two differ only in rate or in bits.
  Write("mono.wav", WaveFile(Sectors(0, 10), 1));
  Write("48k.wav", WaveFile(Sectors(0, 10), 2, 48000));
  Write("24bit.wav", WaveFile(Sectors(0, 10), 2, 44100, 24));
  // Raw sectors with no RIFF header under a .wav name.
  Write("fake.wav", Sectors(0, 10));
  // A named pipe under a .bin name; the refusal must say it is a FIFO.
  ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
  struct Case {
    std::string fileLine;
    std::string reason;
  };
  // The first of the two "outside" cases climbs out and comes back into the same folder, yet it is
  // refused. The accepted inner/../ok.bin below never leaves the folder.
  const Case cases[] = {
      {"FILE \"gone.bin\" BINARY", "'gone.bin', named in 'c.cue', is missing"},
      {"FILE \"mono.wav\" WAVE", "'mono.wav', named in 'c.cue', is not 44.1 kHz 16-bit stereo PCM"},
      {"FILE \"48k.wav\" WAVE", "'48k.wav', named in 'c.cue', is not 44.1 kHz 16-bit stereo PCM"},
      {"FILE \"24bit.wav\" WAVE", "'24bit.wav', named in 'c.cue', is not 44.1 kHz 16-bit stereo PCM"},
      {"FILE \"fake.wav\" WAVE", "'fake.wav', named in 'c.cue', is no WAVE file"},
      {"FILE \"pipe.bin\" BINARY", "pipe.bin' is a FIFO"},
      {"FILE \"../" + dir.path().filename().string() + "/ok.bin\" BINARY", "lies outside the sheet's folder"},
      {"FILE \"inner/../../ok.bin\" BINARY", "lies outside the sheet's folder"},
  };
  for (const Case& c : cases) {
    // The sheet is rewritten under one name each time, so every reason names 'c.cue'.
    const std::string cue = Sheet("c.cue", c.fileLine + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::string error;
    // Both the image reader and the CD layer must refuse, the layer with handle 0.
    EXPECT_EQ(CueImage::Open(cue, error), nullptr) << c.fileLine;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.fileLine << " -> " << error;
    EXPECT_EQ(LibcdioCdAccess().GetCDHandle(cue), 0u) << c.fileLine;
  }
  // A name inside the folder (through a sub-folder) and an absolute one are read.
  for (const std::string& line : {std::string("FILE \"inner/../ok.bin\" BINARY"),
                                  "FILE \"" + (dir / "inner/ok.bin").string() + "\" BINARY"}) {
    const std::string cue = Sheet("c.cue", line + "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
    std::string error;
    const auto image = CueImage::Open(cue, error);
    ASSERT_NE(image, nullptr) << line << " -> " << error;
    // The lead-out equals ok.bin's 100 sectors, so the intended file was read.
    EXPECT_EQ(image->layout().leadOut, 100u);
  }
}

}  // namespace
}  // namespace tavik
