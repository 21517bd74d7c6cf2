// SPDX-License-Identifier: GPL-3.0-or-later
// How a DVD clip's times are written for the user: title time to the tenth
// of a second ("0:06.2", "1:02:03.4") and a clip's place and span
// ("T1 C2 0:06.2 – 0:12.0 (5.8 s)"). Tenths are cut, not rounded, so a time
// never reads later than the moment it names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/state.h"

namespace tavik {

// m:ss.d below an hour, h:mm:ss.d from an hour on.
inline std::string TitleTimeText(uint32_t ms) {
  const uint32_t tenths = ms / 100;
  const uint32_t seconds = tenths / 10;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%u", seconds / 3600, seconds / 60 % 60, seconds % 60, tenths % 10);
  } else {
    std::snprintf(text, sizeof text, "%u:%02u.%u", seconds / 60, seconds % 60, tenths % 10);
  }
  return text;
}

// "T1 C2 0:06.2 – 0:12.0 (5.8 s)": title, chapter, the two marks and the
// clip's length (to the nearest tenth).
inline std::string ClipSpanText(const ClipMark& c) {
  const uint32_t length = c.endMs > c.beginMs ? c.endMs - c.beginMs : 0;
  const uint32_t tenths = (length + 50) / 100;
  char text[96];
  std::snprintf(text, sizeof text, "T%u C%u %s \u2013 %s (%u.%u s)", c.title, c.chapter, TitleTimeText(c.beginMs).c_str(),
                TitleTimeText(c.endMs).c_str(), tenths / 10, tenths % 10);
  return text;
}

// h:mm:ss.d with the hours always written ("0:00:06.2"): the main window's
// clock and marks, which keep their width as the time runs.
inline std::string ClockText(uint32_t ms) {
  const uint32_t tenths = ms / 100;
  const uint32_t seconds = tenths / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u:%02u.%u", seconds / 3600, seconds / 60 % 60, seconds % 60, tenths % 10);
  return text;
}

// What the main window says of the player: "T1  C2  0:00:06.2" while a
// title plays, "MENU" while a menu shows, nothing before a title.
inline std::string PlayerReadoutText(bool menu, uint32_t title, uint32_t chapter, uint32_t ms) {
  if (menu) return "MENU";
  if (title == 0) return {};
  return "T" + std::to_string(title) + "  C" + std::to_string(chapter) + "  " + ClockText(ms);
}

// The marks of the clip being marked: "BEGIN 0:00:06.2  END 0:00:12.0"; a
// mark not taken (0) reads "-:--:--.-". nullptr: the clip table is full.
inline std::string MarksReadoutText(const ClipMark* c) {
  if (c == nullptr) return "CLIP LIST FULL";
  const auto mark = [](uint32_t ms) { return ms == 0 ? std::string("-:--:--.-") : ClockText(ms); };
  return "BEGIN " + mark(c->beginMs) + "  END " + mark(c->endMs);
}

}  // namespace tavik
