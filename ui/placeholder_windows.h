// SPDX-License-Identifier: GPL-3.0-or-later
// The makers of the program's three visible windows (list, main, guide),
// handed to the agent window, which creates and places them.
#pragma once

#include "app/agent_window.h"

namespace tavik {

AgentWindow::Factories DefaultWindowFactories();

}  // namespace tavik
