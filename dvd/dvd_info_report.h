// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD information report: four sections of text about the disc — its
// text information, the attributes of the current audio stream, of the video
// and of the current sub-picture stream — read from the disc's information
// files (VIDEO_TS.IFO and the title set's VTS_nn_0.IFO) through the disc-file
// access, so folders, images and devices are read alike.
//
// The attribute names are those of the usual DVD navigator enumerations; the
// raw codes of the information files are mapped onto them (audio coding 0 is
// AC-3, 2 and 3 MPEG-1 and MPEG-2 with or without dynamic range control, 4
// LPCM, 6 DTS, 7 SDDS; the video's "disallowed" bits become "permitted").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dvd/disc_files.h"

namespace tavik {

// The four sections, each ending in its own line ends (or the failure text).
struct DvdInfoReport {
  std::string text;
  std::string audio;
  std::string video;
  std::string subpicture;
};

// Attributes as read from an information file (raw bytes kept, so tests and
// other builders can make any combination).
struct DvdAudioAttributes {
  uint8_t bytes[8] = {};
  uint8_t multichannel[24] = {};  // the stream's multichannel extension entry
};
struct DvdVideoAttributes {
  uint8_t bytes[2] = {};
};
struct DvdSubpictureAttributes {
  uint8_t bytes[6] = {};
};
struct DvdTextString {
  uint8_t type = 0;
  std::string text;  // UTF-8
};

// Name of a language from its two-letter code ("en" -> "English"); empty
// when the code names no language the system knows.
using LanguageNamer = std::function<std::string(const std::string& code)>;

// Section builders; `ok` false gives the section's failure text.
std::string ReportDvdText(const std::vector<DvdTextString>* strings);
std::string ReportAudioAttributes(const DvdAudioAttributes* audio);
std::string ReportVideoAttributes(const DvdVideoAttributes* video);
std::string ReportSubpictureAttributes(const DvdSubpictureAttributes* sub, const LanguageNamer& namer);

// The status paragraph that closes the report, for status code `code`.
std::string DvdStatusParagraph(int code);
// The whole text of the information dialog.
std::string DvdInfoDialogText(const DvdInfoReport& report, int statusCode);

// Reads the report of title `title` (as the player numbers them, from 1; 0
// or an unknown title reads title set 1) with audio stream `audioStream` and
// sub-picture stream `subStream` (0-based) as the current ones.
DvdInfoReport BuildDvdInfoReport(DiscFiles& files, unsigned title, unsigned audioStream, unsigned subStream,
                                 const LanguageNamer& namer);

// The report of the disc at g_drivePath into the four global sections.
extern DvdInfoReport g_dvdInfo;
void CollectDvdInfo(unsigned title, unsigned audioStream, unsigned subStream, const LanguageNamer& namer);

}  // namespace tavik
