// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "core/state.h"
#include "support/test_support.h"

namespace tavik::cli {
namespace {

// Builds argv from a line split on whitespace, with the program name first. An empty line gives
// only the program name, which is the no-sub-command case. Words here cannot hold spaces or be
// empty, so tests needing such values pass word lists to Parse directly.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words{"tavik-rip"};
  std::istringstream in(line);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The pointers refer into words, which must outlive the call; argc is the word count, the program
// name included.
bool Parse(const std::vector<std::string>& words, Options& o, std::string& error) {
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), o, error);
}

// A command line that must parse, with checks run on the resulting Options.
struct GoodCase {
  const char* line;
  std::function<void(const Options&)> check;
};

TEST(CommandLine, OptionsSetTheSettingsTheDialogsWould) {
  const GoodCase cases[] = {
      {"cd x.cue", [](const Options& o) {
         // With no options, cd rips every track (an empty list) to mp3 under output and keeps the
         // default settings.
         EXPECT_EQ(o.command, Command::kCd);
         EXPECT_EQ(o.format, kFormatMp3);
         EXPECT_TRUE(o.tracks.empty());
         EXPECT_EQ(o.outDir, "output");
         EXPECT_EQ(o.settings.mp3BitrateIndex, DefaultSettings().mp3BitrateIndex);
       }},
      {"cd x.cue --mp3-bitrate 192 --mp3-vbr 2 --mp3-vbr-max 320 --mp3-channels joint --mp3-rate 48000",
       [](const Options& o) {
         // --mp3-bitrate takes a bitrate and stores its index into kMp3Bitrates, so looking the
         // index up gives back 192. --mp3-vbr 2 both turns VBR on and sets its quality.
         EXPECT_EQ(kMp3Bitrates[o.settings.mp3BitrateIndex], 192);
         EXPECT_TRUE(o.settings.mp3VbrEnabled);
         EXPECT_EQ(o.settings.mp3VbrQuality, 2);
         // 320 as the VBR maximum is stored as index 13; joint channels and 48000 both become
         // index 2.
         EXPECT_EQ(o.settings.mp3VbrMaxBitrateIndex, 13);
         EXPECT_EQ(o.settings.mp3ChannelsIndex, 2);
         EXPECT_EQ(o.settings.mp3SampleRateIndex, 2);
       }},
      {"cd x.cue --mp3-preset studio", [](const Options& o) { EXPECT_EQ(o.settings.mp3QualityIndex, 22); }},
      {"cd x.cue --mp3-preset 13", [](const Options& o) { EXPECT_EQ(o.settings.mp3QualityIndex, 13); }},
      {"cd x.cue -f ogg --ogg-quality 8 --ogg-channels 5.1", [](const Options& o) {
         // --ogg-quality switches Ogg to VBR; 5.1 channels is index 2.
         EXPECT_EQ(o.format, kFormatOgg);
         EXPECT_TRUE(o.settings.oggVbrEnabled);
         EXPECT_EQ(o.settings.oggVbrQuality, 8);
         EXPECT_EQ(o.settings.oggChannelsIndex, 2);
       }},
      {"cd x.cue --ogg-burst 160:128:256", [](const Options& o) {
         // --ogg-burst NOMINAL:MIN:MAX turns VBR off and stores three indexes: 160 gives 1, 128
         // gives 0 and 256 gives 3.
         EXPECT_TRUE(o.settings.oggBbrEnabled);
         EXPECT_FALSE(o.settings.oggVbrEnabled);
         EXPECT_EQ(o.settings.oggBbrNominalIndex, 1);
         EXPECT_EQ(o.settings.oggBbrMinIndex, 0);
         EXPECT_EQ(o.settings.oggBbrMaxIndex, 3);
       }},
      {"cd x.cue --format=wav --wav-rate 32000 --wav-channels mono --wav-bits 8", [](const Options& o) {
         // The --format=wav form works like -f; 32000, mono and 8 bits each map to index 0.
         EXPECT_EQ(o.format, kFormatWav);
         EXPECT_EQ(o.settings.wavSampleRateIndex, 0);
         EXPECT_EQ(o.settings.wavChannelsIndex, 0);
         EXPECT_EQ(o.settings.wavBitsIndex, 0);
       }},
      {"cd x.cue -f flac --flac-level 8", [](const Options& o) {
         EXPECT_EQ(o.format, kFormatFlac);
         EXPECT_EQ(o.settings.flacCompressionLevel, 8);
       }},
      {"cd x.cue --format=FLAC --flac-level 0", [](const Options& o) {
         // Format names ignore case, and FLAC verification stays on unless turned off.
         EXPECT_EQ(o.format, kFormatFlac);
         EXPECT_EQ(o.settings.flacCompressionLevel, 0);
         EXPECT_TRUE(o.settings.flacVerify);
       }},
      {"dvd d --title 1 --whole-title --no-flac-verify", [](const Options& o) { EXPECT_FALSE(o.settings.flacVerify); }},
      {"dvd d --title 1 --no-flac-verify --flac-verify", [](const Options& o) { EXPECT_TRUE(o.settings.flacVerify); }},
      {"cd x.cue -f opus --opus-bitrate 6 --opus-mode cbr", [](const Options& o) {
         // Both ends of the accepted 6 to 510 opus range parse; mode names ignore case, as CVBR
         // shows.
         EXPECT_EQ(o.format, kFormatOpus);
         EXPECT_EQ(o.settings.opusBitrate, 6);
         EXPECT_EQ(o.settings.opusRateMode, kOpusCbr);
       }},
      {"cd x.cue -f opus --opus-bitrate 510 --opus-mode CVBR", [](const Options& o) {
         EXPECT_EQ(o.settings.opusBitrate, 510);
         EXPECT_EQ(o.settings.opusRateMode, kOpusCvbr);
       }},
      {"cd x.cue --replaygain", [](const Options& o) { EXPECT_TRUE(o.settings.replayGain); }},
      {"cd x.cue --replaygain --no-replaygain", [](const Options& o) { EXPECT_FALSE(o.settings.replayGain); }},
      {"cd x.cue --no-replaygain --replaygain", [](const Options& o) { EXPECT_TRUE(o.settings.replayGain); }},
      {"cd x.cue --cover-file", [](const Options& o) { EXPECT_TRUE(o.settings.coverFile); }},
      {"cd x.cue --cover-file --no-cover-file", [](const Options& o) { EXPECT_FALSE(o.settings.coverFile); }},
      {"cd x.cue", [](const Options& o) {
         // By default no cover file is written and no cover picture is set.
         EXPECT_FALSE(o.settings.coverFile);
         EXPECT_FALSE(o.tags.cover.has_value());
       }},
      {"cd x.cue --offset -3000", [](const Options& o) { EXPECT_EQ(o.settings.cdReadOffset, -3000); }},
      {"cd x.cue --offset=+667", [](const Options& o) { EXPECT_EQ(o.settings.cdReadOffset, 667); }},
      {"cd x.cue --encoders 3", [](const Options& o) { EXPECT_EQ(o.settings.cdEncoders, 3); }},
      {"cd x.cue --encoders=0", [](const Options& o) { EXPECT_EQ(o.settings.cdEncoders, 0); }},
      {"cd x.cue --encoders 1", [](const Options& o) { EXPECT_EQ(o.settings.cdEncoders, 1); }},
      {"cd x.cue --test-and-copy --no-log", [](const Options& o) {
         EXPECT_TRUE(o.settings.cdTestAndCopy);
         EXPECT_FALSE(o.settings.cdWriteLog);
       }},
      {"cd x.cue --test-and-copy --no-test-and-copy --no-log --log", [](const Options& o) {
         // Each on/off pair keeps whichever comes last, like the replaygain, cover-file,
         // flac-verify and accuraterip pairs.
         EXPECT_FALSE(o.settings.cdTestAndCopy);
         EXPECT_TRUE(o.settings.cdWriteLog);
       }},
      {"cd x.cue --cue --single-file", [](const Options& o) {
         EXPECT_TRUE(o.settings.cdWriteCue);
         EXPECT_TRUE(o.settings.cdSingleFile);
       }},
      {"cd x.cue --cue --no-cue --single-file --no-single-file", [](const Options& o) {
         EXPECT_FALSE(o.settings.cdWriteCue);
         EXPECT_FALSE(o.settings.cdSingleFile);
       }},
      {"cd x.cue", [](const Options& o) {
         EXPECT_FALSE(o.settings.cdWriteCue);
         EXPECT_FALSE(o.settings.cdSingleFile);
         EXPECT_FALSE(o.settings.cdAccurateRip);
       }},
      {"cd x.cue --accuraterip", [](const Options& o) { EXPECT_TRUE(o.settings.cdAccurateRip); }},
      {"cd x.cue --accuraterip --no-accuraterip", [](const Options& o) { EXPECT_FALSE(o.settings.cdAccurateRip); }},
      {"verify-log my.log", [](const Options& o) {
         EXPECT_EQ(o.command, Command::kVerifyLog);
         EXPECT_EQ(o.sources, (std::vector<std::string>{"my.log"}));
       }},
      {"cd x.cue --jitter on-error -t 5-7,1,3,3 -o /tmp/out -q", [](const Options& o) {
         // on-error is jitter mode 2. The track list 5-7,1,3,3 is expanded, sorted and stripped of
         // the repeated 3.
         EXPECT_EQ(o.settings.cdJitterMode, 2);
         EXPECT_EQ(o.tracks, (std::vector<int>{1, 3, 5, 6, 7}));
         EXPECT_EQ(o.outDir, "/tmp/out");
         EXPECT_TRUE(o.quiet);
       }},
      {"cd x.cue --title Song%n --genre synthpop --track 9 --year 1999", [](const Options& o) {
         // %n is kept as typed here and is only replaced with the item number by ApplyTags.
         EXPECT_EQ(*o.tags.title, "Song%n");
         // Genre indexes are one above genre numbers: --genre 0 stores 1 and none stores 0.
         // Numbers 0 to 147 are accepted, while a name such as synthpop can reach 148.
         EXPECT_EQ(*o.tags.genreIndex, 148);
         EXPECT_EQ(*o.tags.trackNumber, 9);
         EXPECT_EQ(*o.tags.year, "1999");
       }},
      {"cd x.cue --genre 0", [](const Options& o) { EXPECT_EQ(*o.tags.genreIndex, 1); }},
      {"cd x.cue --genre none", [](const Options& o) { EXPECT_EQ(*o.tags.genreIndex, 0); }},
      {"dvd d --title 1 --chapter 2 --from 0:10 --to 1:00:05", [](const Options& o) {
         // Times become milliseconds: 0:10 is 10000, and 1:00:05 is 3600000 + 5000 = 3605000.
         ASSERT_EQ(o.clips.size(), 1u);
         EXPECT_EQ(o.clips[0].title, 1);
         EXPECT_EQ(o.clips[0].chapter, 2);
         EXPECT_EQ(*o.clips[0].fromMs, 10000u);
         EXPECT_EQ(*o.clips[0].toMs, 3605000u);
       }},
      {"dvd d --title 1 --chapter 2 --title 2 --chapter 1 --to 20 --clip 3,4,5,6", [](const Options& o) {
         // Each --chapter opens a clip under the latest --title, and --from and --to go to that
         // clip. --clip TITLE,CHAPTER,FROM,TO adds a whole clip. A clip given no --to leaves it
         // unset.
         ASSERT_EQ(o.clips.size(), 3u);
         EXPECT_EQ(o.clips[0].chapter, 2);
         EXPECT_FALSE(o.clips[0].toMs.has_value());
         EXPECT_EQ(o.clips[1].title, 2);
         EXPECT_FALSE(o.clips[1].fromMs.has_value());
         EXPECT_EQ(*o.clips[1].toMs, 20000u);
         EXPECT_EQ(o.clips[2].title, 3);
         EXPECT_EQ(*o.clips[2].fromMs, 5000u);
       }},
      {"dvd d --title 1 --chapter 2 --from 1:02.25 --to 62.3 --clip 2,1,0.1,0:00:02.345", [](const Options& o) {
         ASSERT_EQ(o.clips.size(), 2u);
         // A fraction fills milliseconds from the left: 1:02.25 is 62000 + 250 = 62250, and 62.3
         // is 62300.
         EXPECT_EQ(*o.clips[0].fromMs, 62250u);
         EXPECT_EQ(*o.clips[0].toMs, 62300u);
         EXPECT_EQ(*o.clips[1].fromMs, 100u);
         EXPECT_EQ(*o.clips[1].toMs, 2345u);
       }},
      {"dvd d --chapter 3 --stream 0x81 --center-level 95 --no-lfe --tag-title Clip", [](const Options& o) {
         // --chapter alone still makes a clip. --tag-title sets the title tag, because --title
         // picks the DVD title. --no-lfe sets the LFE level to kChannelOffLevel, while the rear
         // level, not given, reads 105.
         EXPECT_EQ(o.clips[0].chapter, 3);
         EXPECT_EQ(o.settings.dvdStreamIndex, 2);
         EXPECT_EQ(o.settings.centerLevel, 95);
         EXPECT_FALSE(o.settings.lfeEnabled);
         EXPECT_EQ(o.settings.lfeLevel, kChannelOffLevel);
         EXPECT_EQ(o.settings.rearLevel, 105);
         EXPECT_EQ(*o.tags.title, "Clip");
       }},
      {"drives a.cue b.iso", [](const Options& o) { EXPECT_EQ(o.sources.size(), 2u); }},
      {"cd --help", [](const Options& o) { EXPECT_TRUE(o.helpRequested); }},
      {"--help", [](const Options& o) { EXPECT_EQ(o.command, Command::kHelp); }},
  };
  // A fresh Options for each case keeps one case's settings from reaching the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(Split(c.line), o, error)) << error;
    c.check(o);
  }
}

TEST(CommandLine, BadInputGivesOneLineNamingTheProblem) {
  // Each bad line must be refused with a message containing mention. Ranges are checked at both
  // ends (3001 and -3001, 9 and -1), and a unit suffix such as 6s fails as a range error. An end
  // equal to its start is refused, and --tracks is refused under dvd.
  const struct {
    const char* line;
    const char* mention;
  } cases[] = {
      {"", "no sub-command"},
      {"rip x", "unknown sub-command 'rip'"},
      {"cd", "no source"},
      {"cd a b", "one source"},
      {"cd x --mp3-bitrate 100", "--mp3-bitrate"},
      {"cd x --mp3-vbr 10", "0 to 9"},
      {"cd x --ogg-quality 21", "0 to 20"},
      {"cd x --ogg-burst 160:128", "NOMINAL:MIN:MAX"},
      {"cd x --wav-rate 22050", "32000, 44100, 48000"},
      {"cd x --wav-bits 24", "--wav-bits"},
      {"cd x --jitter sometimes", "always, never, on-error"},
      {"cd x --test-and-copy=yes", "takes no value"},
      {"cd x --offset 3001", "-3000 to 3000"},
      {"cd x --offset -3001", "-3000 to 3000"},
      {"cd x --offset 6s", "-3000 to 3000"},
      {"cd x --encoders 9", "from 0 (automatic) to 8"},
      {"cd x --encoders -1", "from 0 (automatic) to 8"},
      {"cd x --encoders two", "from 0 (automatic) to 8"},
      {"cd x --offset", "needs a value"},
      {"verify-log", "no log file given"},
      {"verify-log a.log b.log", "one log file at a time"},
      {"cd x --tracks 3-1", "--tracks"},
      {"cd x --tracks 0", "--tracks"},
      {"cd x --genre Polka-Metal", "unknown genre"},
      {"cd x --genre 148", "0 to 147"},
      {"cd x --format aiff", "mp3, ogg, wav, flac or opus"},
      {"cd x --flac-level 9", "0 to 8"},
      {"cd x --flac-level -1", "0 to 8"},
      {"cd x --opus-bitrate 5", "6 to 510"},
      {"cd x --opus-bitrate 511", "6 to 510"},
      {"cd x --opus-mode abr", "vbr, cvbr, cbr"},
      {"cd x --replaygain=yes", "takes no value"},
      {"cd x --cover-file=yes", "takes no value"},
      {"cd x --cover", "needs a value"},
      {"cd x --cover /nonexistent/front.jpg", "--cover: '/nonexistent/front.jpg' cannot be used: cannot read it"},
      {"cd x --cover /", "'/' cannot be used: it is no regular file"},
      {"cd x --mp3-preset Loudest", "unknown preset"},
      {"cd x --bogus", "unknown option '--bogus'"},
      {"cd x --out", "needs a value"},
      {"cd x --quiet=yes", "takes no value"},
      {"dvd d", "no clip"},
      {"dvd d --chapter 2 --from 30 --to 20", "after its start"},
      {"dvd d --chapter 2 --from 1:75", "--from"},
      {"dvd d --chapter 2 --from 62.2 --to 62.2", "after its start"},
      {"dvd d --chapter 2 --to 1.2345", "--to"},
      {"dvd d --clip 1,2,1.5.5", "TITLE,CHAPTER,FROM"},
      {"dvd d --clip 1,2", "TITLE,CHAPTER,FROM"},
      {"dvd d --stream 0x90", "0x80..0x8f"},
      {"dvd d --center-level 901", "1 to 900"},
      {"dvd d --normal-gain 0", "1 to 100"},
      {"dvd d --chapter 1 --tracks 2", "--tracks belongs to the cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Options o;
    std::string error;
    EXPECT_FALSE(Parse(Split(c.line), o, error));
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
    // The message must fit on one line, with no newline inside.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// The year takes the same text the tag dialog does; only what a one-line
// box cannot hold is refused. --overwrite / --no-overwrite choose what
// happens to files already holding an item's name; the last one given wins.
TEST(CommandLine, NamePatternAndDryRun) {
  {
    // Without --name-pattern the option stays unset, and dry run is off.
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"tavik-rip", "cd", "x.cue"}, o, error)) << error;
    EXPECT_FALSE(o.namePattern.has_value());  // the saved one applies
    EXPECT_FALSE(o.dryRun);
  }
  // Accepted patterns include an empty one and one starting with non-ASCII UTF-8, kept byte for
  // byte. They are passed as word lists because Split cannot produce an empty word.
  for (const char* pattern : {"%albumartist%/%album%/%track% - %title%", "", "\xC3\xA9/%title%"}) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"tavik-rip", "cd", "x.cue", "--name-pattern", pattern, "--dry-run"}, o, error)) << error;
    ASSERT_TRUE(o.namePattern.has_value());
    EXPECT_EQ(*o.namePattern, pattern);
    EXPECT_TRUE(o.dryRun);
  }
  // Refused: a line break, a control character and a byte that is not valid UTF-8.
  for (const char* pattern : {"a\nb", "\x1B[31m", "\xFF%title%"}) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse({"tavik-rip", "cd", "x.cue", "--name-pattern", pattern}, o, error)) << pattern;
    EXPECT_NE(error.find("--name-pattern"), std::string::npos) << error;
  }
}

TEST(CommandLine, YearIsTextAndExistingFilesAreAChoice) {
  // Any one-line text is a year, including empty text, 0, ranges and words, and it is stored as
  // given.
  for (const char* year : {"2004", "2004/05", "1999-12-31", "ca. 1970", "\xC2\xB1" "1980", "", "0"}) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"tavik-rip", "cd", "x.cue", "--year", year}, o, error)) << year << ": " << error;
    EXPECT_EQ(*o.tags.year, year);
  }
  // Refused: a line break, a tab, the DEL character and invalid UTF-8.
  for (const char* year : {"2004\n05", "19\t99", "\x7F", "\xFF" "99"}) {
    Options o;
    std::string error;
    EXPECT_FALSE(Parse({"tavik-rip", "cd", "x.cue", "--year", year}, o, error)) << year;
    EXPECT_NE(error.find("--year"), std::string::npos) << error;
  }
  // Expected existing-file choice for each command line. The default comes from DefaultSettings,
  // the option also works under dvd, and of --overwrite and --no-overwrite the last one wins.
  const struct {
    std::vector<std::string> words;
    uint8_t want;
  } choices[] = {
      {{"tavik-rip", "cd", "x.cue"}, DefaultSettings().existingFiles},
      {{"tavik-rip", "cd", "x.cue", "--overwrite"}, kExistingReplace},
      {{"tavik-rip", "dvd", "d", "--chapter", "1", "--overwrite"}, kExistingReplace},
      {{"tavik-rip", "cd", "x.cue", "--no-overwrite"}, kExistingKeepBoth},
      {{"tavik-rip", "cd", "x.cue", "--overwrite", "--no-overwrite"}, kExistingKeepBoth},
      {{"tavik-rip", "cd", "x.cue", "--no-overwrite", "--overwrite"}, kExistingReplace},
  };
  for (const auto& c : choices) {
    Options o;
    std::string error;
    ASSERT_TRUE(Parse(c.words, o, error)) << error;
    EXPECT_EQ(o.settings.existingFiles, c.want) << c.words.back();
  }
  Options o;
  std::string error;
  // Like the other switches, --overwrite takes no =value.
  EXPECT_FALSE(Parse({"tavik-rip", "cd", "x.cue", "--overwrite=yes"}, o, error));
  EXPECT_NE(error.find("takes no value"), std::string::npos) << error;
}

TEST(CommandLine, TimesAndTrackLists) {
  uint32_t s = 0;
  // ParseTime gives whole seconds, for example 1:02:03 = 3600 + 120 + 3 = 3723.
  EXPECT_TRUE(ParseTime("0", s) && s == 0);
  EXPECT_TRUE(ParseTime("90", s) && s == 90);
  EXPECT_TRUE(ParseTime("1:30", s) && s == 90);
  EXPECT_TRUE(ParseTime("1:02:03", s) && s == 3723);
  // Refused: empty or dangling fields, minutes or seconds of 60, any fraction, signs, more than
  // three fields and letters.
  for (const char* bad : {"", ":", "1:", "1:60", "1.5", "-3", "1:2:3:4", "a"}) EXPECT_FALSE(ParseTime(bad, s)) << bad;
  // Clip times: a fraction of a second on the last field, to the millisecond.
  const std::pair<const char*, uint32_t> good[] = {{"62.25", 62250},   {"1:02.25", 62250}, {"0:01:02.250", 62250},
                                                   {"0.1", 100},       {"2.35", 2350},     {"61.2", 61200},
                                                   {"7", 7000},        {"1:00:00.001", 3600001}, {"0.999", 999}};
  // ParseTimeMs allows one to three fraction digits on the last field: 2.35 is 2350 and
  // 1:00:00.001 is 3600001.
  for (const auto& [text, ms] : good) {
    uint32_t got = 0;
    EXPECT_TRUE(ParseTimeMs(text, got)) << text;
    EXPECT_EQ(got, ms) << text;
  }
  // Refused: a fraction without digits on both sides, four fraction digits, seconds of 60, units,
  // comma decimals, negatives, a fraction on a middle field and 24:00:00.1.
  for (const char* bad : {"", ".5", "1.", "1.2345", "1:60.5", "1.-5", "1.5s", "1:2.3:4", "24:00:00.1", "-0.5", "1,5"}) {
    uint32_t got = 0;
    EXPECT_FALSE(ParseTimeMs(bad, got)) << bad;
  }
  std::vector<int> t;
  // Ranges expand, so 2,4-5 gives 2, 4 and 5.
  EXPECT_TRUE(ParseTrackList("2,4-5", t));
  EXPECT_EQ(t, (std::vector<int>{2, 4, 5}));
  // Refused: empty items, an open range, letters and a lone 100.
  for (const char* bad : {"", ",", "1,", "a", "4-", "100"}) EXPECT_FALSE(ParseTrackList(bad, t)) << bad;
}

TEST(CommandLine, TagsApplyOnTopOfTheDefaults) {
  // Shared state is reset before the item tags. ApplyTags writes into g_itemTags, whose index is
  // the item number minus one.
  ResetSharedState();
  ResetItemTags();
  TagOptions tags;
  tags.title = "Part %n of the show";
  tags.genreIndex = 0;
  // Applies to item 3 only, and %n becomes 3 in its title.
  ApplyTags(tags, 3);
  const ItemTags& t = g_itemTags[2];
  EXPECT_EQ(t.title, "Part 3 of the show");
  EXPECT_EQ(t.genreIndex, 0);
  EXPECT_EQ(t.trackNumber, 3);  // the item's own number by default
  // Tag options left unset keep the defaults, so the artist keeps its default text.
  EXPECT_EQ(t.artist, "(My Name)");
}

// --cover takes a usable picture, remembered by its absolute path (the job
// may run from another folder), and puts it into every item's tags.
TEST(CommandLine, CoverPictureIsCheckedAndApplied) {
  const test::TempDir dir;
  // The smallest JPEG the reader takes: SOI, a 1 x 1 grey frame header, a
  // scan of one byte, EOI.
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
                                     0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x00, 0xFF, 0xD9};
  const std::filesystem::path file = dir / "tiny.jpg";
  test::WriteFileBytes(file, jpeg);
  // A path relative to the working directory checks that --cover stores the path as absolute.
  const std::string relative = std::filesystem::relative(file, std::filesystem::current_path()).string();
  Options o;
  std::string error;
  ASSERT_TRUE(Parse(Split("cd x.cue --cover " + relative), o, error)) << error;
  ASSERT_TRUE(o.tags.cover.has_value());
  // weakly_canonical gives the same absolute spelling the option keeps.
  EXPECT_EQ(*o.tags.cover, std::filesystem::weakly_canonical(file).string());
  ResetSharedState();
  ResetItemTags();
  // Applies to item 2 only, so item 1 keeps an empty cover path.
  ApplyTags(o.tags, 2);
  EXPECT_EQ(g_itemTags[1].coverPath, std::filesystem::weakly_canonical(file).string());
  EXPECT_EQ(g_itemTags[0].coverPath, "");
}

TEST(TerminalOutput, PlainLinesNameTheFileAndPercentage) {
  ResetSharedState();
  // Item 2's format decides the extension added to its announced path, here .ogg.
  g_itemFormat[1] = kFormatOgg;
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream collects the printed text. buf and len are only valid after fclose, and the
  // progress object is destroyed in the inner scope before that.
  std::FILE* out = open_memstream(&buf, &len);
  {
    // Writes to out as plain, non-quiet output, not as a terminal.
    TerminalProgress progress(out, false, false, [](int) { return 60.0; });
    const char* path = "/tmp/out/Track 02";
    // An item number times 1000 with a path announces item 2. A plain 0 to 100 with no path is the
    // current item's percentage.
    progress.HandleMessage(MSG_PROGRESS, 2000, reinterpret_cast<LParam>(path));
    // The repeated 0s add nothing; 20 crosses no quarter, 40 crosses 25, 60 crosses 50 and 80
    // crosses 75.
    for (WParam p : {0, 0, 20, 40, 60, 80, 100}) progress.HandleMessage(MSG_PROGRESS, p, 0);
    progress.Finish();
    ASSERT_EQ(progress.items().size(), 1u);
    EXPECT_EQ(progress.items()[0].path, "/tmp/out/Track 02.ogg");
  }
  std::fclose(out);
  const std::string text(buf, len);
  std::free(buf);
  // The percentage is padded to three characters after two spaces, so 0% and 100% line up.
  EXPECT_NE(text.find("Track 02.ogg    0%"), std::string::npos) << text;
  EXPECT_NE(text.find("Track 02.ogg  100%"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // start, each quarter crossed, end: not one line per message
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 5);
}

// Several files in work (per-item percentages): each file still gets its
// own lines, none ends another's, and progress never goes back.
TEST(TerminalOutput, SeveralFilesInWorkEachGetTheirLines) {
  // Both items are mp3, and the same messages are printed once as plain lines and once as a
  // terminal.
  ResetSharedState();
  g_itemFormat[0] = kFormatMp3;
  g_itemFormat[1] = kFormatMp3;
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    char* buf = nullptr;
    size_t len = 0;
    std::FILE* out = open_memstream(&buf, &len);
    {
      TerminalProgress progress(out, terminal, false, [](int) { return 60.0; });
      const char* one = "/tmp/out/Track 01";
      const char* two = "/tmp/out/Track 02";
      progress.HandleMessage(MSG_PROGRESS, 1000, reinterpret_cast<LParam>(one));
      // item * 1000 + 1 + percent is an item's own percentage, used when several items are in
      // work; 1000 + 1 + 0 is item 1 at 0%.
      progress.HandleMessage(MSG_PROGRESS, 1000 + 1 + 0, 0);
      progress.HandleMessage(MSG_PROGRESS, 2000, reinterpret_cast<LParam>(two));
      progress.HandleMessage(MSG_PROGRESS, 2000 + 1 + 0, 0);
      progress.HandleMessage(MSG_PROGRESS, 1000 + 1 + 50, 0);
      // Item 2 ends first, so its 100% line must come before item 1's.
      progress.HandleMessage(MSG_PROGRESS, 2000 + 1 + 100, 0);
      progress.HandleMessage(MSG_PROGRESS, 2000 + 1 + 30, 0);  // after its end: ignored
      progress.HandleMessage(MSG_PROGRESS, 1000 + 1 + 40, 0);  // backwards: ignored
      progress.HandleMessage(MSG_PROGRESS, 1000 + 1 + 100, 0);
      progress.Finish();
      ASSERT_EQ(progress.items().size(), 2u);
      EXPECT_EQ(progress.items()[0].path, "/tmp/out/Track 01.mp3");
      EXPECT_EQ(progress.items()[1].path, "/tmp/out/Track 02.mp3");
    }
    std::fclose(out);
    const std::string text(buf, len);
    std::free(buf);
    // Each file's last line is its 100%, on a line of its own.
    const size_t end2 = text.find("Track 02.mp3  100%");
    const size_t end1 = text.find("Track 01.mp3  100%");
    ASSERT_NE(end2, std::string::npos) << text;
    ASSERT_NE(end1, std::string::npos) << text;
    EXPECT_LT(end2, end1) << text;
    EXPECT_EQ(text.find(" 30%"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 40%"), std::string::npos) << text;
    if (!terminal) {
      EXPECT_EQ(text.find('\r'), std::string::npos);
      EXPECT_NE(text.find("Track 01.mp3   50%"), std::string::npos) << text;
      // Plain output gives one line per change: item 1 at 0, item 2 at 0, item 1 at 50, item 2 at
      // 100 and item 1 at 100.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << text;
    } else {
      // On a terminal only the two finished items end with a newline, and the output ends with
      // one.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
      EXPECT_EQ(text.back(), '\n') << text;
    }
  }
}

// The job's events print exactly what its progress messages printed: one
// file at a time, and several files in work (a CD job with two encoders,
// whose encoded items report their own percentages).
TEST(TerminalOutput, TheJobsEventsPrintAsItsMessagesDid) {
  struct Step {
    int item;          // announcement: the item; percentage: its item
    const char* path;  // announcement when set
    unsigned percent;
    bool own;          // message form: the item's own percentage
  };
  // formats holds one format per item, in order; encoders sets cdEncoders for the case.
  struct Case {
    const char* name;
    uint8_t encoders;
    std::vector<uint8_t> formats;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"one at a time", 1, {kFormatOgg, kFormatWav},
       {{1, "/tmp/out/Track 01", 0, false}, {1, nullptr, 0, false}, {1, nullptr, 30, false},
        {1, nullptr, 30, false}, {1, nullptr, 100, false}, {2, "/tmp/out/Track 02", 0, false},
        {2, nullptr, 60, false}, {2, nullptr, 100, false}}},
      {"several in work", 2, {kFormatMp3, kFormatWav, kFormatMp3},
       {{1, "/tmp/out/Track 01", 0, false}, {1, nullptr, 0, true}, {2, "/tmp/out/Track 02", 0, false},
        {2, nullptr, 50, false}, {1, nullptr, 40, true}, {2, nullptr, 100, false}, {3, "/tmp/out/Track 03", 0, false},
        {3, nullptr, 0, true}, {1, nullptr, 100, true}, {3, nullptr, 70, true}, {3, nullptr, 100, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSharedState();
    g_settings.cdEncoders = c.encoders;
    for (size_t i = 0; i < c.formats.size(); ++i) g_itemFormat[i] = c.formats[i];
    // The request is taken from shared state after encoders and formats are set, so it carries
    // them.
    JobRequest request = JobRequest::FromSharedState(JobKind::kCd);
    std::string printed[2];
    // The same steps run once as messages and once as events, and both printed texts must match.
    for (const bool events : {false, true}) {
      char* buf = nullptr;
      size_t len = 0;
      std::FILE* out = open_memstream(&buf, &len);
      {
        TerminalProgress progress(out, false, false, nullptr);
        // Only the event run is given the request.
        if (events) progress.UseRequest(request);
        for (const Step& s : c.steps) {
          if (events && s.path != nullptr) {
            progress.ItemStarted(s.item, s.path);
          } else if (events) {
            progress.ItemProgress(s.item, s.percent);
          } else if (s.path != nullptr) {
            // Announcement form: the item number times 1000, with its path.
            progress.HandleMessage(MSG_PROGRESS, static_cast<WParam>(s.item) * 1000, reinterpret_cast<LParam>(s.path));
          } else {
            // Own form is item * 1000 + 1 + percent; otherwise it is the plain percentage of the
            // latest item.
            progress.HandleMessage(MSG_PROGRESS, s.own ? s.item * 1000 + 1 + s.percent : s.percent, 0);
          }
        }
        progress.Finish();
      }
      std::fclose(out);
      printed[events ? 1 : 0] = std::string(buf, len);
      std::free(buf);
    }
    EXPECT_FALSE(printed[0].empty());
    EXPECT_EQ(printed[1], printed[0]);
  }
}

TEST(TerminalOutput, QuietPrintsNothingButKeepsTheFiles) {
  ResetSharedState();
  g_itemFormat[0] = kFormatMp3;
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  {
    // terminal and quiet are both true: nothing is written, yet the announced item is still
    // recorded.
    TerminalProgress progress(out, true, true, nullptr);
    const char* path = "Track 01";
    progress.HandleMessage(MSG_PROGRESS, 1000, reinterpret_cast<LParam>(path));
    progress.HandleMessage(MSG_PROGRESS, 100, 0);
    progress.Finish();
    EXPECT_EQ(progress.items().size(), 1u);
  }
  std::fclose(out);
  EXPECT_EQ(len, 0u);
  std::free(buf);
  // Sizes step by 1000: 980400 is 980.4 kB, shown as 980 kB, while 12400000 shows as 12.4 MB with
  // one decimal.
  EXPECT_EQ(FormatSize(512), "512 B");
  EXPECT_EQ(FormatSize(980'400), "980 kB");
  EXPECT_EQ(FormatSize(12'400'000), "12.4 MB");
}

}  // namespace
}  // namespace tavik::cli
