// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a disc carries about itself (CD-TEXT): the album's title and
// performer, each track's title, performer and songwriter. Drives and TOC
// sheets give them through libcdio; CUE sheets through our own reader.
// Every text here is UTF-8 on one line.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace tavik {

struct CueLayout;

struct CdTextFields {
  std::string title, performer, songwriter;
  bool empty() const { return title.empty() && performer.empty() && songwriter.empty(); }
};

struct CdText {
  CdTextFields disc;
  std::map<int, CdTextFields> tracks;  // by track number; only tracks with text
  bool empty() const { return disc.empty() && tracks.empty(); }
};

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
bool IsUtf8(std::string_view text);
// ISO 8859-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// One line of tag text: control characters (and invalid UTF-8, which should
// not reach here) become spaces, runs of spaces one, ends trimmed.
std::string CleanCdTextLine(std::string_view utf8);

// The texts of a CUE sheet as our reader laid it out. A sheet is UTF-8 when
// every text in it is (a text the reader cut short may end in half a
// character, which is dropped); otherwise the whole sheet is read as
// Latin-1.
CdText CdTextFromCue(const CueLayout& layout);

}  // namespace tavik
