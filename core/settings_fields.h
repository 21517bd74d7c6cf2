// SPDX-License-Identifier: GPL-3.0-or-later
// Every field of Settings by name, with the values it may hold: the one
// description the settings file (reading and writing) and its tests go by.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state.h"

namespace tavik {

struct SettingsField {
  const char* name;  // the field's name in Settings, also its key in the settings file
  int64_t min;
  int64_t max;
  bool isFlag;         // a bool field (0 or 1)
  bool allowsOffLevel; // a channel level: kChannelOffLevel (1000) is valid too
  int64_t (*get)(const Settings&);
  void (*set)(Settings&, int64_t);

  bool Accepts(int64_t value) const {
    return (value >= min && value <= max) || (allowsOffLevel && value == kChannelOffLevel);
  }
};

// All fields of Settings, in declaration order.
const std::vector<SettingsField>& SettingsFields();

}  // namespace tavik
