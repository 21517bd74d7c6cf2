// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog with its settings pages; OK commits every page into the
// settings and saves them.
#pragma once

class QWidget;

namespace tavik {

// Runs the dialog modally; `mainWindow` is hidden while it is open and shown
// again after. Returns true when the user pressed OK.
bool RunOptionsDialog(QWidget* mainWindow);

}  // namespace tavik
