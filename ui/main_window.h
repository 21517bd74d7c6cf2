// SPDX-License-Identifier: GPL-3.0-or-later
// The main window ("Aurilex"): the skinned control panel. Its buttons drive
// the CD player or the DVD preview player depending on the disc
// (g_discKind), mark DVD clips (begin, end, preview, add to the list), dock
// or float the video window, and open the drive and options dialogs.
//
// Multi-step behaviour runs on numbered timers:
//   0 (512 ms)  keeps the agent window hidden
//   1 (128 ms)  looks for the float window and places it
//   2 (256 ms)  draws the clip bar; notices title changes
//   3 (1000 ms) play position and elapsed time
//   4 (128 ms)  waits for the video window and sets it up
//   5 (2048 ms) reads the title's length
//   6 (512 ms)  position-slider debounce: seeks to the last value
//   7, 8        clip preview: the clip's first and last previewSeconds
//   9 (10 ms)   adding a clip: waits until its chapter plays
#pragma once

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "core/state.h"
#include "ui/dvd_player.h"
#include "ui/main_readout.h"
#include "ui/skinned_window.h"

namespace tavik {

class CdTrackPlayer;
class KeepDisplayAwake;

// Draws the current clip's marks as a bar over the skin's clip lane.
class ClipBar : public QWidget {
  Q_OBJECT
 public:
  explicit ClipBar(QWidget* parent);
  // Marks and title length in seconds; shown = false draws nothing.
  void Set(bool shown, uint32_t beginSeconds, uint32_t endSeconds, uint32_t titleSeconds);
  // The window coordinates the bar is computed in start at this widget's
  // top-left corner minus this offset.
  static constexpr QPoint kOrigin{93, 212};

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  bool shown_ = false;
  uint32_t begin_ = 0, end_ = 0, title_ = 0;
};

class MainWindow : public SkinnedWindow {
  Q_OBJECT
 public:
  struct Options {
    // Makes the DVD player (the libvlc one when empty).
    std::function<std::unique_ptr<DvdPreviewPlayer>()> makePlayer;
    // Start the outside float program (when it exists beside the program).
    bool startFloatProgram = true;
  };

  static constexpr int kTimerCount = 10;
  static constexpr int kTimerPeriods[kTimerCount] = {512, 128, 256, 1000, 128, 2048, 512, 0, 0, 10};
  static constexpr uint32_t kRingBytes = 8u << 20;

  MainWindow();
  explicit MainWindow(Options options);
  ~MainWindow() override;

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  std::vector<FallbackObject> FallbackObjects() const override;

  // Runs the command of a skin object, as a click on it does.
  void RunCommand(const QString& name);
  // The position slider moved to `value` (0..500), as the user's drag does.
  void PositionChanged(int32_t value);

  // "Add every chapter of this title" and "Add the whole title": list one
  // clip per chapter of the title the player shows (named "Title 02 -
  // Chapter 03"), or the title as one clip, bounds from the disc's tables.
  // Nothing is added when the title is unknown or its clips do not all fit
  // in the list (kMaxItems); lastTitleNote() then says why. Returns the
  // clips added. Ctrl+Shift+A and Ctrl+Shift+W, and the window's context
  // menu.
  int AddEveryChapterOfTitle();
  int AddWholeTitle();
  const QString& lastTitleNote() const { return titleNote_; }

  // ---- for tests and the video window ----
  DvdPreviewPlayer* player() const { return player_.get(); }
  QTimer* timer(int id) { return &timers_[static_cast<size_t>(id)]; }
  uint32_t titleSeconds() const { return titleSeconds_; }
  uint32_t elapsedSeconds() const { return elapsedSeconds_; }
  bool previewing() const { return previewing_; }
  bool seeking() const { return seeking_; }
  uint32_t seekTime() const { return seekTime_; }
  ClipBar* clipBar() const { return clipBar_; }
  SkinObject* positionObject() const { return positionObject_; }
  MainReadout* readout() const { return readout_; }
  // The screen rectangle the docked video covers ("m_screen").
  QRect ScreenRect() const;

 protected:
  void OnObjectClicked(const QString& name) override;
  // Space plays and pauses: a playing CD stops, a DVD toggles its pause.
  QString SpaceCommand() const override;
  void OnPositionChanged(SkinObject& object, int32_t value) override;
  void changeEvent(QEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void Initialise();
  void Tick(int id);
  bool CreatePlayer();
  void OpenDisc();
  void ApplyDocking();
  void ToggleDocking();
  void WindowMoved();
  void MinimiseAll();
  void RestoreAll();
  void PlayCdTrack();
  void StopCdPlay();
  void DrawClipBar();
  bool DvdMode() const;
  bool CdMode() const;
  ClipMark* CurrentClip();
  // Lists the marked clip `c` (the current one) with its chapter's start
  // from the disc's tables and starts a fresh clip.
  void AddCurrentClip(ClipMark& c);
  // Starts the position display (timer 3) again when the title plays after
  // it ended.
  void KeepPositionRunning();
  // Puts the floating video window beside the main window.
  void PlaceFloatingVideo();
  // Rebuilds the DVD information report for the title that plays.
  void DescribePlayedTitle();
  // The title the report describes: the chosen clip's, else the played one.
  uint32_t ReportedTitle() const;
  uint32_t describedTitle_ = 0;
  uint8_t describedStream_ = 0;
  void ResetCurrentClip();
  void SetPositionDisplay(uint32_t elapsed);
  // What the readout shows: the player's title, chapter and time, the marks.
  MainReadout::State ReadoutState();
  MainReadout* readout_ = nullptr;
  int AddTitleClips(bool wholeTitle);
  void InstallTitleCommands();
  QString titleNote_;

  Options options_;
  std::unique_ptr<DvdPreviewPlayer> player_;
  std::unique_ptr<CdTrackPlayer> cd_;
  std::unique_ptr<KeepDisplayAwake> keepAwake_;
  std::array<QTimer, kTimerCount> timers_;
  SkinObject* positionObject_ = nullptr;
  ClipBar* clipBar_ = nullptr;
  uint32_t titleSeconds_ = 0;
  uint32_t elapsedSeconds_ = 0;
  uint32_t lastBeginTime_ = 0;
  uint32_t seekTime_ = 0;
  uint32_t lastSeekSeconds_ = 0;
  bool seeking_ = false;
  bool previewing_ = false;
  uint32_t drawnBegin_ = 0, drawnEnd_ = 0;
  uint32_t knownTitle_ = 0;
  bool videoShownBeforeMinimise_ = false;
};

}  // namespace tavik
