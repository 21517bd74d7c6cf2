// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip's online lookup of the CD: the first release found fills the
// item tags (the others are printed), its cover is fetched; nothing found or
// no network is one line on standard error, never a failed rip.
#pragma once

namespace tavik::cli {

// Looks up the disc of drive-table entry 0 (its table of contents is read)
// and applies what it finds to g_itemTags. Prints the releases to standard
// output unless `quiet`.
void LookUpChosenCd(bool quiet);

}  // namespace tavik::cli
