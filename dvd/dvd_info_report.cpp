// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/dvd_info_report.h"

#include "dvd/text_data.h"
#include "dvd/title_set_ifo.h"

#include <algorithm>
#include <cstdio>

#include "core/state.h"
#include "dvd/ifo_bytes.h"

namespace tavik {

// Holds the last report made by CollectDvdInfo, which replaces it whole on each call.
DvdInfoReport g_dvdInfo;

namespace {

const char* kUnknown = "UNKNOWN";

// Bounds-checked lookup: any value at or past count gives "UNKNOWN". For example, Pick(kAppModes,
// 5) returns "UNKNOWN".
const char* Pick(const char* const* table, size_t count, unsigned value) {
  return value < count ? table[value] : kUnknown;
}
// Takes the count from the array type, so a caller cannot pass the wrong count.
template <size_t N>
const char* Pick(const char* const (&table)[N], unsigned value) {
  return Pick(table, N, value);
}

const char* YesNo(bool v) { return v ? "True" : "False"; }

// Codes outside the listed set, such as 6 to 15 or 33 to 47, give "UNKNOWN".
const char* TextTypeName(unsigned type) {
  switch (type) {
    case 1: return "Struct_Volume";
    case 2: return "Struct_Title";
    case 3: return "Struct_ParentalID";
    case 4: return "Struct_Chapter";
    case 5: return "Struct_Cell";
    case 16: return "Stream_Audio";
    case 17: return "Stream_Sub-picture";
    case 18: return "Stream_Angle";
    case 32: return "Audio Channel";
    case 48: return "General_name";
    case 49: return "General_comments";
    case 56: return "Title_Series";
    case 57: return "Title_Movie";
    case 58: return "Title_Video";
    case 59: return "Title_Album";
    case 60: return "Title_Song";
    case 63: return "Title_Other";
    case 64: return "Title_Sub_Series";
    case 65: return "Title_Sub_Movie";
    case 66: return "Title_Sub_Video";
    case 67: return "Title_Sub_Album";
    case 68: return "Title_Sub_Song";
    case 71: return "Title_Sub_Other";
    case 72: return "Title_Orig_Series";
    case 73: return "Title_Orig_Movie";
    case 74: return "Title_Orig_Video";
    case 75: return "Title_Orig_Album";
    case 76: return "Title_Orig_Song";
    case 79: return "Title_Orig_Other";
    default: return kUnknown;
  }
}

// Indexed by b[0] & 3, so its four entries cover every value.
constexpr const char* kAppModes[] = {"DVD_AudioMode_None", "DVD_AudioMode_Karaoke", "DVD_AudioMode_Surround",
                                     "DVD_AudioMode_Other"};
// Indexed by the result of AudioFormatOf, which is always 0..8, so each result has an entry.
constexpr const char* kAudioFormats[] = {"DVD_AudioFormat_AC3",      "DVD_AudioFormat_MPEG1",
                                         "DVD_AudioFormat_MPEG1_DRC", "DVD_AudioFormat_MPEG2",
                                         "DVD_AudioFormat_MPEG2_DRC", "DVD_AudioFormat_LPCM",
                                         "DVD_AudioFormat_DTS",       "DVD_AudioFormat_SDDS",
                                         "DVD_AudioFormat_Other"};
// Indexed by the raw byte b[5]. Values 5 and above give "UNKNOWN".
constexpr const char* kAudioExtensions[] = {"DVD_AUD_EXT_NotSpecified", "DVD_AUD_EXT_Captions",
                                            "DVD_AUD_EXT_VisuallyImpaired", "DVD_AUD_EXT_DirectorComments1",
                                            "DVD_AUD_EXT_DirectorComments2"};
// Indexed by a three-bit field, so its eight entries cover every value.
constexpr const char* kKaraokeAssignments[] = {"DVD_Assignment_reserved0", "DVD_Assignment_reserved1",
                                               "DVD_Assignment_LR",        "DVD_Assignment_LRM",
                                               "DVD_Assignment_LR1",       "DVD_Assignment_LRM1",
                                               "DVD_Assignment_LR12",      "DVD_Assignment_LRM12"};
// ReportSubpictureAttributes folds every type and coding code into 0..2 before indexing these
// tables.
constexpr const char* kSpTypes[] = {"DVD_SPType_NotSpecified", "DVD_SPType_Language", "DVD_SPType_Other"};
constexpr const char* kSpCodings[] = {"DVD_SPCoding_RunLength", "DVD_SPCoding_Extended", "DVD_SPCoding_Other"};
constexpr const char* kCompressions[] = {"DVD_VideoCompression_Other", "DVD_VideoCompression_MPEG1",
                                         "DVD_VideoCompression_MPEG2"};

// Codes not listed, such as 4, 8 and 10 to 12, give "UNKNOWN".
const char* SpExtensionName(unsigned v) {
  switch (v) {
    case 0: return "DVD_SP_EXT_NotSpecified";
    case 1: return "DVD_SP_EXT_Caption_Normal";
    case 2: return "DVD_SP_EXT_Caption_Big";
    case 3: return "DVD_SP_EXT_Caption_Children";
    case 5: return "DVD_SP_EXT_CC_Normal";
    case 6: return "DVD_SP_EXT_CC_Big";
    case 7: return "DVD_SP_EXT_CC_Children";
    case 9: return "DVD_SP_EXT_Forced";
    case 13: return "DVD_SP_EXT_DirectorComments_Normal";
    case 14: return "DVD_SP_EXT_DirectorComments_Big";
    case 15: return "DVD_SP_EXT_DirectorComments_Children";
    default: return kUnknown;
  }
}

// The navigator's audio format for the file's coding mode; MPEG streams with
// dynamic range control (quantization/DRC field 1) get the _DRC variants.
unsigned AudioFormatOf(const uint8_t* b) {
  // The coding mode is the top three bits of the first byte, and the DRC flag is the top two bits
  // of the second byte equal to 1. For example, b0 = 0x40 and b1 = 0x40 give coding 2 with DRC,
  // which is index 2. Codes 1 and 5 give 8.
  const unsigned coding = b[0] >> 5;
  const bool drc = (b[1] >> 6) == 1;
  switch (coding) {
    case 0: return 0;             // AC-3
    case 2: return drc ? 2 : 1;   // MPEG-1
    case 3: return drc ? 4 : 3;   // MPEG-2 extended
    case 4: return 5;             // LPCM
    case 6: return 6;             // DTS
    case 7: return 7;             // SDDS
    default: return 8;
  }
}

// Karaoke channel contents from the multichannel extension (one byte per
// channel 0..4): the navigator's content flags.
enum : uint16_t {
  // Each flag's bit position matches the order of kNames in ReportAudioAttributes, from bit 0
  // (GuideVocal1) to bit 7 (SoundEffectB).
  kGuideVocal1 = 1, kGuideVocal2 = 2, kGuideMelody1 = 4, kGuideMelody2 = 8,
  kGuideMelodyA = 16, kGuideMelodyB = 32, kSoundEffectA = 64, kSoundEffectB = 128,
};
// Reads mc[channel] for channels 0 to 4, so mc needs at least five bytes. Channels 0 and 1 look
// only at bit 0. Channels 5 and above give no flags. For example, mc[4] = 0x12 sets bits 16 and 2,
// which give GuideVocal1 and SoundEffectA.
uint16_t ChannelContents(const uint8_t* mc, unsigned channel) {
  uint16_t c = 0;
  switch (channel) {
    case 0:
      if (mc[0] & 1) c |= kGuideMelody1;
      break;
    case 1:
      if (mc[1] & 1) c |= kGuideMelody2;
      break;
    case 2:
    case 3: {
      const uint8_t v = mc[channel];
      if (v & 8) c |= kGuideVocal1;
      if (v & 4) c |= kGuideVocal2;
      if (v & 2) c |= kGuideMelody1;
      if (v & 1) c |= kGuideMelody2;
      break;
    }
    case 4: {
      const uint8_t v = mc[4];
      if (v & 16) c |= kGuideVocal1;
      if (v & 8) c |= kGuideVocal2;
      if (v & 4) c |= kGuideMelodyA;
      if (v & 2) c |= kSoundEffectA;
      if (v & 1) c |= kSoundEffectB;
      break;
    }
    default: break;
  }
  return c;
}

// Unsigned arguments widen to long long, so every field prints as a plain decimal.
std::string Num(long long v) { return std::to_string(v); }

}  // namespace

std::string ReportDvdText(const std::vector<DvdTextString>* strings) {
  std::string s = "---- DVD TEXT ----\n";
  // A null list and an empty list both give the header plus a placeholder line.
  if (strings == nullptr || strings->empty()) {
    s += "\n( There is no text on this disc )\n";
    return s;
  }
  for (const DvdTextString& t : *strings) {
    s += TextTypeName(t.type);
    s += " ";
    // Types up to 32 mark structures and carry no text of their own.
    if (t.type > 32) s += t.text;
    s += "\n";
  }
  return s;
}

std::string ReportAudioAttributes(const DvdAudioAttributes* audio) {
  // A missing attribute record gives only the failure line, without the section header.
  if (audio == nullptr) return "\nGetAudioAttributes Failed";
  const uint8_t* b = audio->bytes;
  const unsigned appMode = b[0] & 3;
  const bool multichannel = (b[0] & 0x10) != 0;
  // The low three bits give 1 to 8 channels.
  const unsigned channels = (b[1] & 7) + 1;
  // Only field value 1 reads as 96000. Every other value, reserved ones included, reads as 48000.
  const unsigned rate = ((b[1] >> 4) & 3) == 1 ? 96000 : 48000;
  const unsigned coding = b[0] >> 5;
  // LPCM only: 16, 20 or 24 bits; code 3 is reserved (no sample size).
  const unsigned quantization = coding == 4 && (b[1] >> 6) != 3 ? 16 + 4 * (b[1] >> 6) : 0;
  // Example: a second byte with top bits 2 gives 16 + 8 = 24-bit LPCM.
  const bool reservedQuantization = coding == 4 && (b[1] >> 6) == 3;
  // The code is read only when bits 2 and 3 of the first byte are 01. It is two big-endian bytes:
  // 0x65 0x6E give 25966. Otherwise it is 0.
  const unsigned langCode = (b[0] & 0x0C) == 0x04 ? (unsigned{b[2]} << 8 | b[3]) : 0;
  std::string s = "---- Audio Attributes ----\n\n";
  s += std::string("Audio Application Mode =") + Pick(kAppModes, appMode) + "\n";
  s += std::string("Audio Format = ") + Pick(kAudioFormats, AudioFormatOf(b)) + "\n";
  s += std::string("Multichannel Extension = ") + YesNo(multichannel) + "\n";
  s += "Number of Audio Channels = " + Num(channels) + "\n";
  s += "Sampling Frequency = " + Num(rate) + "\n";
  s += "Sampling Quantization = " + Num(quantization) + (reservedQuantization ? " (reserved)" : "") + "\n";
  s += "Language Code LCID = " + Num(langCode) + "\n";
  s += std::string("Language Code Extension = ") + Pick(kAudioExtensions, b[5]) + "\n";
  // Application mode 1 is the karaoke entry of kAppModes.
  if (appMode == 1) {
    const uint8_t k = b[7];
    s += "\nKaraoke Attributes :\n\n";
    // The version is bits 2 and 3 of byte 7. Bit 1 is the master-of-ceremonies flag and bit 0 is
    // the duet flag.
    s += "Version = " + Num((k >> 2) & 3) + "\n";
    s += std::string("MasterOfCeremoniesInGuideVocal1 = ") + YesNo((k & 2) != 0) + "\n";
    s += std::string("Duet = ") + YesNo((k & 1) != 0) + "\n";
    s += std::string("ChannelAssignment = ") + Pick(kKaraokeAssignments, (k >> 4) & 7) + "\n";
    // Channel contents come from the multichannel extension; without it
    // they are not available.
    if (multichannel) {
      s += "\nChannel contents:\n\n";
      // ChannelContents fills only channels 0 to 4, so channels 5 to 7 print an empty list.
      for (unsigned i = 0; i < channels && i < 8; ++i) {
        s += "Channel " + Num(i) + ":";
        const uint16_t c = ChannelContents(audio->multichannel, i);
        static const char* const kNames[] = {" GuideVocal1",  " GuideVocal2",  " GuideMelody1", " GuideMelody2",
                                             " GuideMelodyA", " GuideMelodyB", " SoundEffectA", " SoundEffectB"};
        for (int bit = 0; bit < 8; ++bit)
          if (c & (1u << bit)) s += kNames[bit];
        s += "\n";
      }
    }
  }
  return s;
}

std::string ReportVideoAttributes(const DvdVideoAttributes* video) {
  if (video == nullptr) return "\nGetCurrentVideoAttributes Failed";
  const uint8_t b0 = video->bytes[0], b1 = video->bytes[1];
  // MPEG version 0 maps to table entry 1, version 1 to entry 2, and 2 or 3 to entry 0 (Other).
  const unsigned mpeg = b0 >> 6;          // 0 MPEG-1, 1 MPEG-2
  // Only standard field 1 counts as PAL, with 576 lines at 50. Every other value is reported as
  // 480 lines at 60.
  const bool pal = ((b0 >> 4) & 3) == 1;
  const unsigned aspect = (b0 >> 2) & 3;  // 0 4:3, 3 16:9
  const bool panScanDisallowed = (b0 & 2) != 0;
  const bool letterboxDisallowed = (b0 & 1) != 0;
  const unsigned height = pal ? 576 : 480;
  // The size index is two bits, so it always falls within the four widths. Size 3 also halves the
  // height: 352 x 288 for PAL.
  static const unsigned kWidths[] = {720, 704, 352, 352};
  const unsigned size = (b1 >> 2) & 3;
  std::string s = "---- Video Attributes ----\n\n";
  s += std::string("Pan-Scan permitted: ") + YesNo(!panScanDisallowed) + "\n";
  s += std::string("Letterbox permitted: ") + YesNo(!letterboxDisallowed) + "\n";
  // Only aspect code 3 reads as 16:9. Codes 0 to 2 all print 4:3.
  s += aspect == 3 ? "Aspect: 16 x 9\n" : "Aspect: 4 x 3\n";
  s += "Frame Rate: " + Num(pal ? 50 : 60) + "\n";
  s += "Frame Height: " + Num(height) + "\n";
  s += std::string("Compression Mode: ") + Pick(kCompressions, mpeg == 0 ? 1 : mpeg == 1 ? 2 : 0) + "\n";
  s += std::string("Line21 Field 1: ") + YesNo((b1 & 0x80) != 0) + "\n";
  s += std::string("Line21 Field 2: ") + YesNo((b1 & 0x40) != 0) + "\n";
  s += "Source Resolution: " + Num(kWidths[size]) + " x " + Num(size == 3 ? height / 2 : height) + "\n";
  s += std::string("Is Source Letterboxed? ") + YesNo((b1 & 2) != 0) + "\n";
  s += std::string("Is Film Mode? ") + YesNo((b1 & 1) != 0) + "\n";
  return s;
}

std::string ReportSubpictureAttributes(const DvdSubpictureAttributes* sub, const LanguageNamer& namer) {
  if (sub == nullptr) return "\nno sub-picture streams";
  const uint8_t* b = sub->bytes;
  const unsigned langType = b[0] & 3;
  const unsigned coding = b[0] >> 5;
  std::string s = "---- SubPicture Attributes ----\n\n";
  // Type codes 2 and 3 both fold to "Other", as do coding codes 2 and up.
  s += std::string("Subpicture Type = ") + Pick(kSpTypes, langType == 0 ? 0 : langType == 1 ? 1 : 2) + "\n";
  s += std::string("Subpicture Coding Mode = ") + Pick(kSpCodings, coding == 0 ? 0 : coding == 1 ? 1 : 2) + "\n";
  std::string name;
  // The namer is called only for two lowercase letters. Any other code, a missing namer or an
  // empty name gives the failure line.
  if (langType == 1 && b[2] >= 'a' && b[2] <= 'z' && b[3] >= 'a' && b[3] <= 'z' && namer)
    name = namer(std::string{static_cast<char>(b[2]), static_cast<char>(b[3])});
  if (!name.empty()) s += "Language Code = " + name + "\n";
  else s += "GetLocaleInfo Failed !!!\n";
  s += std::string("Language Code Extension = ") + SpExtensionName(b[5]) + "\n";
  return s;
}

// The fixed text plus any int fits in the 256-byte buffer.
std::string DvdStatusParagraph(int code) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "\n >>>> DVD Error Code <<<<\n\nError Code Value = %d\n(Check this code in SUPPORT page of help "
                "board for error information in details)\n\n",
                code);
  return buf;
}

std::string DvdInfoDialogText(const DvdInfoReport& r, int statusCode) {
  // The sections are joined in a fixed order, text, audio, video and sub-picture, with blank lines
  // between them and the status paragraph last.
  return r.text + "\n\n" + r.audio + "\n\n" + r.video + "\n\n" + r.subpicture + "\n\n" + DvdStatusParagraph(statusCode);
}

namespace {

// Information-file fields used here.
constexpr uint64_t kVmgTitleTableSector = 0xC4;
// Byte offsets in the title set's information header. Audio records are 8 bytes each from
// kVtsAudioAttr, sub-picture records 6 bytes from kVtsSubAttr, and multichannel records 24 bytes
// from kVtsMultichannel.
constexpr uint64_t kVtsVideoAttr = 0x200;
constexpr uint64_t kVtsAudioCount = 0x202;
constexpr uint64_t kVtsAudioAttr = 0x204;
constexpr uint64_t kVtsSubCount = 0x254;
constexpr uint64_t kVtsSubAttr = 0x256;
constexpr uint64_t kVtsMultichannel = 0x318;

// The title set of title `title` (from 1) from the video manager's title table.
unsigned TitleSetOf(DiscFiles& files, unsigned title) {
  // Every failure, and title 0, falls back to title set 1. The report then shows that set rather
  // than nothing.
  if (title == 0) return 1;
  std::unique_ptr<DiscFile> vmg = files.Open("VIDEO_TS.IFO");
  if (!vmg) return 1;
  IfoTable head;
  uint32_t sector = 0;
  // The first sector of the manager file gives the sector of the title table.
  if (!ReadIfoBlock(*vmg, 0, kDvdSectorSize, &head) || !head.Be32(kVmgTitleTableSector, &sector)) return 1;
  IfoTable table;
  uint16_t count = 0;
  if (!ReadIfoTable(*vmg, sector, &table) || !table.Be16(0, &count) || title > count) return 1;
  // The table has an 8-byte head followed by 12-byte entries. For title 3, the entry starts at 8 +
  // 24 = 32.
  const uint64_t entry = 8 + 12 * uint64_t{title - 1};
  if (!table.Has(entry, 12)) return 1;
  const unsigned vts = table.bytes[entry + 6];
  // Byte 6 of the entry is the title set number. A value outside 1..kMaxTitleSets falls back to 1.
  return vts >= 1 && vts <= kMaxTitleSets ? vts : 1;
}

}  // namespace

DvdInfoReport BuildDvdInfoReport(DiscFiles& files, unsigned title, unsigned audioStream, unsigned subStream,
                                 const LanguageNamer& namer) {
  DvdInfoReport r;
  // Text information: the strings of the text table's first language; a
  // disc without a table, or whose first language has no strings, has none.
  const DvdTextData text = ReadDvdTextData(files);
  // Only the first language of the text table is reported.
  const bool hasText = !text.languages.empty() && !text.languages[0].strings.empty();
  r.text = ReportDvdText(hasText ? &text.languages[0].strings : nullptr);

  const unsigned vts = TitleSetOf(files, title);
  IfoTable head;
  auto ifo = OpenTitleSetIfo(files, vts);
  if (ifo) head = std::move(ifo->header);
  // Each section below needs this flag. A missing file or an invalid header gives every attribute
  // section its failure text.
  const bool ok = ifo && head.valid > 0;

  uint16_t audioCount = 0, subCount = 0;
  // The stream index must be below both the header's count and the eight attribute slots, and the
  // header must hold all 8 bytes of the record.
  if (ok && head.Be16(kVtsAudioCount, &audioCount) && audioStream < audioCount && audioStream < 8 &&
      head.Has(kVtsAudioAttr + 8 * audioStream, 8)) {
    DvdAudioAttributes a;
    std::copy_n(&head.bytes[kVtsAudioAttr + 8 * audioStream], 8, a.bytes);
    // The multichannel bytes are copied only when the header holds the stream's full 24-byte
    // record.
    if (head.Has(kVtsMultichannel + 24 * audioStream, 24))
      std::copy_n(&head.bytes[kVtsMultichannel + 24 * audioStream], 24, a.multichannel);
    r.audio = ReportAudioAttributes(&a);
  } else {
    r.audio = ReportAudioAttributes(nullptr);
  }
  if (ok && head.Has(kVtsVideoAttr, 2)) {
    DvdVideoAttributes v;
    std::copy_n(&head.bytes[kVtsVideoAttr], 2, v.bytes);
    r.video = ReportVideoAttributes(&v);
  } else {
    r.video = ReportVideoAttributes(nullptr);
  }
  // Limited to the 32 sub-picture attribute slots, each of 6 bytes.
  if (ok && head.Be16(kVtsSubCount, &subCount) && subStream < subCount && subStream < 32 &&
      head.Has(kVtsSubAttr + 6 * subStream, 6)) {
    DvdSubpictureAttributes sp;
    std::copy_n(&head.bytes[kVtsSubAttr + 6 * subStream], 6, sp.bytes);
    r.subpicture = ReportSubpictureAttributes(&sp, namer);
  } else {
    r.subpicture = ReportSubpictureAttributes(nullptr, namer);
  }
  return r;
}

void CollectDvdInfo(unsigned title, unsigned audioStream, unsigned subStream, const LanguageNamer& namer) {
  std::unique_ptr<DiscFiles> files = OpenDiscFiles(g_drivePath);
  // When the disc cannot be opened, every section gets its placeholder or failure text, so the
  // report is never left partly filled.
  if (!files) {
    g_dvdInfo = DvdInfoReport{ReportDvdText(nullptr), ReportAudioAttributes(nullptr),
                              ReportVideoAttributes(nullptr), ReportSubpictureAttributes(nullptr, namer)};
    return;
  }
  g_dvdInfo = BuildDvdInfoReport(*files, title, audioStream, subStream, namer);
}

}  // namespace tavik
