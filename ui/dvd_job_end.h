// SPDX-License-Identifier: GPL-3.0-or-later
// What the windows do once a DVD job has ended: the main window re-creates
// its player, the track list is emptied and the clip marks are cleared
// (their chapters' starts kept), so the next clips are marked afresh. The
// job itself writes neither a window nor the clip table.
#pragma once

namespace tavik {

// Call on the windows' thread after the DVD job has ended.
void ResetClipsAfterDvdJob();

}  // namespace tavik
