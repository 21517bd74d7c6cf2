// SPDX-License-Identifier: GPL-3.0-or-later
// Operations of the track list (MSG_LIST_OP) that only the windows use,
// beside those of core/messages.h.
#pragma once

#include "core/messages.h"

namespace tavik {

// Answers the item number of the row the list shows chosen, 0 when none.
inline constexpr WParam kListOpChosenItem = 63;  // '?'

}  // namespace tavik
