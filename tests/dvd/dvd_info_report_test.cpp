// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD information report: exact sections on generated discs (checked
// against lsdvd's reading of the same disc), the attribute decoding for
// streams a generated disc cannot carry (DTS, LPCM, karaoke, sub-pictures),
// and the dialog text with its status paragraph.
#include <gtest/gtest.h>

#include "core/state.h"
#include "dvd/disc_files.h"
#include "dvd/dvd_info_report.h"
#include "dvd_test_support.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// The language-name lookup passed to the report. Only en and de have names, and any other code
// gets an empty string, which the report prints as the GetLocaleInfo Failed line checked further
// down.
std::string English(const std::string& code) {
  if (code == "en") return "English";
  if (code == "de") return "German";
  return {};
}

// A generated disc with a 5.1 English AC-3 stream; each section is compared as exact text.
TEST(DvdInfoReport, GeneratedPalDiscWithAc3EnglishAndNoSubpictures) {
  std::string error;
  const std::string root = test::DvdFixture({"-d", "4", "-c", "2", "-a", "5.1:lang=en"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  auto files = OpenDiscFiles(root);
  ASSERT_NE(files, nullptr);
  // Title 1 with audio stream 0. The next test shows that the second number picks the audio
  // stream, since 5 there fails.
  const DvdInfoReport r = BuildDvdInfoReport(*files, 1, 0, 0, English);
  EXPECT_EQ(r.text, "---- DVD TEXT ----\n\n( There is no text on this disc )\n");
  // The LCID 25966 is 'e' * 256 + 'n' (101 * 256 + 110): the two language bytes read high byte
  // first.
  EXPECT_EQ(r.audio,
            "---- Audio Attributes ----\n\n"
            "Audio Application Mode =DVD_AudioMode_None\n"
            "Audio Format = DVD_AudioFormat_AC3\n"
            "Multichannel Extension = False\n"
            "Number of Audio Channels = 6\n"
            "Sampling Frequency = 48000\n"
            "Sampling Quantization = 0\n"
            "Language Code LCID = 25966\n"
            "Language Code Extension = DVD_AUD_EXT_NotSpecified\n");
  EXPECT_EQ(r.video,
            "---- Video Attributes ----\n\n"
            // dvdauthor marks a 4:3 picture with both modes disallowed and
            // records it as 352 x 576 (lsdvd -x reads the same).
            "Pan-Scan permitted: False\n"
            "Letterbox permitted: False\n"
            "Aspect: 4 x 3\n"
            "Frame Rate: 50\n"
            "Frame Height: 576\n"
            "Compression Mode: DVD_VideoCompression_MPEG2\n"
            "Line21 Field 1: False\n"
            "Line21 Field 2: False\n"
            "Source Resolution: 352 x 576\n"
            "Is Source Letterboxed? False\n"
            "Is Film Mode? False\n");
  // With no sub-picture streams, the section is this single line with no heading.
  EXPECT_EQ(r.subpicture, "\nno sub-picture streams");

  // lsdvd reads the same stream: 6 channels, English.
  const auto titles = test::RunLsdvd(root);
  ASSERT_FALSE(titles.empty());
  ASSERT_FALSE(titles[0].audio.empty());
  // RunLsdvd formats each audio line as stream id, channel count and language code.
  EXPECT_EQ(titles[0].audio[0], "0x80 6 en");
}

TEST(DvdInfoReport, TitleOfTheSecondTitleSetReadsThatSetsStreams) {
  std::string error;
  const std::string root = test::DvdFixture({"-d", "2", "-c", "1", "-s", "2", "-a", "stereo:lang=de"}, &error);
  ASSERT_FALSE(root.empty()) << error;
  auto files = OpenDiscFiles(root);
  ASSERT_NE(files, nullptr);
  // Title 2 lies in the second title set, so its stereo German stream must report 2 channels.
  const DvdInfoReport r = BuildDvdInfoReport(*files, 2, 0, 0, English);
  EXPECT_NE(r.audio.find("Number of Audio Channels = 2\n"), std::string::npos) << r.audio;
  // A missing stream and a missing disc fail in the report's own words.
  EXPECT_EQ(BuildDvdInfoReport(*files, 1, 5, 0, English).audio, "\nGetAudioAttributes Failed");
  // A disc with no files: video and audio give their failure lines instead of sections.
  MemoryDiscFiles empty;
  const DvdInfoReport none = BuildDvdInfoReport(empty, 1, 0, 0, English);
  EXPECT_EQ(none.video, "\nGetCurrentVideoAttributes Failed");
  EXPECT_EQ(none.audio, "\nGetAudioAttributes Failed");
}

// Fills the bytes the report reads: the coding and channel bytes, two language characters, the
// language extension and the application byte. Every other byte keeps its default.
DvdAudioAttributes Audio(uint8_t b0, uint8_t b1, const char* lang = "en", uint8_t ext = 0, uint8_t app = 0) {
  DvdAudioAttributes a;
  a.bytes[0] = b0;
  a.bytes[1] = b1;
  a.bytes[2] = static_cast<uint8_t>(lang[0]);
  a.bytes[3] = static_cast<uint8_t>(lang[1]);
  a.bytes[5] = ext;
  a.bytes[7] = app;
  return a;
}

// Returns the whole line from the first match. On a last line with no newline, find gives npos and
// substr runs to the end. A missing key yields a marker text, so a failing expectation shows which
// key was absent.
std::string Line(const std::string& section, const std::string& start) {
  const size_t at = section.find(start);
  if (at == std::string::npos) return "(missing " + start + ")";
  return section.substr(at, section.find('\n', at) - at);
}

TEST(DvdInfoReport, AudioCodingsMapOntoTheNavigatorNames) {
  struct Case {
    uint8_t b0, b1;
    const char* format;
    const char* quantization;
  };
  // Only the top three bits of byte 0 differ between the formats here, and for MPEG the 0x40 bit
  // of byte 1 selects the DRC name. Quantization is printed only for LPCM, where the top two bits
  // of byte 1 give 16, 20, 24 or reserved; AC-3 with the same bits still reads 0.
  const Case cases[] = {
      {0x04, 0x05, "DVD_AudioFormat_AC3", "0"},        {0xC4, 0x05, "DVD_AudioFormat_DTS", "0"},
      {0x84, 0x01, "DVD_AudioFormat_LPCM", "16"},      {0x84, 0x81, "DVD_AudioFormat_LPCM", "24"},
      {0x84, 0x41, "DVD_AudioFormat_LPCM", "20"},      {0x84, 0xC1, "DVD_AudioFormat_LPCM", "0 (reserved)"},
      {0x04, 0xC5, "DVD_AudioFormat_AC3", "0"},
      {0x44, 0x01, "DVD_AudioFormat_MPEG1", "0"},      {0x44, 0x41, "DVD_AudioFormat_MPEG1_DRC", "0"},
      {0x64, 0x41, "DVD_AudioFormat_MPEG2_DRC", "0"},  {0xE4, 0x01, "DVD_AudioFormat_SDDS", "0"},
      {0xA4, 0x01, "DVD_AudioFormat_Other", "0"},
  };
  for (const Case& c : cases) {
    const DvdAudioAttributes a = Audio(c.b0, c.b1);
    const std::string s = ReportAudioAttributes(&a);
    EXPECT_EQ(Line(s, "Audio Format"), std::string("Audio Format = ") + c.format);
    EXPECT_EQ(Line(s, "Sampling Quantization"), std::string("Sampling Quantization = ") + c.quantization);
  }
  // 96 kHz, surround mode, director's comments, multichannel extension.
  const DvdAudioAttributes a = Audio(0x16, 0x11, "de", 3);
  const std::string s = ReportAudioAttributes(&a);
  EXPECT_EQ(Line(s, "Audio Application"), "Audio Application Mode =DVD_AudioMode_Surround");
  EXPECT_EQ(Line(s, "Sampling Frequency"), "Sampling Frequency = 96000");
  EXPECT_EQ(Line(s, "Number of"), "Number of Audio Channels = 2");
  EXPECT_EQ(Line(s, "Multichannel"), "Multichannel Extension = True");
  EXPECT_EQ(Line(s, "Language Code Extension"), "Language Code Extension = DVD_AUD_EXT_DirectorComments1");
  // The section's last character must be a newline.
  EXPECT_EQ(s.substr(s.size() - 1), "\n");
  // Extension 9 has no name and prints UNKNOWN.
  const DvdAudioAttributes odd = Audio(0x04, 0x01, "en", 9);
  EXPECT_EQ(Line(ReportAudioAttributes(&odd), "Language Code Extension"), "Language Code Extension = UNKNOWN");
}

TEST(DvdInfoReport, KaraokeBlockWithAndWithoutChannelContents) {
  // Karaoke (mode 1), 5 channels, assignment LRM1 (5), version 1, MC intro, duet.
  DvdAudioAttributes a = Audio(0x85, 0x04, "en", 0, (5 << 4) | (1 << 2) | 2 | 1);
  const std::string plain = ReportAudioAttributes(&a);
  EXPECT_NE(plain.find("Language Code Extension = DVD_AUD_EXT_NotSpecified\n\nKaraoke Attributes :\n\n"
                       "Version = 1\nMasterOfCeremoniesInGuideVocal1 = True\nDuet = True\n"
                       "ChannelAssignment = DVD_Assignment_LRM1\n"),
            std::string::npos)
      << plain;
  // Without the 0x10 bit in byte 0, the channel contents list is left out entirely.
  EXPECT_EQ(plain.find("Channel contents"), std::string::npos) << "no multichannel extension: not available";

  // Setting the 0x10 bit adds the per-channel list. The same value 1 reads GuideMelody1 on channel
  // 0 but SoundEffectB on channel 4, so bit names depend on the channel, and a channel with no
  // bits prints an empty entry.
  a.bytes[0] |= 0x10;
  a.multichannel[0] = 1;     // channel 0: guide melody
  a.multichannel[2] = 8 | 2; // channel 2: guide vocal 1, guide melody 1
  a.multichannel[4] = 1;     // channel 4: sound effect B
  const std::string full = ReportAudioAttributes(&a);
  EXPECT_NE(full.find("\nChannel contents:\n\nChannel 0: GuideMelody1\nChannel 1:\n"
                      "Channel 2: GuideVocal1 GuideMelody1\nChannel 3:\nChannel 4: SoundEffectB\n"),
            std::string::npos)
      << full;
  // A non-karaoke stream ends with the extension line.
  const DvdAudioAttributes none = Audio(0x04, 0x05);
  const std::string s = ReportAudioAttributes(&none);
  // rfind finds the last Language line, which must also be the end of the section.
  EXPECT_EQ(s.substr(s.rfind("Language")), "Language Code Extension = DVD_AUD_EXT_NotSpecified\n");
}

TEST(DvdInfoReport, VideoBitsAndSubpictureNames) {
  DvdVideoAttributes v;
  v.bytes[0] = 0x40 | 0x0C | 0x02;  // MPEG-2, NTSC, 16:9, pan-scan disallowed
  v.bytes[1] = 0x80 | 0x02 | 0x01;  // line 21 field 1, 720 wide, letterboxed, film
  // Expected: 16:9 with pan-scan off but letterbox on, frame rate 60 and a 720 x 480 source.
  const std::string s = ReportVideoAttributes(&v);
  EXPECT_EQ(Line(s, "Pan-Scan"), "Pan-Scan permitted: False");
  EXPECT_EQ(Line(s, "Letterbox"), "Letterbox permitted: True");
  EXPECT_EQ(Line(s, "Aspect"), "Aspect: 16 x 9");
  EXPECT_EQ(Line(s, "Frame Rate"), "Frame Rate: 60");
  EXPECT_EQ(Line(s, "Source"), "Source Resolution: 720 x 480");
  EXPECT_EQ(Line(s, "Line21 Field 1"), "Line21 Field 1: True");
  EXPECT_EQ(Line(s, "Is Source"), "Is Source Letterboxed? True");
  EXPECT_EQ(Line(s, "Is Film"), "Is Film Mode? True");

  DvdSubpictureAttributes sp;
  sp.bytes[0] = 0x01;  // run-length, language given
  sp.bytes[2] = 'd';
  sp.bytes[3] = 'e';
  // Extension 6 reads as the large closed-caption name.
  sp.bytes[5] = 6;
  // The language code goes through English, so de prints German.
  EXPECT_EQ(ReportSubpictureAttributes(&sp, English),
            "---- SubPicture Attributes ----\n\nSubpicture Type = DVD_SPType_Language\n"
            "Subpicture Coding Mode = DVD_SPCoding_RunLength\nLanguage Code = German\n"
            "Language Code Extension = DVD_SP_EXT_CC_Big\n");
  // An unknown code makes the lookup return empty, which prints the failure line; extension 4 has
  // no name; byte 0 set to 0x22 gives type Other and extended coding.
  sp.bytes[2] = 'x';
  sp.bytes[3] = 'q';
  sp.bytes[5] = 4;
  sp.bytes[0] = 0x20 | 0x02;
  EXPECT_EQ(ReportSubpictureAttributes(&sp, English),
            "---- SubPicture Attributes ----\n\nSubpicture Type = DVD_SPType_Other\n"
            "Subpicture Coding Mode = DVD_SPCoding_Extended\nGetLocaleInfo Failed !!!\n"
            "Language Code Extension = UNKNOWN\n");
}

TEST(DvdInfoReport, TextSectionAndDialogText) {
  // Code 1's text never appears, 48 prints as General_name and the unrecognised 80 as UNKNOWN; the
  // Struct_Volume line appears with nothing after its name.
  const std::vector<DvdTextString> strings = {{1, "ignored"}, {48, "My Disc"}, {80, "x"}};
  EXPECT_EQ(ReportDvdText(&strings), "---- DVD TEXT ----\nStruct_Volume \nGeneral_name My Disc\nUNKNOWN x\n");
  // The four sections are joined by blank lines, followed by the error block that quotes the code
  // passed as the second argument.
  const DvdInfoReport r{"T", "A", "V", "S"};
  EXPECT_EQ(DvdInfoDialogText(r, 0),
            "T\n\nA\n\nV\n\nS\n\n\n >>>> DVD Error Code <<<<\n\nError Code Value = 0\n(Check this code in "
            "SUPPORT page of help board for error information in details)\n\n");
  EXPECT_NE(DvdInfoDialogText(r, 10).find("Error Code Value = 10\n"), std::string::npos);
}

}  // namespace
}  // namespace tavik
