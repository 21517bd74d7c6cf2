// SPDX-License-Identifier: GPL-3.0-or-later
// The CUE sheet of a rip: texts that cannot break the sheet, and sheets of
// real rips of generated images read back by our own CUE reader to the
// disc's layout (track starts, INDEX 00, flags, texts) and audio.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "pipeline/cd_job.h"
#include "pipeline/rip_cue.h"
#include "core/ring_buffer.h"
#include "platform/cd_access.h"
#include "platform/cue_sheet.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using test::CdLayout;
using test::ReadText;


TEST(RipCueText, QuotedTextsCannotEndTheWordOrTheLine) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"Plain", "\"Plain\""},
      {"Say \"hi\"", "\"Say 'hi'\""},
      {"two\nlines\r\nand\ttab", "\"two lines  and tab\""},
      {"bell\x07\x7f", "\"bell  \""},
      {"Œuvres — ça", "\"Œuvres — ça\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CueQuoted(c.in), c.want) << c.in;
  EXPECT_TRUE(CueFileNameWritable("Track 01.wav"));
  EXPECT_TRUE(CueFileNameWritable("Artist/Album/01 Ça.flac"));
  EXPECT_FALSE(CueFileNameWritable(""));
  EXPECT_FALSE(CueFileNameWritable("a\"b.wav"));
  EXPECT_FALSE(CueFileNameWritable("a\nFILE x.wav"));
  EXPECT_EQ(CueTime(0), "00:00:00");
  EXPECT_EQ(CueTime(74), "00:00:74");
  EXPECT_EQ(CueTime(75 * 61 + 3), "01:01:03");
  EXPECT_EQ(CueTime(75 * 60 * 80 - 1), "79:59:74");
}

// Hostile titles parse back as one title each: no line or FILE they try to
// smuggle in appears, and the tracks and files stay as written.
TEST(RipCueText, HostileTextsParseBackAsWritten) {
  RipCueSheet sheet;
  sheet.title = "Album\nFILE \"evil.bin\" BINARY";
  sheet.performer = "The \"Band\"";
  sheet.remarks = {"COMMENT \"x\""};
  sheet.files = {"Track 01.wav", "sub/Track 02.wav"};
  RipCueTrack a;
  a.number = 1;
  a.title = "One\r\n  TRACK 05 AUDIO";
  a.performer = "P\"1";
  a.preEmphasis = true;
  RipCueTrack b;
  b.number = 2;
  b.file = 1;
  b.hasIndex00 = true;
  b.index00File = 0;
  b.index00 = 75 * 62 + 7;
  b.copyPermitted = true;
  sheet.tracks = {a, b};
  const std::string text = RipCueText(sheet);
  CueSheet parsed;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(text, parsed, error)) << error << "\n" << text;
  ASSERT_EQ(parsed.files.size(), 2u) << text;
  EXPECT_EQ(parsed.files[0].name, "Track 01.wav");
  EXPECT_EQ(parsed.files[1].name, "sub/Track 02.wav");
  EXPECT_EQ(parsed.files[1].type, CueFileType::kWave);
  EXPECT_EQ(parsed.texts.title, "Album FILE 'evil.bin' BINARY");
  EXPECT_EQ(parsed.texts.performer, "The 'Band'");
  ASSERT_EQ(parsed.tracks.size(), 2u) << text;
  EXPECT_EQ(parsed.tracks[0].texts.title, "One    TRACK 05 AUDIO");
  EXPECT_EQ(parsed.tracks[0].texts.performer, "P'1");
  EXPECT_TRUE(parsed.tracks[0].preEmphasis);
  EXPECT_FALSE(parsed.tracks[0].copyPermitted);
  EXPECT_FALSE(parsed.tracks[1].preEmphasis);
  EXPECT_TRUE(parsed.tracks[1].copyPermitted);
  ASSERT_EQ(parsed.tracks[1].indexes.size(), 2u);
  EXPECT_EQ(parsed.tracks[1].indexes[0].number, 0);
  EXPECT_EQ(parsed.tracks[1].indexes[0].file, 0u);
  EXPECT_EQ(parsed.tracks[1].indexes[0].position, 75u * 62 + 7);
  EXPECT_EQ(parsed.tracks[1].indexes[1].number, 1);
  EXPECT_EQ(parsed.tracks[1].indexes[1].file, 1u);
  EXPECT_EQ(parsed.tracks[1].indexes[1].position, 0u);
}

class RipCueJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outDir = dir.path() / "out";
    test::StartCdJobTest(outDir);
    if (HasFatalFailure()) return;
    g_settings.cdWriteCue = true;
  }
  void TearDown() override { SetCdAccess(nullptr); }
  // Writes the image; `flags` lines are put after the TRACK lines they name.
  void UseLayout(const CdLayout& layout, const std::vector<std::pair<int, std::string>>& flags = {}) {
    source = dir.path() / "disc.cue";
    ASSERT_TRUE(layout.Write(source));
    std::string text = ReadText(source);
    for (const auto& [track, line] : flags) {
      char head[32];
      std::snprintf(head, sizeof head, "  TRACK %02d AUDIO\n", track);
      const size_t at = text.find(head);
      ASSERT_NE(at, std::string::npos);
      text.insert(at + std::strlen(head), "    " + line + "\n");
    }
    std::ofstream(source, std::ios::binary) << text;
    test::SelectCdImage(source.string());
    if (HasFatalFailure()) return;
    test::RipAudioTracksAsWav(layout);
  }
  CdJobSummary RunJob() { return test::RunCdJobToEnd(&progress); }

  test::TempDir dir;
  fs::path outDir;
  fs::path source;
  test::RecordingWindow progress;
};

// The sheet of a rip into one file per track, read back by our own reader
// over the files the rip made, is the disc: the same track starts, INDEX 00
// where the disc has a pregap, flags and texts, and the same audio frame for
// frame up to the last audio track's end.
TEST_F(RipCueJobTest, PerTrackSheetReadsBackAsTheDisc) {
  struct Case {
    const char* name;
    CdLayout layout;
    std::vector<std::pair<int, std::string>> flags;
  };
  const Case cases[] = {
      {"no pregaps", CdLayout::Audio({120, 27, 41}), {}},
      {"pregaps and flags",
       CdLayout({{true, 120, 0}, {true, 90, 75}, {true, 60, 0}, {true, 50, 33}}),
       {{2, "FLAGS PRE"}, {4, "FLAGS DCP PRE"}}},
      {"data track last", CdLayout({{true, 100, 0}, {true, 80, 40}, {false, 150, 0}}), {}},
      {"hidden track before track 1", CdLayout({{true, 100, 160}, {true, 80, 40}}), {{1, "FLAGS PRE"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outDir);
    UseLayout(c.layout, c.flags);
    for (int t = 1; t <= c.layout.TrackCount(); ++t) {
      g_itemTags[static_cast<size_t>(t - 1)].title = "Song \"" + std::to_string(t) + "\"";
      g_itemTags[static_cast<size_t>(t - 1)].artist = "Band";
      g_itemTags[static_cast<size_t>(t - 1)].album = "Live\nat home";
    }
    const CdJobSummary s = RunJob();
    ASSERT_FALSE(s.aborted);
    EXPECT_EQ(s.cuePath, (outDir / "Live_at home.cue").string());
    std::string error;
    const auto rip = CueImage::Open(s.cuePath, error);
    ASSERT_TRUE(rip) << error << "\n" << ReadText(s.cuePath);
    const auto disc = CueImage::Open(source.string(), error);
    ASSERT_TRUE(disc) << error;
    const CueLayout& got = rip->layout();
    const CueLayout& want = disc->layout();
    EXPECT_EQ(got.texts.title, "Live at home");
    EXPECT_EQ(got.texts.performer, "Band");
    size_t audioTracks = 0;
    for (const CueImageTrack& t : want.tracks) audioTracks += t.audio ? 1 : 0;
    ASSERT_EQ(got.tracks.size(), audioTracks) << ReadText(s.cuePath);
    for (size_t i = 0; i < got.tracks.size(); ++i) {
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(got.tracks[i].number, want.tracks[i].number);
      EXPECT_EQ(got.tracks[i].start, want.tracks[i].start);
      EXPECT_EQ(got.tracks[i].index0, want.tracks[i].index0);
      EXPECT_EQ(got.tracks[i].preEmphasis, want.tracks[i].preEmphasis);
      EXPECT_EQ(got.tracks[i].copyPermitted, want.tracks[i].copyPermitted);
      EXPECT_EQ(got.tracks[i].texts.title, "Song '" + std::to_string(i + 1) + "'");
      EXPECT_EQ(got.tracks[i].texts.performer, "Band");
    }
    const uint32_t end = audioTracks < want.tracks.size() ? want.tracks[audioTracks].start : want.leadOut;
    ASSERT_EQ(got.leadOut, end);
    std::vector<uint8_t> a(size_t{end} * kCdFrameBytes), b(a.size());
    ASSERT_TRUE(rip->ReadAudio(0, end, a.data()));
    ASSERT_TRUE(disc->ReadAudio(0, end, b.data()));
    EXPECT_TRUE(a == b);
  }
}

// Only the tracks whose file was made are in the sheet; a pregap whose
// sectors lie in a file that was not made is left out, and an earlier
// sheet is kept: the new one takes a free name.
TEST_F(RipCueJobTest, TracksNotMadeAreLeftOutAndAnEarlierSheetIsKept) {
  UseLayout(CdLayout({{true, 100, 0}, {true, 80, 40}, {true, 60, 20}}));
  g_itemFormat[1] = kFormatNone;
  fs::create_directories(outDir);
  std::ofstream(outDir / "Tavik rip.cue") << "earlier\n";
  const CdJobSummary s = RunJob();
  EXPECT_EQ(ReadText(outDir / "Tavik rip.cue"), "earlier\n");
  ASSERT_EQ(s.cuePath, (outDir / "Tavik rip (2).cue").string());
  const std::string text = ReadText(s.cuePath);
  CueSheet sheet;
  std::string error;
  ASSERT_TRUE(ParseCueSheet(text, sheet, error)) << error;
  ASSERT_EQ(sheet.tracks.size(), 2u) << text;
  // Numbered one after the other, the second one from track 3's file.
  EXPECT_EQ(sheet.tracks[0].number, 1);
  EXPECT_EQ(sheet.tracks[1].number, 2);
  ASSERT_EQ(sheet.tracks[1].indexes.size(), 1u) << text;
  EXPECT_EQ(sheet.tracks[1].indexes[0].number, 1);
  ASSERT_EQ(sheet.files.size(), 2u);
  EXPECT_EQ(sheet.files[1].name, "Track 03.wav");
  // The untagged placeholders name nobody.
  EXPECT_EQ(text.find("(My"), std::string::npos) << text;
}

TEST_F(RipCueJobTest, NoSheetWhenTheSettingIsOff) {
  UseLayout(CdLayout::Audio({60}));
  g_settings.cdWriteCue = false;
  const CdJobSummary s = RunJob();
  EXPECT_TRUE(s.cuePath.empty());
  EXPECT_TRUE(fs::exists(outDir / "Track 01.wav"));
  for (const auto& e : fs::directory_iterator(outDir)) EXPECT_NE(e.path().extension(), ".cue");
}

// A single-file rip: one WAV of the disc's audio as it stands on the disc
// and a sheet with one FILE that cd-info reads back to the source image's
// track layout, and our own reader to the same tracks, pregaps and audio.
TEST_F(RipCueJobTest, SingleFileSheetReadsBackAsTheDiscInCdInfoAndOurReader) {
  struct Case {
    const char* name;
    CdLayout layout;
  };
  const Case cases[] = {
      {"odd lengths", CdLayout::Audio({120, 27, 41, 53})},
      {"pregaps", CdLayout({{true, 120, 0}, {true, 90, 75}, {true, 60, 0}, {true, 50, 33}})},
      {"one track", CdLayout::Audio({300})},
      {"hidden track before track 1", CdLayout({{true, 100, 160}, {true, 80, 40}})},
  };
  g_settings.cdSingleFile = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outDir);
    UseLayout(c.layout);
    // Formats other than WAV go into the one WAV too.
    g_itemFormat[0] = kFormatMp3;
    const CdJobSummary s = RunJob();
    ASSERT_FALSE(s.aborted);
    ASSERT_EQ(s.discFilePath, (outDir / "Tavik rip.wav").string());
    ASSERT_EQ(s.cuePath, (outDir / "Tavik rip.cue").string());
    for (const ItemOutcome& o : s.report.items) {
      EXPECT_EQ(o.status, ItemStatus::kComplete) << o.item;
      EXPECT_EQ(o.path, s.discFilePath);
    }
    // Only the one file, the sheet and the log are in the folder.
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(outDir)) {
      ++entries;
      EXPECT_TRUE(e.path().extension() == ".wav" || e.path().extension() == ".cue" || e.path().extension() == ".log")
          << e.path();
    }
    EXPECT_EQ(entries, 3u);
    const std::string text = ReadText(s.cuePath);
    EXPECT_EQ(text.find("FILE \"Tavik rip.wav\" WAVE"), text.rfind("FILE ")) << text;

    std::string error;
    const auto rip = CueImage::Open(s.cuePath, error);
    ASSERT_TRUE(rip) << error << "\n" << text;
    const auto disc = CueImage::Open(source.string(), error);
    ASSERT_TRUE(disc) << error;
    ASSERT_EQ(rip->layout().tracks.size(), disc->layout().tracks.size());
    for (size_t i = 0; i < disc->layout().tracks.size(); ++i) {
      EXPECT_EQ(rip->layout().tracks[i].start, disc->layout().tracks[i].start) << i;
      EXPECT_EQ(rip->layout().tracks[i].index0, disc->layout().tracks[i].index0) << i;
    }
    const uint32_t end = disc->layout().leadOut;
    ASSERT_EQ(rip->layout().leadOut, end);
    std::vector<uint8_t> a(size_t{end} * kCdFrameBytes), b(a.size());
    ASSERT_TRUE(rip->ReadAudio(0, end, a.data()));
    ASSERT_TRUE(disc->ReadAudio(0, end, b.data()));
    EXPECT_TRUE(a == b);

    // libcdio's image driver takes the audio only from the BIN named after
    // the sheet (the layout comes from the sheet's text): the sheet is read
    // from a copy with the WAV under that name.
    const fs::path copy = dir.path() / "readback";
    fs::create_directories(copy);
    fs::copy_file(s.cuePath, copy / "rip.cue", fs::copy_options::overwrite_existing);
    fs::remove(copy / "rip.bin");
    fs::create_symlink(s.discFilePath, copy / "rip.bin");
    const auto want = test::RunCdInfo(source.string());
    const auto got = test::RunCdInfo((copy / "rip.cue").string());
    if (want.empty()) {
      TAVIK_SKIP_OR_FAIL("cd-info missing or failed");
    }
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].track, want[i].track);
      EXPECT_EQ(got[i].lsn, want[i].lsn) << "track " << want[i].track << "\n" << text;
      EXPECT_EQ(got[i].kind, want[i].kind);
    }
  }
}

// Audio before track 1's INDEX 01: ripped as "Track 00" when it holds
// sound, left alone when it is digital silence, noted in the log either
// way; the other tracks are ripped as without it.
TEST_F(RipCueJobTest, HiddenTrackBeforeTrackOne) {
  struct Case {
    const char* name;
    CdLayout layout;
    bool sound;
    const char* logLine;
  };
  const Case cases[] = {
      {"sound", CdLayout({{true, 100, 160}, {true, 80, 0}}), true,
       "Before track 1: 160 sectors (00:02.10) before track 1; sound from sector 0; ripped as Track 00\n"},
      {"digital silence", CdLayout({{true, 100, 160}, {true, 80, 0}}).SilentPregaps(), false,
       "Before track 1: 160 sectors (00:02.10) before track 1: digital silence, not ripped\n"},
  };
  g_settings.cdWriteCue = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outDir);
    UseLayout(c.layout);
    const CdJobSummary s = RunJob();
    ASSERT_FALSE(s.aborted);
    EXPECT_EQ(s.hidden.sectors, 160u);
    EXPECT_EQ(s.hidden.sound, c.sound);
    EXPECT_EQ(s.hiddenRipped, c.sound);
    const fs::path hidden = outDir / "Track 00.wav";
    ASSERT_EQ(fs::exists(hidden), c.sound);
    if (c.sound) {
      const std::string wav = ReadText(hidden);
      const auto want = c.layout.SectorBytes(0, 160);
      ASSERT_EQ(wav.size(), 44 + want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(wav.data()) + 44));
      ASSERT_FALSE(s.report.items.empty());
      EXPECT_EQ(s.report.items.front().item, 0);
      EXPECT_EQ(s.report.items.front().status, ItemStatus::kComplete);
    }
    // Track 1 itself is as without the hidden track.
    const std::string one = ReadText(outDir / "Track 01.wav");
    const auto want = c.layout.TrackBytes(1);
    ASSERT_EQ(one.size(), 44 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const uint8_t*>(one.data()) + 44));
    const std::string log = ReadText(s.logPath);
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find("Track 00\n") != std::string::npos, c.sound) << log;
  }
  // A disc whose track 1 starts at sector 0 says so, and nothing is ripped
  // before it; a rip without track 1 does not look.
  fs::remove_all(outDir);
  UseLayout(CdLayout::Audio({100, 50}));
  CdJobSummary s = RunJob();
  EXPECT_EQ(s.hidden.sectors, 0u);
  EXPECT_EQ(ReadText(s.logPath).find("Before track 1"), std::string::npos);
  EXPECT_FALSE(fs::exists(outDir / "Track 00.wav"));
  fs::remove_all(outDir);
  UseLayout(CdLayout({{true, 100, 160}, {true, 80, 0}}));
  g_itemFormat[0] = kFormatNone;
  s = RunJob();
  EXPECT_FALSE(s.hidden.sound);
  EXPECT_FALSE(fs::exists(outDir / "Track 00.wav"));
}

}  // namespace
}  // namespace tavik
