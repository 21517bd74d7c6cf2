// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_factory.h"
#include "ui/skinned_window.h"

#include "ui/guide_window.h"
#include "ui/list_window.h"
#include "ui/main_window.h"

namespace tavik {

// Fills a WindowFactories whose three makers each create a fresh ListWindow, MainWindow or
// GuideWindow per call, with no parent, so the caller owns it.
WindowFactories DefaultWindowFactories() {
  WindowFactories f;
  f.list = [] { return new ListWindow; };
  f.main = [] { return new MainWindow; };
  f.guide = [] { return new GuideWindow; };
  return f;
}

}  // namespace tavik
