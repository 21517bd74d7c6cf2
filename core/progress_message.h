// SPDX-License-Identifier: GPL-3.0-or-later
// The progress messages a job sends to its progress window (MSG_PROGRESS).
// wParam carries one of two things:
//   - the announcement of a new item: 1000 x the item's number (1..32), with
//     lParam pointing at the item's output path without its extension (a
//     C string that lives for the duration of the send);
//   - the current item's progress: a percentage 0..100, lParam 0;
//   - the progress of a given item while several are in work (the CD job's
//     parallel encoders): 1000 x the item's number + 1 + the percentage,
//     lParam 0. 100 means the item's file is done.
// Senders and readers build and read this form only through these helpers.
#pragma once

#include <cstdint>

#include "core/messages.h"

namespace tavik {

inline constexpr WParam kProgressItemStep = 1000;

void SendProgressPercent(WindowHandle wnd, uint64_t percent);
void SendProgressAnnouncement(WindowHandle wnd, int item, const char* basePath);
void SendItemProgress(WindowHandle wnd, int item, uint64_t percent);

struct ProgressMessage {
  bool announcement = false;
  int item = 0;                  // announcement: the item's number
  const char* path = nullptr;    // announcement: its output path without extension
  unsigned percent = 0;          // otherwise: 0..100 (larger values read as 100)
  bool itemProgress = false;     // the percentage is that of `item` (several items in work)
};
ProgressMessage ReadProgressMessage(WParam wParam, LParam lParam);

}  // namespace tavik
