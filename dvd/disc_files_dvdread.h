// SPDX-License-Identifier: GPL-3.0-or-later
// The libdvdread backend of the disc file access: a DVD image (ISO) or an
// unmounted DVD device, read through the disc's UDF file system.
//
// Files are presented as a folder would show them:
//   VIDEO_TS.IFO / .BUP, VTS_nn_0.IFO / .BUP  the information files;
//   VIDEO_TS.VOB, VTS_nn_0.VOB                 the menu video objects;
//   VTS_nn_k.VOB (k = 1..9)                    the title video objects.
// libdvdread offers a title set's title VOBs only as one file running on
// through all parts; this backend cuts that file back into the parts with
// the real per-file sizes from DVDFileStat, so file k covers exactly the
// sectors that VTS_nn_k.VOB holds on the disc and the job's walk over the
// files finds the same positions as in a folder.
//
// Encrypted discs are decrypted by libdvdread when the decryption library
// it looks for at run time is installed. When a video sector still comes
// back scrambled, the read fails (with one log line per backend) instead of
// handing out noise.
//
// libdvdread's own messages never reach stdout: errors go to the log, the
// rest is dropped.
#pragma once

#include <memory>
#include <string>

#include "dvd/disc_files.h"

namespace tavik {

// Opens an image file or a device. Null (logged) when libdvdread cannot
// open it or it holds no VIDEO_TS.IFO.
std::unique_ptr<DiscFiles> OpenDiscImage(const std::string& path);

// True when the sector is an MPEG-2 pack whose first packet is marked
// scrambled (the copy-protection bits of its PES header).
bool DvdSectorScrambled(const uint8_t* sector);

}  // namespace tavik
