// SPDX-License-Identifier: GPL-3.0-or-later
// The ID3v2 tag of the MP3 files, written with TagLib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/state.h"

namespace tavik {

// The description of the comment frame.
inline constexpr const char* kId3CommentDescription = "Quillmar Aurilex";

// Puts an ID3v2.3 tag with the item's tags at the start of the MP3 file at
// `path` and removes any other tag (no ID3v1). Frames, each replacing one of
// its kind: artist, album, title, year (as typed, in a TYER frame), comment (with the description
// above), genre as the ID3v1 genre number genreIndex - 1 (none for 0) and
// track "n/32" from the low 8 bits of trackNumber, and the picture of
// coverPath as the front cover (APIC). Empty texts add no frame.
// An existing ID3v2 tag is read and replaced; the audio is moved back only
// when the new tag needs more room. Every write is checked: false (logged,
// with the reason in `reason`: "the file size limit was reached", "No space
// left on device", ...) when the file is missing, is no MPEG file or the tag
// cannot be written whole. After a failed write the file may be cut short
// and must not be kept.
bool WriteId3v2Tag(const std::string& path, const ItemTags& tags, std::string* reason = nullptr);

// Replaces the first `oldLength` bytes of the open file `fd` (`fileSize`
// bytes long) by `length` bytes of `data`, moving the rest back when the new
// bytes are longer. 0, or the errno of the read or write that failed.
int ReplaceLeadingBytes(int fd, uint64_t oldLength, const uint8_t* data, size_t length, uint64_t fileSize);

}  // namespace tavik
