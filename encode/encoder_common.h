// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces both encoders share: the tags of the item being encoded and the
// common end of an encoder run.
#pragma once

#include <optional>

#include "core/messages.h"
#include "core/state.h"

namespace tavik {

// A copy of the tags of item g_currentItem; none when the number is outside
// the item table.
std::optional<ItemTags> CurrentItemTags();

// Ends an encoder run: no more reads will come from g_pcmRing (a writer
// still waiting for space gives up), MSG_PROGRESS 100 goes to the progress
// window, and g_encoderDone is set as the very last step.
void FinishEncoder(WindowHandle progressWnd);

}  // namespace tavik
