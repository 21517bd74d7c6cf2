// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/state.h"

#include <cstdio>
#include <ctime>

namespace tavik {

// s{} zeroes every field first, so a field without an assignment below starts at 0 or false. The
// values set here are meant to lie inside the ranges SettingsFields accepts; for example, lfeLevel
// 100 lies within 1..900.
Settings DefaultSettings() {
  Settings s{};
  s.wavSampleRateIndex = 1;
  s.wavChannelsIndex = 1;
  s.wavBitsIndex = 1;
  s.oggCbrIndex = 0;
  s.oggChannelsIndex = 1;
  s.oggSampleRateIndex = 1;
  s.oggVbrQuality = 2;
  s.oggVbrEnabled = true;
  s.oggBbrMaxIndex = 3;
  s.oggBbrMinIndex = 0;
  s.oggBbrNominalIndex = 0;
  s.oggBbrEnabled = false;
  s.mp3NonlinearPsycho = false;
  s.mp3VbrMaxBitrateIndex = 10;
  s.mp3VbrQuality = 2;
  s.mp3VbrEnabled = false;
  s.mp3QualityIndex = 5;
  s.mp3BitrateIndex = 8;
  s.mp3ChannelsIndex = 1;
  s.mp3SampleRateIndex = 1;
  s.cdJitterMode = 1;
  s.cdAccessMode = 0;
  s.lfeEnabled = true;
  s.rearEnabled = true;
  s.centerEnabled = true;
  s.previewSeconds = 6;
  s.lfeLevel = 100;
  s.normalGain = 95;
  s.dvdStreamIndex = 0;
  s.rearLevel = 105;
  s.inverseSquaredGain = 205;
  s.centerLevel = 95;
  s.cdWriteLog = true;
  s.cdTestAndCopy = false;
  s.cdReadOffset = 0;
  s.cdWriteCue = false;
  s.cdSingleFile = false;
  s.existingFiles = kExistingAsk;
  s.flacCompressionLevel = 5;
  s.opusBitrate = 160;
  s.opusRateMode = kOpusVbr;
  s.replayGain = false;
  s.dvdKeepAllChannels = false;
  s.dvdOutputRateIndex = 0;
  s.onlineLookup = true;
  s.coverFile = false;
  s.cdAccurateRip = false;
  s.cdEncoders = 0;
  s.flacVerify = true;
  return s;
}

Settings g_settings = DefaultSettings();

int32_t g_discKind = kDiscNone;
std::string g_drivePath;
uint8_t g_listedDriveIndex = 0;
uint8_t g_chosenDriveIndex = 0;
bool g_discFound = false;
std::array<DriveEntry, kMaxDrives> g_drives;
uint8_t g_driveCount = 0;

std::atomic<uint8_t> g_currentItem{1};
uint8_t g_trackCount = 0;
std::array<uint8_t, kMaxItems> g_itemFormat{};
std::array<ItemTags, kMaxItems> g_itemTags;
std::array<TrackSpan, kMaxItems + 1> g_trackSpans{};

std::atomic<uint8_t> g_clipCount{0};
std::array<ClipMark, kMaxItems> g_clips{};

std::string g_appFolder;
std::string g_outputFolder;

bool g_safeMode = false;
bool g_useRing501 = false;

bool g_videoDocked = true;
bool g_guideVisible = true;
bool g_guideOnSettings = false;
bool g_infoOpen = false;
uint8_t g_dvdErrorCode = 0;

std::atomic<uint8_t> g_jobRunning{0};
std::atomic<uint8_t> g_encoderDone{0};
std::atomic<uint8_t> g_decoderDone{0};
std::atomic<uint8_t> g_sourceDone{0};
std::atomic<uint32_t> g_decodedSeconds{0};
std::atomic<int32_t> g_skipSeconds{0};
std::atomic<uint8_t> g_pcmTarget{0};

std::string DefaultComment() {
  return std::string("Made by Aurilex from Quillmar Corporation\n\n") + kMakerWebAddress;
}

void ResetItemTags() {
  // The year is taken once, before the loop, so all 32 items get the same value. tm_year counts
  // from 1900, hence the addition. localtime_r is the POSIX variant that fills the caller's tm.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string year = std::to_string(local.tm_year + 1900);
  for (int i = 0; i < kMaxItems; ++i) {
    ItemTags& t = g_itemTags[static_cast<size_t>(i)];
    t.trackNumber = 1;
    t.genreIndex = 1;
    t.year = year;
    char title[32];
    // The 32-byte buffer easily holds the longest title this loop makes, "(My Music No.32)". The
    // numbers are 1-based.
    std::snprintf(title, sizeof title, "(My Music No.%d)", i + 1);
    t.title = title;
    t.artist = "(My Name)";
    t.album = "(My Album)";
    t.comment = DefaultComment();
    // These are cleared so the album artist reads as the artist and no picture is embedded.
    t.albumArtist.clear();
    t.coverPath.clear();
  }
}

void ResetSharedState() {
  // Every value declared in the header is reset here except the two folder strings: g_appFolder
  // and g_outputFolder keep what they hold.
  g_settings = DefaultSettings();
  g_discKind = kDiscNone;
  g_drivePath.clear();
  g_listedDriveIndex = 0;
  g_chosenDriveIndex = 0;
  g_discFound = false;
  // Each drive entry is rebuilt from an empty initializer, and the count goes back to 0.
  g_drives = {};
  g_driveCount = 0;
  g_currentItem = 1;
  g_trackCount = 0;
  g_itemFormat.fill(0);
  // Tags go back to empty strings with track and genre 0, not to the ResetItemTags values, which
  // are set separately.
  g_itemTags.fill(ItemTags{});
  g_trackSpans.fill(TrackSpan{});
  g_clipCount = 0;
  // Each clip becomes title 0, chapter 1 with all times 0, and whole keeps its member default 0,
  // which is kClipMarked.
  for (ClipMark& c : g_clips) c = ClipMark{0, 1, 0, 0, 0};
  g_safeMode = false;
  g_useRing501 = false;
  g_videoDocked = true;
  g_guideVisible = true;
  g_guideOnSettings = false;
  g_infoOpen = false;
  g_dvdErrorCode = 0;
  // With g_jobRunning at 0, the two global rings bound to this flag end any wait. The rings' own
  // positions and storage are left as they are.
  g_jobRunning = 0;
  g_encoderDone = 0;
  g_decoderDone = 0;
  g_sourceDone = 0;
  g_decodedSeconds = 0;
  g_skipSeconds = 0;
  g_pcmTarget = 0;
}

}  // namespace tavik
