// SPDX-License-Identifier: GPL-3.0-or-later
// The user's settings kept between runs: an INI file in the user's
// configuration folder, read by both front ends (the program and tavik-rip)
// and written by the program when the options dialog is confirmed.
//
// Keys are the names of the Settings fields (core/settings_fields.h) plus
// "outputFolder". Every value is checked on its own: a missing key or a
// value outside its field's range leaves that field at its default and is
// logged; the other fields still load.
#pragma once

#include <string>

#include "core/state.h"

namespace tavik {

inline constexpr const char* kOutputFolderKey = "outputFolder";
// The pattern output files are named by (empty: "Track 01", "DVD Clip 01").
inline constexpr const char* kNamePatternKey = "namePattern";
inline constexpr size_t kMaxNamePatternBytes = 1024;

// $XDG_CONFIG_HOME/tavik/tavik.conf, or ~/.config/tavik/tavik.conf when the
// variable is unset, empty or not an absolute path.
std::string SettingsFilePath();

struct StoredSettings {
  Settings settings;
  std::string outputFolder;  // absolute, ends in '/'; empty when the file has none
  std::string namePattern;   // empty when the file has none
  bool fileFound = false;
  int fieldsRejected = 0;    // present but unusable values (each logged)
};

// Reads `path` on top of `defaults`. A missing file gives the defaults.
StoredSettings LoadSettingsFile(const std::string& path, const Settings& defaults);

// Writes every field and the output folder (when not empty) and syncs the
// file to disk before returning. False, logged, when it cannot be written.
// The name pattern is written too (an empty one as an empty value).
bool SaveSettingsFile(const std::string& path, const Settings& settings, const std::string& outputFolder,
                      const std::string& namePattern = {});

// A name pattern that can be kept: one line of UTF-8 text without control
// characters, at most kMaxNamePatternBytes. False with a reason.
bool AcceptableNamePattern(const std::string& pattern, std::string& why);

}  // namespace tavik
