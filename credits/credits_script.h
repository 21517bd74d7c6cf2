// SPDX-License-Identifier: GPL-3.0-or-later
// The credits script and the arithmetic of the scrolling: pure functions,
// shared by the image builder, the animation thread and the tests.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tavik::credits {

// The scrolling area of the window, in client pixels: (16,16) to (640,470).
inline constexpr int kAreaLeft = 16, kAreaTop = 16, kAreaRight = 640, kAreaBottom = 470;
inline constexpr int kAreaWidth = kAreaRight - kAreaLeft;    // 624
inline constexpr int kAreaHeight = kAreaBottom - kAreaTop;   // 454
inline constexpr int kFontCount = 3, kColorCount = 7;
inline constexpr int kFrameDelayMs = 32, kScrollStep = 1;

// The script shown by the program. The first line is a space as high as
// the area, so the credits enter from below.
std::vector<std::string> BuiltInScript(int areaHeight = kAreaHeight);

struct ScriptLine {
  enum class Kind { Picture, Space, Text };
  Kind kind = Kind::Text;
  int font = -1;       // text: 0..2, or -1 to keep the current font
  int color = -1;      // text: 0..6, or -1 to keep the current colour
  int space = 0;       // space: pixels to advance
  std::string text;    // text, or the picture's name
};

// "B:name" picture, "S:n" space, "FF:CC:text" text. An index that is not a
// number, or out of range, keeps the current font or colour like -1 does.
ScriptLine ParseLine(const std::string& line);

// The advance of every line in order, as the drawing pass makes them:
// pictures by their height (a missing one, height < 0, advances nothing and
// is reported through `missing`), spaces by their number, text lines by the
// line height of the font in effect after the line. Returns the total.
int MeasureScript(const std::vector<std::string>& lines, const std::array<int, kFontCount>& lineHeights,
                  const std::function<int(const std::string&)>& pictureHeight,
                  const std::function<void(const std::string&)>& missing = {});

// The next first row after a frame: offset + step, 0 once it reaches the
// height, the height once it drops below 0.
int NextScrollOffset(int offset, int step, int height);

// How long the animation sleeps after a frame that took `elapsedMs`
// (negative: no clock): half of what is left of the frame delay.
int PacingSleepMs(int frameDelayMs, int elapsedMs);

}  // namespace tavik::credits
