// SPDX-License-Identifier: GPL-3.0-or-later
// The makers of the program's three visible windows (list, main, guide),
// handed to the agent window, which creates and places them.
#pragma once

#include <QWidget>
#include <functional>

namespace tavik {

// Makers of the three visible windows (top-level widgets, not yet shown).
struct WindowFactories {
  std::function<QWidget*()> list;
  std::function<QWidget*()> main;
  std::function<QWidget*()> guide;
};

WindowFactories DefaultWindowFactories();

}  // namespace tavik
