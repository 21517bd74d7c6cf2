// SPDX-License-Identifier: GPL-3.0-or-later
// The drive table and disc detection.
//
// ScanDrives lists the drives of the CD access layer (the machine's optical
// drives, then the disc images and DVD folders of g_discSources), at most
// kMaxDrives of them, labels each with what DetectDisc finds, and on the
// very first scan that meets a disc picks that drive (for an audio CD, the
// caller reads its table of contents: the scan sends nothing to a window).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/messages.h"

namespace tavik {

// Places scanned for discs besides the optical drives: disc image files,
// DVD-Video folders, or folders holding them (one level deep). Front ends
// fill it: the sample disc's folder, images the user opened, the ripper's
// command line. Changed only while no scan runs.
extern std::vector<std::string> g_discSources;

// Rebuilds g_drives / g_driveCount (see above). User-interface thread.
// Returns the index of the audio CD this scan picked, whose table of
// contents is still to be read (ReadCdToc), or kNoDriveIndex.
WParam ScanDrives();

// What the drive holds:
//   0  (kDiscNone)    nothing readable: no medium, a missing image, an image
//                     whose data cannot be opened;
//   9  (kDiscDvd)     a DVD-Video: a folder (or the mount point of the
//                     mounted disc) with a VIDEO_TS folder, or an image or
//                     disc whose file system holds one;
//   26 (kDiscAudioCd) a CD with at least one audio track;
//   31 (kDiscOther)   anything else (a data disc, a folder without VIDEO_TS).
// Image files and devices are probed in a child process when a probe
// program is set (see SetDiscProbeProgram); folders always here.
int32_t DetectDisc(const std::string& drive);

// The probe itself, always in this process: what the probe program runs.
int32_t DetectDiscHere(const std::string& drive);

// The program DetectDisc runs as `program <path>` to probe an image file or
// a device in a short-lived child process: it exits with the kind
// DetectDiscHere finds and prints its log lines, which are logged here. A
// probe that crashes or runs past the time limit leaves the
// entry empty (kDiscNone) with a log line, so a library's crash on a
// hostile image costs that entry, not the program. Empty (the default):
// probes run in this process. Set by the front ends at start-up.
inline constexpr int kDiscProbeSeconds = 30;
void SetDiscProbeProgram(const std::string& program, int timeLimitSeconds = kDiscProbeSeconds);
// What the front ends call at start-up: the probe program installed with
// them ("tavik-probe", see FindCompanionProgram), or the one named by the
// environment variable TAVIK_DISC_PROBE (tests use it to stand in a probe
// that crashes). Without either, probes run in this process.
void UseDiscProbe();

// The name shown between the brackets of a label: "sr0" for "/dev/sr0", the
// file name of an image, the name of a folder.
std::string DriveShortName(const std::string& drive);

// Where the device is mounted ("" when it is not), from /proc/self/mounts.
std::string FindMountPoint(const std::string& device);

}  // namespace tavik
