// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ctime>

#include "core/clip_text.h"
#include "core/state.h"

namespace tavik {
namespace {

// Each test starts from ResetSharedState(), so globals changed by one test, such as the edited
// title in ResetItemTagsGivesEveryItemItsDefaults, cannot leak into the next. The ClipText tests
// below touch no shared state and use plain TEST.
class StateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSharedState(); }
};

// Rates and bitrates are checked through the lookup tables: the stored index must still point at
// the named value (for example kMp3Bitrates[index] == 128). Channel, bit-depth and quality fields
// are compared as raw indices.
TEST_F(StateTest, FreshStartHasTheDefaultFormats) {
  const Settings& s = g_settings;
  // MP3: 44100 Hz, stereo, 128 kbps, preset "Very high", no VBR.
  EXPECT_EQ(kSampleRates[s.mp3SampleRateIndex], 44100u);
  EXPECT_EQ(s.mp3ChannelsIndex, 1);
  EXPECT_EQ(kMp3Bitrates[s.mp3BitrateIndex], 128);
  EXPECT_EQ(s.mp3QualityIndex, 5);
  EXPECT_FALSE(s.mp3VbrEnabled);
  EXPECT_EQ(kMp3Bitrates[s.mp3VbrMaxBitrateIndex], 192);
  EXPECT_EQ(s.mp3VbrQuality, 2);
  // Ogg: VBR quality 2, stereo 44100, burstable off with max 256.
  EXPECT_TRUE(s.oggVbrEnabled);
  EXPECT_EQ(s.oggVbrQuality, 2);
  EXPECT_FALSE(s.oggBbrEnabled);
  EXPECT_EQ(kOggBitrates[s.oggBbrMaxIndex], 256);
  EXPECT_EQ(s.oggChannelsIndex, 1);
  // WAV: 44100 Hz stereo 16 bit.
  EXPECT_EQ(kSampleRates[s.wavSampleRateIndex], 44100u);
  EXPECT_EQ(s.wavChannelsIndex, 1);
  EXPECT_EQ(s.wavBitsIndex, 1);
  // DVD levels and gains, jitter, preview.
  EXPECT_EQ(s.previewSeconds, 6);
  EXPECT_EQ(s.cdJitterMode, 1);
  EXPECT_EQ(s.lfeLevel, 100);
  EXPECT_EQ(s.rearLevel, 105);
  EXPECT_EQ(s.centerLevel, 95);
  EXPECT_EQ(s.normalGain, 95);
  EXPECT_EQ(s.inverseSquaredGain, 205);
  EXPECT_EQ(s.dvdStreamIndex, 0);
}

// Checks the empty state that ResetSharedState leaves: no disc, item 1 selected, no tracks or
// clips, and no job running.
TEST_F(StateTest, FreshStartHasEmptyItemsAndChapterOneClips) {
  EXPECT_EQ(g_discKind, kDiscNone);
  EXPECT_EQ(g_currentItem, 1);
  EXPECT_EQ(g_trackCount, 0);
  EXPECT_EQ(g_clipCount, 0);
  // Every slot up to kMaxItems is checked, not only the first, so a partial reset would fail here.
  for (int i = 0; i < kMaxItems; ++i) {
    EXPECT_EQ(g_itemFormat[i], kFormatNone);
    EXPECT_EQ(g_clips[i].chapter, 1);
    EXPECT_EQ(g_clips[i].endMs, 0u);
    // Before the drive dialog is first confirmed the tags are empty.
    EXPECT_TRUE(g_itemTags[i].title.empty());
    EXPECT_EQ(g_itemTags[i].genreIndex, 0);
  }
  EXPECT_EQ(g_jobRunning, 0);
  EXPECT_TRUE(g_videoDocked);
}

// Pins the exact numeric values of the format and disc codes, so any change to one of these
// constants fails this test.
TEST_F(StateTest, FormatCodesAreTheStoredNumbers) {
  EXPECT_EQ(kFormatNone, 0);
  EXPECT_EQ(kFormatMp3, 17);
  EXPECT_EQ(kFormatOgg, 34);
  EXPECT_EQ(kFormatWav, 51);
  EXPECT_EQ(kDiscDvd, 9);
  EXPECT_EQ(kDiscAudioCd, 26);
}

// The expected year is read from the local clock as tm_year + 1900, the same calendar year the
// defaults should carry.
TEST_F(StateTest, ResetItemTagsGivesEveryItemItsDefaults) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string year = std::to_string(local.tm_year + 1900);

  // One item is edited first, so the test shows that ResetItemTags overwrites edited tags and does
  // not only fill empty ones.
  g_itemTags[4].title = "edited";
  ResetItemTags();
  for (int i = 0; i < kMaxItems; ++i) {
    const ItemTags& t = g_itemTags[i];
    EXPECT_EQ(t.trackNumber, 1);
    EXPECT_EQ(t.genreIndex, 1);
    EXPECT_EQ(t.year, year);
    // Titles are numbered from 1: item 0 gets "(My Music No.1)" and item 4 gets "(My Music No.5)".
    EXPECT_EQ(t.title, "(My Music No." + std::to_string(i + 1) + ")");
    EXPECT_EQ(t.artist, "(My Name)");
    EXPECT_EQ(t.album, "(My Album)");
    EXPECT_EQ(t.comment, std::string("Made by Aurilex from Quillmar Corporation\n\n") + kMakerWebAddress);
  }
}

// Clip times for the user: tenths cut (never later than the moment named),
// hours only from an hour on; a clip's length to the nearest tenth.
TEST(ClipText, TitleTimesAndClipSpans) {
  // Tenths are cut, not rounded: 6250 ms is 6.25 s and shows as "0:06.2", and 99 ms shows as
  // "0:00.0". The hour field appears only from 3600000 ms on, so 3599999 still reads "59:59.9".
  const std::pair<uint32_t, const char*> times[] = {
      {0, "0:00.0"},        {99, "0:00.0"},         {100, "0:00.1"},         {6250, "0:06.2"},
      {12000, "0:12.0"},    {59999, "0:59.9"},      {62250, "1:02.2"},       {3599999, "59:59.9"},
      {3600000, "1:00:00.0"}, {3723400, "1:02:03.4"}, {36000000, "10:00:00.0"}};
  for (const auto& [ms, text] : times) EXPECT_EQ(TitleTimeText(ms), text) << ms;

  // The length is end minus begin, rounded to the nearest tenth: 12000 - 6200 = 5800 ms gives "5.8
  // s". The third value of the mark does not appear in the text.
  EXPECT_EQ(ClipSpanText(ClipMark{1, 2, 6000, 6200, 12000}), "T1 C2 0:06.2 \u2013 0:12.0 (5.8 s)");
  EXPECT_EQ(ClipSpanText(ClipMark{12, 34, 0, 2500, 63700}), "T12 C34 0:02.5 \u2013 1:03.7 (61.2 s)");
  EXPECT_EQ(ClipSpanText(ClipMark{1, 1, 0, 1250, 1350}), "T1 C1 0:01.2 \u2013 0:01.3 (0.1 s)");
  // Half a tenth rounds up: 1049 - 1000 = 49 ms gives "0.0 s", while 50 ms gives "0.1 s".
  EXPECT_EQ(ClipSpanText(ClipMark{1, 1, 0, 1000, 1049}), "T1 C1 0:01.0 \u2013 0:01.0 (0.0 s)");
  EXPECT_EQ(ClipSpanText(ClipMark{1, 1, 0, 1000, 1050}), "T1 C1 0:01.0 \u2013 0:01.0 (0.1 s)");
  // An end before the begin yields "0.0 s" rather than a negative length.
  EXPECT_EQ(ClipSpanText(ClipMark{1, 1, 0, 5000, 4000}), "T1 C1 0:05.0 \u2013 0:04.0 (0.0 s)") << "no end yet";
}

// The main window's readout: h:mm:ss.d always with hours, tenths cut; the
// player line by state; marks not taken read as dashes.
TEST(ClipText, ReadoutClockPlayerAndMarks) {
  // Unlike TitleTimeText, the clock always shows hours and two-digit minutes; 3723499 ms still
  // cuts to "1:02:03.4".
  const std::pair<uint32_t, const char*> clocks[] = {
      {0, "0:00:00.0"},       {99, "0:00:00.0"},     {6250, "0:00:06.2"},       {59999, "0:00:59.9"},
      {62250, "0:01:02.2"},   {3599999, "0:59:59.9"}, {3723499, "1:02:03.4"},   {36000000, "10:00:00.0"}};
  for (const auto& [ms, text] : clocks) EXPECT_EQ(ClockText(ms), text) << ms;

  // Title, chapter and clock are separated by two spaces.
  EXPECT_EQ(PlayerReadoutText(false, 1, 2, 6250), "T1  C2  0:00:06.2");
  EXPECT_EQ(PlayerReadoutText(false, 12, 34, 3723400), "T12  C34  1:02:03.4");
  // The menu flag wins over any title or chapter numbers.
  EXPECT_EQ(PlayerReadoutText(true, 0, 1, 5000), "MENU");
  EXPECT_EQ(PlayerReadoutText(true, 3, 1, 5000), "MENU") << "a menu over a title";
  // With no menu and title 0, the readout is empty.
  EXPECT_EQ(PlayerReadoutText(false, 0, 0, 0), "") << "nothing plays yet";

  // A mark value of 0 counts as not taken and is shown as dashes; 12050 ms cuts to "0:00:12.0".
  const ClipMark none{1, 1, 0, 0, 0}, begun{1, 2, 0, 6200, 0}, both{1, 2, 0, 6200, 12050};
  EXPECT_EQ(MarksReadoutText(&none), "BEGIN -:--:--.-  END -:--:--.-");
  EXPECT_EQ(MarksReadoutText(&begun), "BEGIN 0:00:06.2  END -:--:--.-");
  EXPECT_EQ(MarksReadoutText(&both), "BEGIN 0:00:06.2  END 0:00:12.0");
  // A null mark means there is no free clip slot.
  EXPECT_EQ(MarksReadoutText(nullptr), "CLIP LIST FULL");
}

}  // namespace
}  // namespace tavik
