// SPDX-License-Identifier: GPL-3.0-or-later
// Checks made before a disc source, or a file inside one, is handed to a
// library that would read it blindly.
//
// Only regular files and block devices are read: a FIFO would block its
// reader for ever, a character device such as /dev/zero never ends. The
// check is made on a descriptor opened without blocking, so that naming a
// FIFO cannot hang the check itself.
//
// A disc image shorter than the volume its own descriptors describe (an
// interrupted copy or download) is refused before the DVD library sees it:
// that library reads past the end of such images into freed memory.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

// True when `path` is a regular file or a block device that can be opened
// for reading. Otherwise false with a message that names the file and what
// it is ("'x.bin' is a FIFO, not a file or drive").
bool CheckReadableSourceFile(const std::string& path, std::string& error);

// Opens `path` for reading only when it is a regular file (or, with
// allowDevice, a block device): the descriptor, or -1 with `error` set.
// The descriptor is blocking again when returned.
int OpenRegularForReading(const std::string& path, bool allowDevice, std::string& error);

// For a CUE sheet or a cdrdao TOC file: every file it names (FILE,
// AUDIOFILE, DATAFILE lines, relative to the sheet's folder) passes
// CheckReadableSourceFile. Other files: true.
bool CheckSheetFiles(const std::string& sheet, std::string& error);

// Bytes the volume of a disc image says it holds: the ISO 9660 primary
// volume descriptor's volume space, or the end of the UDF partition,
// whichever is larger; 0 when the image has neither.
uint64_t DeclaredImageBytes(int fd);

// False with a message when the regular file at `path` is shorter than
// DeclaredImageBytes says ("'bad.iso' is cut short: it holds 571000 of the
// 10485760 bytes of its volume"). Block devices and files without a volume
// descriptor pass.
bool CheckImageComplete(const std::string& path, std::string& error);

}  // namespace tavik
