// SPDX-License-Identifier: GPL-3.0-or-later
// The program's side of the settings file: read once at start-up, before
// any window opens, and written when the options are confirmed. Safe mode
// neither reads nor writes it: it runs on the defaults and leaves the saved
// choices as they were.
#pragma once

namespace tavik {

// Applies the saved settings and output folder to g_settings and
// g_outputFolder (each bad value alone falls back to its default).
void LoadUserSettings();

// Writes g_settings and g_outputFolder and syncs the file. False when it
// could not be written (logged) or in safe mode.
bool SaveUserSettings();

}  // namespace tavik
