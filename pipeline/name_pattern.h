// SPDX-License-Identifier: GPL-3.0-or-later
// File names from the tags: a pattern such as
// "%albumartist%/%album%/%track% - %title%" expanded for one item into a
// path relative to the output folder, and the folders of that path made
// inside the output folder only.
//
// Fields: %track% (the item's number, two digits), %title%, %artist%,
// %albumartist% (the artist when the album artist is empty), %album%,
// %year%, %genre%, and for DVD clips %title_no% and %chapter% (two digits).
// "%%" is one '%'; anything else stands as written.
//
// Every component of the result is a safe file name: '/' inside a field,
// NUL, control characters and invalid UTF-8 become '_', leading dots
// become '_' (no ".", "..", or hidden names), surrounding spaces go, an
// empty component becomes "_", and a component is cut to fit (at a whole
// UTF-8 character). The pattern's own '/' separate folders; a leading '/'
// or doubled '/' adds nothing, so neither a pattern nor a tag can name a
// place outside the output folder.
#pragma once

#include <string>
#include <string_view>

namespace tavik {

struct NameFields {
  bool dvd = false;
  int item = 0;  // track number of a CD item, clip number of a DVD clip
  std::string title, artist, albumArtist, album, year, genre;
  int titleNo = 0, chapter = 0;  // a DVD clip's title and chapter
};

// "Track 07" / "DVD Clip 03": the names without a pattern.
std::string DefaultItemBaseName(bool dvd, int item);

// Bytes a folder's name may have, and a file's base name (room is left for
// the extension, a " (12)" of a free name and the temporary file's suffix).
inline constexpr size_t kMaxFolderNameBytes = 255;
inline constexpr size_t kMaxBaseNameBytes = 200;

// `text` made fit to be one component of a path, at most `maxBytes` long.
std::string SafeNameComponent(std::string_view text, size_t maxBytes = kMaxFolderNameBytes);

// The item's path relative to the output folder, without an extension
// ("Artist/Album/01 - Title"). An empty pattern (or one of spaces) gives the
// default name.
std::string ExpandNamePattern(std::string_view pattern, const NameFields& fields);

// Creates the folders of `relative` (all but its last component) inside
// `folder`, one at a time relative to the folder before (a folder in the way
// that is a link is followed only when it leads to a place inside `folder`;
// a file in the way is refused). False with a reason.
bool MakeItemFolders(const std::string& folder, const std::string& relative, std::string& error);

}  // namespace tavik
