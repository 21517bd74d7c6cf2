// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the display from blanking while a player host lives: asks the
// desktop's screensaver service (org.freedesktop.ScreenSaver on the session
// bus) to hold off, and gives the request back when destroyed. Where there
// is no such service nothing happens.
#pragma once

#include <memory>

namespace tavik {

class KeepDisplayAwake {
 public:
  KeepDisplayAwake();
  ~KeepDisplayAwake();
  KeepDisplayAwake(const KeepDisplayAwake&) = delete;
  KeepDisplayAwake& operator=(const KeepDisplayAwake&) = delete;

  // True once the service has granted the request.
  bool active() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tavik
