// SPDX-License-Identifier: GPL-3.0-or-later
// The Tavik program object: start switches, folders, the single-instance
// guard, the hidden agent window that runs the program, and the end.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/quit.h"
#include "ui/window_skins.h"

class QLockFile;

namespace tavik {

class AgentWindow;
class InstanceBeacon;

inline constexpr const char* kSwitchSafeMode = "-safemode";
inline constexpr const char* kSwitchRing501 = "-fp501";
inline constexpr const char* kSecondInstanceText = "A previous Tavik instance is active !";
inline constexpr const char* kSecondInstanceCaption = "!!";

struct StartMode {
  bool safeMode = false;
  bool useRing501 = false;
};

// The start switch: the whole argument tail, compared exactly.
// "-safemode" -> safe mode and rings with the access flag; "-fp501" ->
// rings with the access flag (see core/ring_buffer.h);
// anything else (two switches, capitals, extra blanks) -> a normal start.
StartMode ParseStartSwitch(const std::string& tail);
// The argument tail as one string: the arguments after the program name,
// joined by single blanks.
std::string CommandTail(int argc, char** argv);

class TavikApp {
 public:
  // Puts every setting and shared value to its default.
  TavikApp();
  // Releases the instance lock and the skins still held.
  ~TavikApp();
  TavikApp(const TavikApp&) = delete;
  TavikApp& operator=(const TavikApp&) = delete;

  // The one running instance (the last constructed), or nullptr.
  static TavikApp* Instance();

  // Start-up up to the agent window: folders, switches (handed to both
  // rings), the instance guard, the clip marks. False when another instance
  // runs: the notice has been shown and the program must end with code 0.
  bool Startup(const std::string& tail);
  // The whole life: Startup with the argument tail (CommandTail of the
  // arguments as the process got them, before QApplication took its own
  // options out), then the agent window until the event loop ends, then
  // ExitInstance. Needs the QApplication.
  int Run(const std::string& tail, const std::vector<std::string>& discNames = {});
  // Releases the skins the program object holds. Returns the exit code.
  int ExitInstance();

  // Where the per-user instance lock lives: $XDG_RUNTIME_DIR/tavik.lock,
  // else a per-user file in the temporary folder.
  static QString InstanceLockPath();
  bool HoldsInstanceLock() const;
  void ReleaseInstanceLock();

  // Makes the folder that holds the program's data ("skui", ...) current
  // when the program was started from elsewhere: the program's own folder,
  // or ../share/tavik beside it. Returns the folder now current.
  static QString EnterProgramFolder();

  AgentWindow* agent() const { return agent_.get(); }
  // Listens for second starts while the lock is held (nullptr otherwise).
  InstanceBeacon* beacon() const { return beacon_.get(); }

 private:
  std::unique_ptr<QLockFile> lock_;
  std::unique_ptr<InstanceBeacon> beacon_;
  std::unique_ptr<AgentWindow> agent_;
};

}  // namespace tavik
