// SPDX-License-Identifier: GPL-3.0-or-later
// The online lookup of a CD chosen in the drive dialog. The disc id, the
// request and the cover download run on a thread of their own; what they
// find is put into the item tags on the GUI thread, and only while the same
// disc is still chosen and no job runs. Several releases: the user picks
// one (ReleaseDialog). Nothing found or no network: one log line, the tags
// stay.
#pragma once

class QWidget;

namespace tavik {

// Starts the lookup of the chosen CD when the setting `onlineLookup` is on
// and an audio CD is chosen; does nothing otherwise. A lookup still running
// for an earlier choice is forgotten (its result is dropped).
void StartCdLookup(QWidget* dialogParent);

// True while a lookup or cover download of this process has not finished
// on its thread or its result has not been handled on the GUI thread.
bool CdLookupBusy();

// Waits for the lookup threads to end (at quit, and in tests).
void JoinCdLookups();

}  // namespace tavik
