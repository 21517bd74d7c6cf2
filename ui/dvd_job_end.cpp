// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dvd_job_end.h"

#include "core/messages.h"
#include "core/state.h"

namespace tavik {

// Resets the clip table to title 1, chapter 1, zero times and whole-marked, after the player is
// re-created and the track list emptied.
void ResetClipsAfterDvdJob() {
  SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdRecreatePlayer);
  g_clipCount.store(0);
  SendMsg(g_trackListWnd.load(), MSG_LIST_OP, kListOpEmpty, 0);
  for (ClipMark& m : g_clips) {
    m.title = 1;
    m.chapter = 1;
    m.beginMs = 0;
    m.endMs = 0;
    m.whole = kClipMarked;
  }
}

}  // namespace tavik
