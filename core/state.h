// SPDX-License-Identifier: GPL-3.0-or-later
// Shared state of the program: settings, disc and drive state, the item
// table (CD tracks or DVD clips), the clip marks and the flags that the job
// threads share. Everything starts from built-in defaults; the front ends
// then apply the user's saved settings (see core/settings_fields.h).
//
// Values that worker threads write while a window may read them (job flags,
// the current item, the clip count) are std::atomic. Settings, tags and the
// tables are changed only by the user interface while no job runs and are
// read by the job threads, so they are plain data.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/drive_entry.h"
#include "core/encoder_tables.h"

namespace tavik {

inline constexpr int kMaxItems = 32;
inline constexpr int kMaxDrives = 5;

// Web address of the program's home page; it ends every default comment tag.
inline constexpr const char* kMakerWebAddress = "https://tavik.example.org/";

struct Settings {
  uint8_t wavSampleRateIndex;    // 0 = 32000, 1 = 44100, 2 = 48000 Hz
  uint8_t wavChannelsIndex;      // 0 = mono, 1 = stereo
  uint8_t wavBitsIndex;          // 0 = 8 bits, 1 = 16 bits
  uint8_t oggCbrIndex;           // 0..4 = 128, 160, 192, 256, 350 kbps
  uint8_t oggChannelsIndex;      // 0 = mono, 1 = stereo, 2 = 5.1
  uint8_t oggSampleRateIndex;    // as wavSampleRateIndex
  int32_t oggVbrQuality;         // 0..20
  bool oggVbrEnabled;
  uint8_t oggBbrMaxIndex;        // as oggCbrIndex
  uint8_t oggBbrMinIndex;
  uint8_t oggBbrNominalIndex;
  bool oggBbrEnabled;
  bool mp3NonlinearPsycho;
  uint8_t mp3VbrMaxBitrateIndex; // 0..13, see kMp3Bitrates
  int32_t mp3VbrQuality;         // 0 (high) .. 9 (low)
  bool mp3VbrEnabled;
  uint8_t mp3QualityIndex;       // 0..22, position in the MP3 preset list
  uint8_t mp3BitrateIndex;       // 0..13, see kMp3Bitrates
  uint8_t mp3ChannelsIndex;      // 0 = mono, 1 = stereo, 2 = joint stereo
  uint8_t mp3SampleRateIndex;    // as wavSampleRateIndex
  uint8_t cdJitterMode;          // 0 = "Always", 1 = "Never", 2 = "On Error"
  uint8_t cdAccessMode;          // 0 = "Auto", 1 = "ASPI", 2 = "Normal" (shown only)
  bool lfeEnabled;
  bool rearEnabled;
  bool centerEnabled;
  uint8_t previewSeconds;        // 1..120
  uint16_t lfeLevel;             // 1..900; 1000 = channel off
  uint16_t normalGain;           // 1..100
  uint8_t dvdStreamIndex;        // 0 = "Auto"; k = 1..16 -> sub-stream 0x7F + k; 17..24 -> LPCM 0xA0..0xA7
  uint16_t rearLevel;            // 1..900; 1000 = off
  uint16_t inverseSquaredGain;   // 1..500
  uint16_t centerLevel;          // 1..900; 1000 = off
  bool cdWriteLog;               // a rip log beside the files of a CD job
  bool cdTestAndCopy;            // every CD track read twice; the passes' CRCs must agree
  int16_t cdReadOffset;          // -3000..3000 samples: the drive's read offset correction
  bool cdWriteCue;               // a CUE sheet of the rip beside the files of a CD job
  bool cdSingleFile;             // a CD job rips the whole disc into one WAV file
  uint8_t existingFiles;         // a file already holds an item's name: 0 = keep it and give
                                 // the new file a free name, 1 = replace it, 2 = ask once per job
  uint8_t flacCompressionLevel;  // 0 (fastest) .. 8 (smallest); every level is lossless
  uint16_t opusBitrate;          // 6..510 kbit/s
  uint8_t opusRateMode;          // 0 = variable (VBR), 1 = constrained variable (CVBR), 2 = constant (CBR)
  bool replayGain;               // loudness measured, track and album gain tags written after the job
  bool dvdKeepAllChannels;       // DVD clips to WAV: every channel of the stream, no downmix, no gains
  uint8_t dvdOutputRateIndex;    // DVD clips: 0 = 48000 Hz, 1 = 44100 Hz (for audio CDs)
  bool onlineLookup;             // look a chosen CD up in the online disc database
  bool coverFile;                // the cover picture also as cover.jpg / cover.png beside the files
  bool cdAccurateRip;            // after a CD job, its tracks checked in the AccurateRip database
  uint8_t cdEncoders;            // CD tracks encoded at once: 0 = one per core (at most 4), 1 = one after another, up to 8
  bool flacVerify;               // every FLAC frame decoded again while encoding and compared with its input
};

// The rate DVD clips are written at.
inline uint32_t DvdOutputRate(const Settings& s) { return s.dvdOutputRateIndex == 1 ? 44100 : 48000; }

inline constexpr uint8_t kExistingKeepBoth = 0;
inline constexpr uint8_t kExistingReplace = 1;
inline constexpr uint8_t kExistingAsk = 2;

inline constexpr uint8_t kOpusVbr = 0;
inline constexpr uint8_t kOpusCvbr = 1;
inline constexpr uint8_t kOpusCbr = 2;
inline constexpr uint16_t kOpusMinBitrate = 6;
inline constexpr uint16_t kOpusMaxBitrate = 510;

inline constexpr uint16_t kChannelOffLevel = 1000;

// The defaults every run starts with.
Settings DefaultSettings();

enum DiscKind : int32_t {
  kDiscNone = 0,
  kDiscDvd = 9,
  kDiscAudioCd = 26,
  kDiscOther = 31,  // detection result only: a disc with something else, handled as a CD
};

// Target format of an item. These exact numbers are stored and compared.
enum FormatCode : uint8_t {
  kFormatNone = 0,
  kFormatMp3 = 17,
  kFormatOgg = 34,
  kFormatWav = 51,
  kFormatFlac = 68,
  kFormatOpus = 85,
  kFormatAc3 = 102,  // DVD clips: the stream's own AC-3 frames, copied
  kFormatDts = 119,  // DVD clips: the stream's own DTS frames, copied
};

struct ItemTags {
  uint16_t trackNumber = 0;
  uint16_t genreIndex = 0;  // 0 = no genre; k = genre number k - 1
  std::string year;
  std::string title;
  std::string artist;
  std::string album;
  std::string comment;
  std::string albumArtist;  // empty = the same as artist
  std::string coverPath;    // a picture (JPEG or PNG) embedded in the file; empty = none
};

struct TrackSpan {
  uint32_t startLba = 0;
  uint32_t lengthSectors = 0;
};

// A clip of a DVD title. Times are milliseconds of title time: the chapter's
// start as the disc's tables give it, and the user's two marks. The clip is
// the audio from the begin mark to the end mark, counted from the chapter's
// first sample.
struct ClipMark {
  uint16_t title = 0;
  uint16_t chapter = 0;
  uint32_t playStartMs = 0;
  uint32_t beginMs = 0;
  uint32_t endMs = 0;
  // A whole chapter or a whole title (ClipWhole): cut from the title's first
  // sample, so that the chapters of a title join without a gap or overlap.
  uint8_t whole = 0;
};

// What a clip covers: the user's marks, or a whole chapter or title.
enum ClipWhole : uint8_t { kClipMarked = 0, kClipWholeChapter = 1, kClipWholeTitle = 2 };

// ---- settings ----
extern Settings g_settings;

// ---- disc and drive state ----
extern int32_t g_discKind;             // DiscKind
extern std::string g_drivePath;        // identity of the chosen drive (device, mount point or image path)
extern uint8_t g_listedDriveIndex;
extern uint8_t g_chosenDriveIndex;
extern bool g_discFound;
extern std::array<DriveEntry, kMaxDrives> g_drives;
extern uint8_t g_driveCount;

// ---- item table ----
extern std::atomic<uint8_t> g_currentItem;                    // 1-based
extern uint8_t g_trackCount;
extern std::array<uint8_t, kMaxItems> g_itemFormat;           // FormatCode, index = item - 1
extern std::array<ItemTags, kMaxItems> g_itemTags;            // index = item - 1
extern std::array<TrackSpan, kMaxItems + 1> g_trackSpans;     // index = track number (1..32)

// ---- clip table ----
extern std::atomic<uint8_t> g_clipCount;
extern std::array<ClipMark, kMaxItems> g_clips;

// ---- folders ----
extern std::string g_appFolder;     // current folder at start, no trailing slash
extern std::string g_outputFolder;  // g_appFolder + "/output/", trailing slash

// ---- start mode ----
extern bool g_safeMode;
extern bool g_useRing501;

// ---- flags shared between windows ----
extern bool g_videoDocked;
extern bool g_guideVisible;
extern bool g_guideOnSettings;
extern bool g_infoOpen;
extern uint8_t g_dvdErrorCode;

// ---- job flags (shared between the job's threads) ----
enum PcmTarget : uint8_t { kPcmToMp3 = 0, kPcmToWav = 1, kPcmToOgg = 2 };

extern std::atomic<uint8_t> g_jobRunning;
extern std::atomic<uint8_t> g_encoderDone;
extern std::atomic<uint8_t> g_decoderDone;
extern std::atomic<uint8_t> g_sourceDone;
extern std::atomic<uint32_t> g_decodedSeconds;
extern std::atomic<int32_t> g_skipSeconds;
extern std::atomic<uint8_t> g_pcmTarget;  // PcmTarget

// Puts every value above back to its start-up default (the application
// object does this once at start; tests do it before each case). Clip marks
// get chapter 1, as at start-up. Rings and windows are not touched.
void ResetSharedState();

// Sets all 32 ItemTags to the defaults used when a drive is confirmed:
// track 1, genre 1 ("Blues"), the current local year, "(My Music No.%d)",
// "(My Name)", "(My Album)" and the maker's comment.
void ResetItemTags();

// The default comment text: maker line, two line feeds, the web address.
std::string DefaultComment();

}  // namespace tavik
