// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cd_text.h"

#include <vector>

#include "platform/cue_sheet.h"

namespace tavik {

namespace {

// The CUE reader keeps this many bytes of a longer text.
constexpr size_t kCueTextBytesKept = 1024;

// Length of the UTF-8 sequence starting at text[i], 0 when none is valid
// there. `cutOk`: a sequence cut short by the end of the text counts as
// valid (its length is what is left).
size_t Utf8SequenceAt(std::string_view text, size_t i, bool cutOk) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return cutOk ? text.size() - i : 0;
    const unsigned char x = b(i + k);
    if (k == 1 ? (x < lo || x > hi) : (x < 0x80 || x > 0xBF)) return 0;
  }
  return need + 1;
}

// Well-formed UTF-8, allowing a last character cut short.
bool IsUtf8Allowing(std::string_view text, bool cutOk) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceAt(text, i, cutOk);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Drops a last character that was cut short.
std::string_view DropCutCharacter(std::string_view text) {
  size_t i = 0, last = 0;
  while (i < text.size()) {
    last = i;
    const size_t n = Utf8SequenceAt(text, i, true);
    if (n == 0) return text;
    i += n;
  }
  if (!text.empty() && Utf8SequenceAt(text, last, false) == 0) return text.substr(0, last);
  return text;
}

}  // namespace

bool IsUtf8(std::string_view text) { return IsUtf8Allowing(text, false); }

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string CleanCdTextLine(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  bool space = true;  // drops leading spaces
  for (size_t i = 0; i < utf8.size();) {
    const size_t n = Utf8SequenceAt(utf8, i, false);
    const auto c = static_cast<unsigned char>(utf8[i]);
    // C0 controls, DEL and the C1 controls (U+0080..U+009F, C2 80..C2 9F).
    const bool control = n == 0 || c < 0x20 || c == 0x7F ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0);
    if (control || c == ' ') {
      if (!space) out.push_back(' ');
      space = true;
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(utf8.substr(i, n));
    space = false;
    i += n;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

CdText CdTextFromCue(const CueLayout& layout) {
  std::vector<const CueTexts*> all{&layout.texts};
  for (const CueImageTrack& t : layout.tracks) all.push_back(&t.texts);
  bool utf8 = true;
  for (const CueTexts* t : all) {
    for (const std::string* s : {&t->title, &t->performer, &t->songwriter}) {
      // Only a text as long as the reader keeps can have been cut.
      if (!IsUtf8Allowing(*s, s->size() == kCueTextBytesKept)) utf8 = false;
    }
  }
  const auto convert = [utf8](const std::string& s) {
    if (!utf8) return CleanCdTextLine(Latin1ToUtf8(s));
    return CleanCdTextLine(s.size() == kCueTextBytesKept ? std::string(DropCutCharacter(s)) : s);
  };
  const auto fields = [&](const CueTexts& t) {
    return CdTextFields{convert(t.title), convert(t.performer), convert(t.songwriter)};
  };
  CdText text;
  text.disc = fields(layout.texts);
  for (const CueImageTrack& t : layout.tracks) {
    CdTextFields f = fields(t.texts);
    if (!f.empty()) text.tracks[t.number] = std::move(f);
  }
  return text;
}

}  // namespace tavik
