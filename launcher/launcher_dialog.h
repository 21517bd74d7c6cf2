// SPDX-License-Identifier: GPL-3.0-or-later
// The start manager: one dialog in which the user picks how Tavik starts
// (normally, in safe mode, or with the 5.01 ring buffers), reads what each
// mode does, and presses "Start".
#pragma once

#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

class QRadioButton;
class QTextEdit;
class QPushButton;

namespace tavik {

enum class StartChoice { Normal = 0, SafeMode = 1, Ring501 = 2 };

inline constexpr const char* kLauncherCaption = "Aurilex Start Manager";

// The text the help box shows for a mode, and the system requirements.
QString LauncherHelpText(StartChoice choice);
QString SystemRequirementText();

// The arguments Tavik gets for a mode: none, "-safemode" or "-fp501" (one
// argument each, handed over without a shell).
std::vector<std::string> TavikArguments(StartChoice choice);

// Starts the program for a mode. Returns an empty string on success, else
// the reason it could not be started.
using TavikStarter = std::function<std::string(StartChoice)>;

// Starts `folder`/Tavik with the mode's arguments, without waiting.
std::string StartTavikFrom(const QString& folder, StartChoice choice);

class LauncherDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LauncherDialog(TavikStarter starter, QWidget* parent = nullptr);

  StartChoice choice() const { return choice_; }
  // After "Start": whether Tavik was started, and why not.
  bool started() const { return started_; }
  const std::string& startError() const { return startError_; }

  static constexpr int kTimerMs = 64;

 private:
  void Choose(StartChoice choice);
  void Start();

  TavikStarter starter_;
  StartChoice choice_ = StartChoice::Normal;
  bool started_ = false;
  std::string startError_;
  QRadioButton* radios_[3] = {};
  QTextEdit* help_ = nullptr;
  QTimer helpTimer_;          // timer 0: the chosen mode's help text
  QTimer requirementTimer_;   // timer 1: the system requirements
};

// The program: the dialog with Tavik started from this program's folder;
// `drive` (tests) gets the dialog before it runs. 0 when Tavik was started
// or nothing was asked for; 1 with the reason on stderr when the start failed.
int RunLauncher(const std::function<void(LauncherDialog&)>& drive = {});

}  // namespace tavik
