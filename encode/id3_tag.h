// The ID3v2 tag of the MP3 files, written with TagLib.
#pragma once

#include <string>

#include "core/state.h"

namespace tavik {

// The description of the comment frame.
inline constexpr const char* kId3CommentDescription = "Quillmar Aurilex";

// Puts an ID3v2.3 tag with the item's tags at the start of the MP3 file at
// `path` and removes any other tag (no ID3v1). Frames, each replacing one of
// its kind: artist, album, title, year (as typed, in a TYER frame), comment (with the description
// above), genre as the ID3v1 genre number genreIndex - 1 (none for 0) and
// track "n/32" from the low 8 bits of trackNumber. Empty texts add no frame.
// False (logged) when the file is missing, is no MPEG file or cannot be saved.
bool WriteId3v2Tag(const std::string& path, const ItemTags& tags);

}  // namespace tavik
