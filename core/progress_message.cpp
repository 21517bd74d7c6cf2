// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/progress_message.h"

namespace tavik {

// Values above 100 are sent as 100, so a plain percentage stays below kProgressItemStep and is
// never read back as an announcement.
void SendProgressPercent(WindowHandle wnd, uint64_t percent) {
  SendMsg(wnd, MSG_PROGRESS, static_cast<WParam>(percent > 100 ? 100 : percent), 0);
}

void SendProgressAnnouncement(WindowHandle wnd, int item, const char* basePath) {
  SendMsg(wnd, MSG_PROGRESS, kProgressItemStep * static_cast<WParam>(item), reinterpret_cast<LParam>(basePath));
}

void SendItemProgress(WindowHandle wnd, int item, uint64_t percent) {
  // Item 3 at 40% gives 3000 + 1 + 40 = 3041. The added 1 keeps the remainder nonzero even at 0%,
  // and that nonzero remainder is what tells this form apart from an announcement.
  SendMsg(wnd, MSG_PROGRESS, kProgressItemStep * static_cast<WParam>(item) + 1 + (percent > 100 ? 100 : percent), 0);
}

ProgressMessage ReadProgressMessage(WParam wParam, LParam lParam) {
  ProgressMessage m;
  // Reading 3041 with lParam 0 gives a remainder of 41, which is nonzero, so the message means
  // item 3 at 41 - 1 = 40%.
  if (wParam >= kProgressItemStep && wParam % kProgressItemStep != 0 && lParam == 0) {
    m.itemProgress = true;
    m.item = static_cast<int>(wParam / kProgressItemStep);
    const WParam rest = wParam % kProgressItemStep - 1;
    m.percent = rest > 100 ? 100 : static_cast<unsigned>(rest);
    return m;
  }
  if (wParam >= kProgressItemStep) {
    m.announcement = true;
    m.item = static_cast<int>(wParam / kProgressItemStep);
    // A null lParam yields an empty path rather than null.
    m.path = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
    return m;
  }
  m.percent = wParam > 100 ? 100 : static_cast<unsigned>(wParam);
  return m;
}

}  // namespace tavik
