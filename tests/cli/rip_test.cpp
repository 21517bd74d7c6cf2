// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip end to end: the built program on discs generated for the test,
// its files checked with ffprobe, its errors by message and exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dvd/dvd_test_support.h"
#include "dvd/substream_payloads.h"
#include "support/cli_run.h"
#include "support/test_support.h"

extern char** environ;

namespace tavik::test {
namespace {

namespace fs = std::filesystem;

// Every run here gets an empty configuration folder, so the built-in
// defaults apply.
[[maybe_unused]] const bool kEmptyConfig = UseEmptyConfigFolder();

// `args`: options (each "--name value"), then the track lengths.
std::string MakeCd(const TempDir& dir, const std::string& name, std::vector<std::string> args) {
  std::vector<std::string> options, lengths;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) == 0) {
      options.push_back(args[i]);
      options.push_back(args[++i]);
    } else {
      lengths.push_back(args[i]);
    }
  }
  return MakeCdImage(dir, name, options, lengths);
}

// ffprobe's key=value lines for a file's first audio stream and format.
std::map<std::string, std::string> Probe(const fs::path& file) {
  return FfprobeValues({"-select_streams", "a:0", "-show_entries",
                        "stream=sample_rate,channels,codec_name:stream_tags:format=duration:format_tags"},
                       file);
}

bool HaveOracles() { return HaveTool("ffprobe") && HaveTool("python3"); }

TEST(RipCommands, TocListsAudioAndDataTracks) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  TempDir dir;
  const std::string cue = MakeCd(dir, "enh", {"--content", "silence", "--data-last", "300+150", "75", "150+75"});
  const CommandResult toc = Rip({"toc", cue});
  ASSERT_EQ(toc.exitCode, 0) << toc.out;
  // A track runs up to the next entry, so it holds the next track's stored
  // pregap: 75 + 75 frames, 150 + 150 frames, then the 300-frame data track.
  EXPECT_NE(toc.out.find("    1         0   00:02  audio\n"
                         "    2       150   00:04  audio\n"
                         "    3       450   00:04  data\n"),
            std::string::npos)
      << toc.out;
  const CommandResult drives = Rip({"drives", cue});
  ASSERT_EQ(drives.exitCode, 0) << drives.out;
  EXPECT_NE(drives.out.find("[enh.cue]  Audio CD"), std::string::npos) << drives.out;
}

TEST(RipCommands, TitlesAgreeWithLsdvd) {
  if (!HaveTool("lsdvd")) TAVIK_SKIP_OR_FAIL("lsdvd missing");
  std::string error;
  const std::string disc = DvdFixture({"-d", "8", "-c", "4", "-a", "5.1:lang=en", "-a", "stereo"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  const CommandResult r = Rip({"titles", disc});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto expected = RunLsdvd(disc);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_NE(r.out.find("Title 1 (title set 1), 00:08, 4 chapters"), std::string::npos) << r.out;
  for (int c = 1; c <= 4; ++c) {
    char line[64];
    std::snprintf(line, sizeof line, "Chapter  %d  start 00:%02d  length 00:02", c, (c - 1) * 2);
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_NEAR(expected[0].chapterLengths[static_cast<size_t>(c - 1)], 2.0, 0.05);
  }
  EXPECT_NE(r.out.find("Audio 0x80  AC-3  6 ch  48000 Hz  en"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Audio 0x81  AC-3  2 ch"), std::string::npos) << r.out;
}

// LPCM and DTS streams are listed with their sub-streams, channels, rate,
// bits and language. ffmpeg numbers each format's streams from 0, so the
// third stream is LPCM 0xA1 in the VOB; the title's audio table says so too
// (lsdvd, which numbers by place in the table, calls it 0xa2).
TEST(RipCommands, TitlesListLpcmAndDtsStreams) {
  if (!HaveTool("lsdvd")) TAVIK_SKIP_OR_FAIL("lsdvd missing");
  std::string error;
  const std::string disc =
      DvdFixture({"-d", "2", "-c", "1", "-a", "stereo:codec=lpcm:lang=fr", "-a", "5.1:codec=dts", "-a", "mono:codec=lpcm"},
                 &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  const CommandResult r = Rip({"titles", disc});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto expected = RunLsdvd(disc);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_EQ(expected[0].audioDetail, (std::vector<std::string>{"lpcm 48000 16bit", "dts 48000 drc", "lpcm 48000 16bit"}));
  EXPECT_NE(r.out.find("Audio 0xA0  LPCM  2 ch  48000 Hz  16-bit  fr\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Audio 0x88  DTS  6 ch  48000 Hz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Audio 0xA1  LPCM  1 ch  48000 Hz  16-bit\n"), std::string::npos) << r.out;
  // Those are the sub-streams the VOB carries.
  const auto vob = ReadTitleSetVobs(disc, 1);
  for (uint8_t id : {0xA0, 0x88, 0xA1}) EXPECT_FALSE(SubstreamPayloads(vob, id).empty()) << int{id};
}

// A disc whose player titles 1, 2, 3 lie in title sets 3, 1, 2 (the title
// in set n carries 500 + 200 (n - 1) Hz on the left): the listing and the
// extraction both go by the player's numbers, as lsdvd reads them.
TEST(RipCommands, TitlesAndClipsFollowThePlayersNumbers) {
  const bool mustRun = std::getenv("CI") != nullptr;
  if (!HaveTool("lsdvd")) {
    if (mustRun) FAIL() << "lsdvd missing";
    GTEST_SKIP() << "lsdvd missing";
  }
  std::string error;
  const std::string disc =
      DvdFixture({"-d", "4", "-c", "2", "-s", "3", "-f", "200", "-a", "stereo", "-o", "3,1,2"}, &error);
  if (disc.empty()) {
    if (mustRun) FAIL() << error;
    GTEST_SKIP() << error;
  }
  const auto places = RunLsdvdPlaces(disc);
  ASSERT_EQ(places.size(), 3u);
  const CommandResult titles = Rip({"titles", disc});
  ASSERT_EQ(titles.exitCode, 0) << titles.out;
  size_t previous = 0;
  for (size_t t = 0; t < places.size(); ++t) {
    const std::string line =
        "Title " + std::to_string(t + 1) + " (title set " + std::to_string(places[t].titleSet) + "), 00:04, 2 chapters";
    const size_t at = titles.out.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << titles.out;
    EXPECT_GE(at, previous) << "titles out of order:\n" << titles.out;
    previous = at;
  }

  TempDir dir;
  const CommandResult r = Rip({"dvd", disc, "--format", "wav", "--out", dir.str(), "--title", "1", "--chapter", "1",
                               "--from", "0", "--to", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const auto wav = ReadDvdWav((dir / "DVD Clip 01.wav").string());
  ASSERT_TRUE(wav.ok) << r.out;
  ASSERT_GE(wav.samples.size(), 2u * 48000);
  const double left = 500 + 200.0 * (places[0].titleSet - 1);
  EXPECT_GT(ToneLevel(wav.samples, 2, 0, left, 48000, 24000, 48000), 0.05);
  EXPECT_LT(ToneLevel(wav.samples, 2, 0, 500, 48000, 24000, 48000), 0.005);  // title set 1's tone

  // A copy without VIDEO_TS.IFO (and its backup) can only be numbered by
  // PGC: title 1 is then the first title set's, and the listing says why.
  const fs::path copy = dir / "copy";
  fs::create_directories(copy);
  fs::copy(fs::path(disc) / "VIDEO_TS", copy / "VIDEO_TS");
  fs::remove(copy / "VIDEO_TS" / "VIDEO_TS.IFO");
  fs::remove(copy / "VIDEO_TS" / "VIDEO_TS.BUP");
  const CommandResult byPgc = Rip({"titles", copy.string()});
  ASSERT_EQ(byPgc.exitCode, 0) << byPgc.out;
  EXPECT_NE(byPgc.out.find("Title 1 (title set 1), 00:04, 2 chapters"), std::string::npos) << byPgc.out;
  EXPECT_NE(byPgc.out.find("neither VIDEO_TS.IFO nor its backup VIDEO_TS.BUP can be read; titles are numbered by "
                           "program chain"),
            std::string::npos)
      << byPgc.out;
}

struct FormatCase {
  const char* format;
  const char* codec;
  const char* titleKey;
  const char* cdRate = "44100";  // Opus files are always 48 kHz
};

class CdRipFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(CdRipFormats, TracksBecomeFilesWithTheirTags) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  const FormatCase& c = GetParam();
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"--content", "tone", "4s", "3s+1s", "2s"});
  const fs::path out = dir / "ripped";
  const CommandResult r = Rip({"cd", cue, "--format", c.format, "--out", out.string(), "--tracks", "1,2",
                               "--title", "Song %n", "--artist", "Test Artist", "--genre", "Jazz"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("2 files"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(out / (std::string("Track 03.") + c.format)));
  const double expectedSeconds[] = {5.0, 3.0};  // track 1 holds track 2's pregap
  for (int t = 1; t <= 2; ++t) {
    char name[32];
    std::snprintf(name, sizeof name, "Track %02d.%s", t, c.format);
    SCOPED_TRACE(name);
    auto p = Probe(out / name);
    ASSERT_EQ(p["exit"], "0");
    EXPECT_EQ(p["codec_name"], c.codec);
    EXPECT_EQ(p["sample_rate"], c.cdRate);
    EXPECT_EQ(p["channels"], "2");
    EXPECT_NEAR(std::stod(p["duration"]), expectedSeconds[t - 1], 0.08);
    if (c.titleKey != nullptr) {
      EXPECT_EQ(p[c.titleKey], "Song " + std::to_string(t));
      EXPECT_EQ(p[std::string(c.titleKey).replace(4, 5, "artist")], "Test Artist");
      EXPECT_EQ(p[std::string(c.titleKey).replace(4, 5, "genre")], "Jazz");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CdRipFormats,
                         ::testing::Values(FormatCase{"mp3", "mp3", "tag:title"},
                                           FormatCase{"ogg", "vorbis", "tag:title"},
                                           FormatCase{"wav", "pcm_s16le", nullptr},
                                           FormatCase{"flac", "flac", "tag:title"},
                                           FormatCase{"opus", "opus", "tag:title", "48000"}),
                         [](const auto& info) { return std::string(info.param.format); });

// The samples of a FLAC rip are the WAV rip's, byte for byte (decoded by
// flac and by ffmpeg).
TEST(CdRipFlac, DecodesToTheWavRipsBytes) {
  if (!HaveOracles() || !HaveTool("flac")) TAVIK_SKIP_OR_FAIL("ffmpeg, python3 or flac missing");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"--content", "music", "3s", "2s+1s"});
  for (const char* format : {"wav", "flac"}) {
    const CommandResult r = Rip({"cd", cue, "--format", format, "--out", (dir / format).string(), "--flac-level", "8"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }
  for (const char* track : {"Track 01", "Track 02"}) {
    SCOPED_TRACE(track);
    const std::vector<uint8_t> wav = ReadFileBytes(dir / "wav" / (std::string(track) + ".wav"));
    ASSERT_GT(wav.size(), 44u);
    const std::string wavText(wav.begin(), wav.end());
    const size_t data = wavText.find("data");
    ASSERT_NE(data, std::string::npos);
    const std::vector<uint8_t> pcm(wav.begin() + static_cast<long>(data + 8), wav.end());
    const std::string flac = (dir / "flac" / (std::string(track) + ".flac")).string();
    const std::string byFlac = (dir / (std::string(track) + ".flac.raw")).string();
    const std::string byFfmpeg = (dir / (std::string(track) + ".ffmpeg.raw")).string();
    ASSERT_EQ(RunCommand({"flac", "-d", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "-o", byFlac,
                          flac}).exitCode,
              0);
    ASSERT_EQ(RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-i", flac, "-f", "s16le", byFfmpeg}).exitCode, 0);
    EXPECT_TRUE(ReadFileBytes(byFlac) == pcm) << "flac -d";
    EXPECT_TRUE(ReadFileBytes(byFfmpeg) == pcm) << "ffmpeg";
  }
}

class DvdRipFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DvdRipFormats, ClipsBecomeStereo48kFilesOfTheirLength) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  std::string error;
  const std::string disc = DvdFixture({"-d", "8", "-c", "4"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  const FormatCase& c = GetParam();
  TempDir dir;
  // Chapter 2 starts at 0:02; the second clip runs to the chapter's end.
  const CommandResult r = Rip({"dvd", disc, "--format", c.format, "--out", dir.str(), "--title", "1", "--chapter",
                               "2", "--from", "2", "--to", "5", "--clip", "1,3,4", "--tag-title", "Clip %n"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const double expectedSeconds[] = {3.0, 2.0};
  for (int clip = 1; clip <= 2; ++clip) {
    char name[32];
    std::snprintf(name, sizeof name, "DVD Clip %02d.%s", clip, c.format);
    SCOPED_TRACE(name);
    auto p = Probe(dir / name);
    ASSERT_EQ(p["exit"], "0") << r.out;
    EXPECT_EQ(p["codec_name"], c.codec);
    EXPECT_EQ(p["sample_rate"], "48000");
    EXPECT_EQ(p["channels"], "2");
    // Whole-second marks, counted from the chapter's first sector.
    EXPECT_NEAR(std::stod(p["duration"]), expectedSeconds[clip - 1], 1.0);
    if (c.titleKey != nullptr) {
      EXPECT_EQ(p[c.titleKey], "Clip " + std::to_string(clip));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DvdRipFormats,
                         ::testing::Values(FormatCase{"mp3", "mp3", "tag:title"},
                                           FormatCase{"ogg", "vorbis", "tag:title"},
                                           FormatCase{"wav", "pcm_s16le", nullptr},
                                           FormatCase{"flac", "flac", "tag:title"},
                                           FormatCase{"opus", "opus", "tag:title"}),
                         [](const auto& info) { return std::string(info.param.format); });

// Marks with fractions of a second: every clip holds exactly
// round((E - B) x 48,000) frames, and the same title time gives the same
// audio whichever chapter the clip is counted from (the chapter's start
// comes from the disc's tables), to within one AC-3 frame: the first audio
// frame of a chapter's sectors may begin a little before the chapter's
// picture does.
TEST(RipDvdClips, FractionalMarksCutToTheSample) {
  std::string error;
  // 64 s in two chapters (0 s and 32 s).
  // Tones of 443 and 701 Hz repeat only once a second, so the audio at one
  // moment matches nowhere else nearby.
  const std::string disc = DvdFixture({"-d", "64", "-c", "2", "-a", "stereo:tones=443/701"}, &error);
  if (disc.empty()) TAVIK_SKIP_OR_FAIL(error);
  TempDir dir;
  struct Clip {
    const char* spec;  // --clip T,C,FROM,TO
    uint32_t fromMs, toMs;
  };
  const Clip clips[] = {
      {"1,1,1.25,1.35", 1250, 1350},          // 0.1 s
      {"1,1,0:03.1,5.45", 3100, 5450},        // 2.35 s
      {"1,1,2.5,1:03.7", 2500, 63700},        // 61.2 s, through both chapters
      {"1,2,33.05,35.4", 33050, 35400},       // 2.35 s counted from chapter 2
      {"1,2,0:00:32.001,32.002", 32001, 32002},  // one millisecond
  };
  std::vector<std::string> args = {"dvd", disc, "--format", "wav", "--out", dir.str()};
  for (const Clip& c : clips) {
    args.push_back("--clip");
    args.push_back(c.spec);
  }
  const CommandResult r = Rip(args);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<DvdWav> wavs;
  for (size_t i = 0; i < std::size(clips); ++i) {
    SCOPED_TRACE(clips[i].spec);
    char name[32];
    std::snprintf(name, sizeof name, "DVD Clip %02zu.wav", i + 1);
    wavs.push_back(ReadDvdWav((dir / name).string()));
    ASSERT_TRUE(wavs.back().ok) << r.out;
    EXPECT_EQ(wavs.back().samples.size() / 2,
              static_cast<size_t>(std::llround((clips[i].toMs - clips[i].fromMs) / 1000.0 * 48000)));
  }
  // Clip 4 (33.05 s, counted from chapter 2) is clip 3 (2.5 s, counted
  // from chapter 1) from its frame (33.05 - 2.5) x 48,000 on: the left
  // channel of 0.1 s is looked for within 50 ms of that frame.
  const std::vector<int16_t>& whole = wavs[2].samples;
  const std::vector<int16_t>& part = wavs[3].samples;
  const long expected = (33050 - 2500) * 48;
  constexpr long kWindow = 4800, kSearch = 2400, kAc3Frame = 1536;
  ASSERT_GE(part.size(), size_t{2 * kWindow});
  ASSERT_GE(whole.size(), size_t(2 * (expected + kSearch + kWindow)));
  long bestLag = 0;
  double bestDiff = 1e18;
  for (long lag = -kSearch; lag <= kSearch; ++lag) {
    double diff = 0;
    for (long i = 0; i < kWindow && diff < bestDiff; ++i) diff += std::abs(whole[size_t(2 * (expected + lag + i))] - part[size_t(2 * i)]);
    if (diff < bestDiff) {
      bestDiff = diff;
      bestLag = lag;
    }
  }
  RecordProperty("chapter_start_lag_frames", std::to_string(bestLag));
  EXPECT_LE(std::abs(bestLag), kAc3Frame) << "clip 4 lies " << bestLag << " frames from where its marks put it";
  EXPECT_LT(bestDiff / kWindow, 64.0) << "no place where clip 4's audio matches clip 3's (lag " << bestLag << ")";
}

TEST(RipErrors, OneLineNamingTheProblemAndANonZeroStatus) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("python3 missing");
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"--content", "silence", "75", "75"});
  const std::string blocker = (dir / "a-file").string();
  std::ofstream(blocker) << "x";
  std::string error;
  const std::string dvd = DvdFixture({"-d", "8", "-c", "4"}, &error);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string mention;
  };
  std::vector<Case> cases = {
      {{"cd", (dir / "missing.cue").string()}, 3, "does not exist"},
      {{"cd", cue, "--tracks", "3"}, 3, "track 3 does not exist (the disc has 2)"},
      {{"cd", cue, "--out", blocker + "/sub"}, 3, "cannot create the output folder"},
      {{"cd", cue, "--mp3-bitrate", "100"}, 2, "--mp3-bitrate"},
      {{"dvd", cue, "--chapter", "1"}, 3, "not a DVD"},
      {{"frobnicate"}, 2, "unknown sub-command"},
  };
  if (!dvd.empty()) {
    cases.push_back({{"cd", dvd}, 3, "not an audio CD"});
    cases.push_back({{"dvd", dvd, "--title", "1", "--chapter", "9"}, 3, "title 1 has no chapter 9 (it has 4)"});
    cases.push_back({{"dvd", dvd, "--title", "2", "--chapter", "1"}, 3, "title 2 does not exist"});
    cases.push_back({{"dvd", dvd, "--title", "1", "--chapter", "2", "--from", "1"}, 3, "begins before its chapter"});
  }
  for (const Case& c : cases) {
    const CommandResult r = Rip(c.args);
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(r.exitCode, c.status) << r.out;
    EXPECT_EQ(r.out.rfind("tavik-rip: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.mention), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "output"));
}

// A source that exists but may not be read (a drive without the group that
// gives access to it, an image of another user) is named as such. Root reads
// everything, so as root the program runs as the unprivileged user "nobody".
TEST(RipErrors, UnreadableSourceSaysWhy) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("python3 missing");
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    prefix = {"runuser", "-u", "nobody", "--"};
    const CommandResult probe = RunCommand({"runuser", "-u", "nobody", "--", TAVIK_RIP, "--version"});
    if (probe.exitCode != 0) GTEST_SKIP() << "the program cannot be run as nobody here: " << probe.out;
  }
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string cue = MakeCd(dir, "private", {"--content", "silence", "75"});
  fs::permissions(cue, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> args = prefix;
  args.insert(args.end(), {TAVIK_RIP, "toc", cue});
  const CommandResult r = RunCommand(args);
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_EQ(r.out, "tavik-rip: cannot read '" + cue + "': Permission denied\n");
}

TEST(RipInterrupt, CtrlCStopsTheJobAndKeepsValidFiles) {
  if (!HaveOracles()) TAVIK_SKIP_OR_FAIL("ffprobe or python3 missing");
  TempDir dir;
  const std::string cue = MakeCd(dir, "long", {"--content", "silence", "120s", "10s"});
  const fs::path out = dir / "out";
  // Start the rip with its output on a pipe; stop it once it announced
  // the first track.
  Mp3RipOnPipe rip = StartMp3Rip(cue, out);
  ASSERT_NE(rip.pid, 0);
  const bool sent = rip.announced;
  if (sent) {
    // Stop once some MP3 frames are in the item's file, so the stop has
    // audio to keep however slowly the machine runs.
    WaitForItemBytes(out, "Track 01.mp3");
    kill(rip.pid, SIGINT);
  }
  ReadToEnd(rip.out, rip.text);
  close(rip.out);
  int status = 0;
  waitpid(rip.pid, &status, 0);
  ASSERT_TRUE(sent) << rip.text;
  ASSERT_TRUE(WIFEXITED(status)) << rip.text;
  EXPECT_EQ(WEXITSTATUS(status), 130) << rip.text;
  EXPECT_NE(rip.text.find("tavik-rip: stopped"), std::string::npos) << rip.text;
  // The stopped track is a shorter, playable file; no later track was begun.
  auto p = Probe(out / "Track 01.mp3");
  ASSERT_EQ(p["exit"], "0") << rip.text;
  EXPECT_GT(std::stod(p["duration"]), 0.0);
  EXPECT_LT(std::stod(p["duration"]), 200.0);
  EXPECT_EQ(p["tag:title"], "(My Music No.1)");
  EXPECT_FALSE(fs::exists(out / "Track 02.mp3"));
}

// A rip writes its sealed log beside the files and says where; verify-log
// accepts it (0) and refuses an edited copy, a copy without its seal and a
// missing file (1).
TEST(RipLog, WrittenBesideTheFilesAndVerified) {
  if (!HaveTool("python3")) {
    TAVIK_SKIP_OR_FAIL("python3 missing");
  }
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"--content", "music", "2s", "1s+20"});
  const fs::path out = dir / "out";
  const CommandResult rip =
      Rip({"cd", cue, "-f", "wav", "-o", out.string(), "--album", "Two Songs", "--test-and-copy"});
  ASSERT_EQ(rip.exitCode, 0) << rip.out;
  const fs::path log = out / "Two Songs.log";
  EXPECT_NE(rip.out.find("rip log: " + log.string()), std::string::npos) << rip.out;
  const auto bytes = ReadFileBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  for (const char* part : {"Program: Tavik ", "Drive: ", "test and copy on", "Album: Two Songs\n", "AccurateRip disc: 002-",
                           "freedb disc id: ", "Track 01\n", "Track 02\n", "File: Track 02.wav\n", "(matches the copy)",
                           "Frames lost: none", "Outcome: complete", "Summary: 2 files complete\n"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  const CommandResult good = Rip({"verify-log", log.string()});
  EXPECT_EQ(good.exitCode, 0) << good.out;
  EXPECT_NE(good.out.find("intact"), std::string::npos) << good.out;

  std::string edited = text;
  const size_t at = edited.find("Outcome: complete");
  edited.replace(at, 17, "Outcome: COMPLETE");
  WriteFileBytes(dir / "edited.log", std::vector<uint8_t>(edited.begin(), edited.end()));
  const CommandResult bad = Rip({"verify-log", (dir / "edited.log").string()});
  EXPECT_EQ(bad.exitCode, 1) << bad.out;
  EXPECT_NE(bad.out.find("EDITED"), std::string::npos) << bad.out;

  const std::string unsealed = text.substr(0, text.rfind("Log checksum"));
  WriteFileBytes(dir / "unsealed.log", std::vector<uint8_t>(unsealed.begin(), unsealed.end()));
  EXPECT_EQ(Rip({"verify-log", (dir / "unsealed.log").string()}).exitCode, 1);
  const CommandResult missing = Rip({"verify-log", (dir / "none.log").string()});
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;

  // --no-log: the files alone.
  const fs::path bare = dir / "bare";
  ASSERT_EQ(Rip({"cd", cue, "-f", "wav", "-o", bare.string(), "--no-log"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(bare / "Tavik rip.log"));
  EXPECT_TRUE(fs::exists(bare / "Track 01.wav"));
}


// --cue writes the sheet beside the files and says where; with
// --single-file the tracks go into one WAV that the sheet's one FILE names,
// each track's INDEX 01 where the track starts in it (a pregap of 20
// frames: INDEX 00 of track 2 at 2 s, INDEX 01 20 frames later).
TEST(RipCue, WrittenBesideTheFilesOneFilePerTrackOrOneFile) {
  if (!HaveTool("python3")) {
    TAVIK_SKIP_OR_FAIL("python3 missing");
  }
  TempDir dir;
  const std::string cue = MakeCd(dir, "disc", {"2s", "1s+20"});
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::vector<const char*> lines;
    std::vector<const char*> files;
  };
  const Case cases[] = {
      {"per track",
       {},
       {"TITLE \"Two 'Songs'\"\n", "FILE \"Track 01.wav\" WAVE\n  TRACK 01 AUDIO\n", "    INDEX 00 00:02:00\n",
        "FILE \"Track 02.wav\" WAVE\n    INDEX 01 00:00:00\n"},
       {"Track 01.wav", "Track 02.wav"}},
      {"single file",
       {"--single-file"},
       {"FILE \"Two 'Songs'.wav\" WAVE\n", "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:02:20\n"},
       {"Two 'Songs'.wav"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = dir / c.name;
    std::vector<std::string> args = {"cd", cue, "-f", "wav", "-o", out.string(), "--album", "Two \"Songs\"", "--cue"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CommandResult rip = Rip(args);
    ASSERT_EQ(rip.exitCode, 0) << rip.out;
    const fs::path sheet = out / "Two \"Songs\".cue";
    EXPECT_NE(rip.out.find("CUE sheet: " + sheet.string()), std::string::npos) << rip.out;
    const auto bytes = ReadFileBytes(sheet);
    const std::string text(bytes.begin(), bytes.end());
    for (const char* line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const char* file : c.files) EXPECT_TRUE(fs::exists(out / file)) << file;
  }
}

}  // namespace
}  // namespace tavik::test
