// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/credits_script.h"

#include <cctype>
#include <cstdlib>

namespace tavik::credits {

// The opening space as high as the area puts the first text just below the visible rows, so offset
// 0 shows an empty area. Each person row is preceded by a 15-pixel space.
std::vector<std::string> BuiltInScript(int areaHeight) {
  std::vector<std::string> s;
  auto person = [&s](const char* row, const std::string& text) {
    s.push_back("S:15");
    s.push_back(std::string(row) + text);
  };
  s.push_back("S:" + std::to_string(areaHeight));
  // "02:00:" selects font 2 and colour 0 for this line.
  s.push_back("02:00:Quillmar Corporation");
  s.push_back("01:01:That's our job bringing you the best software!");
  s.push_back("S:110");

  struct Heading {
    const char* line;
    std::vector<std::string> rows;
  };
  const Heading headings[] = {
      {"01:02:Project Leader", {"The Tavik team"}},
      {"01:02:Chief Programmer", {"The Tavik team"}},
      {"01:02:Web Designer", {"The Tavik team"}},
      {"01:02:Software Art", {"The Tavik team", "Pictures and music made by Tavik's own generators"}},
      {"01:02:Documentation",
       {"The Tavik team", "The README and the manual pages", "The guide pages of the program",
        "tavik-rip --help"}},
      {"01:02:Quality Officer", {"The Tavik team", "Everyone who tested Tavik"}},
  };
  for (const Heading& h : headings) {
    s.push_back(h.line);
    for (const std::string& row : h.rows) person("00:03:", row);
    s.push_back("S:50");
  }

  s.push_back("S:30");
  s.push_back("02:04:Special Thanks");
  s.push_back("S:50");
  s.push_back("01:05:Thank you for your advice !");
  for (const char* row : {"Everyone who tested Tavik", "Everyone who reported a problem", "The Debian project",
                          "The Qt project", "The VideoLAN project", "The GStreamer project",
                          "The FFmpeg project", "The Xiph.Org Foundation"})
    person("00:06:", row);

  s.push_back("S:50");
  s.push_back("01:05:Technique Document");
  for (const char* row : {"ATSC A/52 (AC-3 audio)", "ISO/IEC 13818-1 (MPEG-2 systems)",
                          "DVD-Video IFO layout as documented publicly", "IEC 60908 (audio CD)"})
    person("00:06:", row);

  s.push_back("S:50");
  s.push_back("01:05:Famous Projects");
  for (const char* row : {"libcdio", "TagLib", "LAME", "libvlc", "liba52",
                          "libvorbis and libogg from the Xiph.Org Foundation", "Qt", "libdvdread and libsoxr"})
    person("00:06:", row);

  s.push_back("S:50");
  s.push_back("S:30");
  return s;
}

namespace {

// A two-character decimal field ("00", "-1", " 2"); `fallback` when it is
// not a number.
int Field(const std::string& line, size_t at, int fallback) {
  // strtol must consume both characters. " 2" passes because leading blanks are skipped, while "2
  // " and "x1" return the fallback.
  if (line.size() < at + 2) return fallback;
  const std::string f = line.substr(at, 2);
  char* end = nullptr;
  const long v = std::strtol(f.c_str(), &end, 10);
  if (end == f.c_str() || *end != '\0') return fallback;
  return static_cast<int>(v);
}

}  // namespace

// Only the first character decides the kind, and the character at index 1 is skipped without being
// checked. For example, "S:50" gives a 50-pixel space and "B:logo" gives the picture "logo".
ScriptLine ParseLine(const std::string& line) {
  ScriptLine out;
  const std::string tail = line.size() > 2 ? line.substr(2) : std::string();
  if (!line.empty() && line[0] == 'B') {
    out.kind = ScriptLine::Kind::Picture;
    out.text = tail;
  } else if (!line.empty() && line[0] == 'S') {
    out.kind = ScriptLine::Kind::Space;
    // Only a plain decimal number moves; a space never goes back up.
    char* end = nullptr;
    const long v = std::strtol(tail.c_str(), &end, 10);
    // The accepted range is 1..999999; "S:abc" or "S:-5" advance 0.
    out.space = (end != tail.c_str() && v > 0 && v < 1000000) ? static_cast<int>(v) : 0;
  } else {
    out.kind = ScriptLine::Kind::Text;
    // The font is read at column 0, the colour at 3 and the text from 6, and the separators are
    // not checked. "01:02:Project Leader" gives font 1, colour 2 and "Project Leader".
    out.font = Field(line, 0, -1);
    out.color = Field(line, 3, -1);
    // "-1" is kept as "no change". Anything else outside the tables, such as "05" for the font,
    // also becomes -1.
    if (out.font < -1 || out.font >= kFontCount) out.font = -1;
    if (out.color < -1 || out.color >= kColorCount) out.color = -1;
    out.text = line.size() > 6 ? line.substr(6) : std::string();
  }
  return out;
}

// These advances must stay in step with BuildCreditsImage's drawing loop. A larger advance there
// would push the last lines past the image's bottom and clip them.
int MeasureScript(const std::vector<std::string>& lines, const std::array<int, kFontCount>& lineHeights,
                  const std::function<int(const std::string&)>& pictureHeight,
                  const std::function<void(const std::string&)>& missing) {
  int y = 0;
  int lineHeight = lineHeights[0];
  for (const std::string& raw : lines) {
    const ScriptLine line = ParseLine(raw);
    switch (line.kind) {
      case ScriptLine::Kind::Picture: {
        const int h = pictureHeight ? pictureHeight(line.text) : -1;
        if (h < 0) {
          if (missing) missing(line.text);
        } else {
          y += h;
        }
        break;
      }
      case ScriptLine::Kind::Space: y += line.space; break;
      case ScriptLine::Kind::Text:
        // A font change applies to the line that makes it, so that line already advances by the
        // new height.
        if (line.font >= 0) lineHeight = lineHeights[line.font];
        y += lineHeight;
        break;
    }
  }
  return y;
}

// With height 1000 and step 1, offset 999 wraps to 0. With step -1, offset 0 wraps to 1000.
int NextScrollOffset(int offset, int step, int height) {
  offset += step;
  if (offset >= height) return 0;
  if (offset < 0) return height;
  return offset;
}

// With a 32 ms delay: elapsed 10 gives 11, elapsed 40 gives 0, and a negative elapsed gives 16.
// Integer division rounds down, so elapsed 31 gives 0.
int PacingSleepMs(int frameDelayMs, int elapsedMs) {
  if (elapsedMs < 0) return frameDelayMs / 2;
  if (elapsedMs < frameDelayMs) return (frameDelayMs - elapsedMs) / 2;
  return 0;
}

}  // namespace tavik::credits
