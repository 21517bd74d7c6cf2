// SPDX-License-Identifier: GPL-3.0-or-later
// After a CD job the list's rows say how far each ripped track can be
// trusted: "✔ (12)" when the AccurateRip database knows its sums (with the
// confidence), "suspicious" when the database knows other sums or the test
// and copy passes read differently, "unknown" when the database has no
// entry for it, or "unchecked" when the database could not be asked. The
// row's tool tip has the whole result. Rows of tracks the job did not rip
// lose an earlier job's words.
#pragma once

#include <QString>

#include "pipeline/cd_job.h"

namespace tavik {

class TrackListBox;

// The words after the row's "CD Track 01"; empty when there is nothing to
// say (the check off and the passes agreeing).
QString TrackResultWords(const CdTrackRecord& record);
// The tool tip of the row: the database's result, test and copy, the outcome.
QString TrackResultToolTip(const CdTrackRecord& record, const ItemOutcome* outcome);

// Puts the job's results on the rows of box (matched by item number).
void ShowCdJobResults(TrackListBox& box, const CdJobSummary& summary);

}  // namespace tavik
