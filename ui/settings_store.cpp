// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings_store.h"

#include "core/log.h"
#include "core/state.h"
#include "pipeline/item_names.h"
#include "settings/settings_file.h"

namespace tavik {

void LoadUserSettings() {
  // Safe mode returns before g_settings is touched, so the values in place at start-up stay and
  // the file is never read.
  if (g_safeMode) {
    LogLine("safe mode: the saved settings are not used");
    return;
  }
  const StoredSettings stored = LoadSettingsFile(SettingsFilePath(), DefaultSettings());
  g_settings = stored.settings;
  // An empty saved folder keeps the current g_outputFolder instead of clearing it.
  if (!stored.outputFolder.empty()) g_outputFolder = stored.outputFolder;
  SetItemNamePattern(stored.namePattern);
}

bool SaveUserSettings() {
  if (g_safeMode) return false;
  return SaveSettingsFile(SettingsFilePath(), g_settings, g_outputFolder, ItemNamePattern());
}

}  // namespace tavik
