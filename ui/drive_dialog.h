// SPDX-License-Identifier: GPL-3.0-or-later
// The drive dialog: the user picks an optical drive, a disc image or a DVD
// folder; OK applies the choice (lists the CD's tracks or scans the DVD).
#pragma once

class QWidget;

namespace tavik {

// Runs the dialog modally over `owner`. Returns true when the user pressed OK.
bool RunDriveDialog(QWidget* owner);

}  // namespace tavik
