// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD preview player: plays the chosen disc (drive, image or VIDEO_TS
// folder) in a small video window, offers the transport operations the main
// window's buttons call, lets the user work the disc's menus, and keeps the
// current title, chapter and time that clip marks are taken from.
//
// DvdPreviewPlayer is the interface the main window uses; VlcDvdPlayer plays
// through libvlc. Tests give the main window a player of their own.
//
// Title and chapter numbers are the ones the player shows: titles from 1 as
// libvlc counts them (0 while a menu of the video manager plays), chapters
// from 1. Times are packed time codes (see PackTimeCode).
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/messages.h"
#include "ui/skin/skin.h"

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_event_t;

namespace tavik {

enum class PlayerState : int {
  None = 0,         // nothing loaded
  GraphPaused = 1,  // paused by Stop while playing
  Stopped = 2,      // loaded and stopped
  Playing = 4,
  Paused = 6,       // paused by TogglePause
  Scanning = 7,     // fast forward or rewind
};

// Result of Play: 0 on success, kPlayFailed when nothing could play.
inline constexpr int kPlayOk = 0;
inline constexpr int kPlayFailed = static_cast<int>(0x80004005u);

// Status codes kept in g_dvdErrorCode.
enum DvdStatusCode : uint8_t {
  kDvdStatusOk = 0,
  kDvdStatusRenderFailed = 1,  // the disc could not be opened for playing
  kDvdStatusNoPlayer = 6,      // the playback engine could not be started
  kDvdStatusOpenWarning = 10,  // the engine reported an error while opening or playing
};

// Time codes: bytes from the lowest hours, minutes, seconds, frames.
inline uint32_t PackTimeCode(uint32_t hours, uint32_t minutes, uint32_t seconds, uint32_t frames = 0) {
  return (hours & 0xFF) | ((minutes & 0xFF) << 8) | ((seconds & 0xFF) << 16) | ((frames & 0xFF) << 24);
}
// Seconds of a time code (frames dropped).
inline uint32_t TimeCodeSeconds(uint32_t tc) {
  return (tc & 0xFF) * 3600 + ((tc >> 8) & 0xFF) * 60 + ((tc >> 16) & 0xFF);
}
// A time code from seconds, frames 0.
inline uint32_t TimeCodeFromSeconds(uint32_t s) { return PackTimeCode(s / 3600, (s % 3600) / 60, s % 60, 0); }

class DvdPreviewPlayer {
 public:
  virtual ~DvdPreviewPlayer() = default;

  // Starts the playback engine and the video window (g_videoWnd). False when
  // the engine cannot run; the object is then of no use.
  virtual bool Create() = 0;
  // Loads the disc at `path` (folder, image or device) and stops there.
  // False (status code set) when it cannot be opened; state None then.
  virtual bool Open(const std::string& path) = 0;

  virtual int Play() = 0;
  virtual bool Stop() = 0;
  virtual bool TogglePause() = 0;
  virtual bool NextChapter() = 0;
  virtual bool PrevChapter() = 0;
  virtual bool Rewind() = 0;
  virtual bool FastForward() = 0;
  virtual bool TitleMenu() = 0;
  virtual bool RootMenu() = 0;
  virtual bool PlayAtTime(uint32_t timeCode) = 0;
  // Plays chapter `chapter` of title `title` from its start.
  virtual bool PlayChapter(uint16_t title, uint16_t chapter) = 0;
  virtual bool StopAndSetParentalLevel(int level) = 0;
  virtual bool SetTitle(const QString& text) = 0;
  // attach: the floating look (the player's own skin); otherwise docked.
  virtual void SetWindowMode(bool attach) = 0;
  // large: 320 x 204 picture (floating), else 250 x 141 (docked); shows it.
  virtual void ResizeVideo(bool large) = 0;
  // Length of the playing title as a time code; false when unknown.
  virtual bool TotalTitleTime(uint32_t* timeCode) = 0;
  // The video window (null before Create).
  virtual QWidget* videoWindow() const = 0;

  PlayerState state() const { return state_; }
  uint32_t currentTitle() const { return currentTitle_; }
  uint32_t currentChapter() const { return currentChapter_; }
  uint32_t currentTime() const { return currentTime_; }
  // The same time to the millisecond, as the engine's clock has it.
  uint32_t currentTimeMs() const { return currentMs_; }
  bool menuShown() const { return menuShown_; }

 protected:
  PlayerState state_ = PlayerState::None;
  uint32_t currentTitle_ = 0;
  uint32_t currentChapter_ = 0;
  uint32_t currentTime_ = 0;
  uint32_t currentMs_ = 0;
  bool menuShown_ = false;
};

class VlcDvdPlayer;

// The player's floating frame: carries the skin "dvdplay.ui" and reacts to
// its objects "m_dvdplay_info" (opens or closes the DVD information dialog)
// and "m_dvdplay_return" (asks the main window to dock the video again).
class SkinContainer : public QWidget, public SkinEventSink {
  Q_OBJECT
 public:
  explicit SkinContainer(QWidget* parent);
  void OnSkinEvent(int id, SkinObject& object, int32_t value) override;
  std::vector<FallbackObject> FallbackObjects() const override;
};

// "Tavik DVD Video Window": a frameless top-level window that holds the
// native child window the picture is drawn into. Docked, it is the bare
// picture placed over the main window's screen; floating, the skin frames
// it. The child window is created once and never re-parented, so the
// engine's drawing target stays valid through every change.
class VideoWindow : public QWidget, public Window {
  Q_OBJECT
 public:
  explicit VideoWindow(VlcDvdPlayer* player);
  ~VideoWindow() override;
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  QWidget* surface() const { return surface_; }
  SkinContainer* container() const { return container_; }
  bool floating() const { return floating_; }
  void SetFloating(bool floating);
  void SizeVideo(QSize picture);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  VlcDvdPlayer* player_;
  QWidget* surface_ = nullptr;        // native child: the picture
  SkinContainer* container_ = nullptr;
  SkinHandle skin_;
  bool floating_ = false;
};

class VlcDvdPlayer final : public QObject, public DvdPreviewPlayer {
  Q_OBJECT
 public:
  VlcDvdPlayer();
  ~VlcDvdPlayer() override;

  bool Create() override;
  bool Open(const std::string& path) override;
  int Play() override;
  bool Stop() override;
  bool TogglePause() override;
  bool NextChapter() override;
  bool PrevChapter() override;
  bool Rewind() override;
  bool FastForward() override;
  bool TitleMenu() override;
  bool RootMenu() override;
  bool PlayAtTime(uint32_t timeCode) override;
  bool PlayChapter(uint16_t title, uint16_t chapter) override;
  bool StopAndSetParentalLevel(int level) override;
  bool SetTitle(const QString& text) override;
  void SetWindowMode(bool attach) override;
  void ResizeVideo(bool large) override;
  bool TotalTitleTime(uint32_t* timeCode) override;
  QWidget* videoWindow() const override { return window_; }

  // Menu work from the video window: 0 activate, 1 up, 2 down, 3 left, 4 right.
  void Navigate(unsigned mode);
  // Reads title, chapter, time and menu state from the engine now (the
  // player also does this every 100 ms on its own).
  void Refresh();
  // True once the playing title has ended (the player is Stopped there);
  // Play starts that title again.
  bool atEnd() const { return ended_; }
  // True from Play after an end until the engine plays that title again.
  bool restarting() const { return restarting_; }
  // The X window the picture is drawn into (tests check it never changes).
  unsigned long nativeSurface() const { return surfaceId_; }
  // The media location given to the engine for a disc path.
  static std::string MediaLocation(const std::string& path, bool* isDevice);

 private:
  enum class Menu { Title, Root };
  // Shows the menu and waits until the engine shows it; false when it does
  // not (the disc lacks it, or the engine did not get there).
  bool ShowMenu(Menu which);
  // Asks the engine for the menu from wherever it is.
  void CallMenu(Menu which);
  bool MenuShows(Menu which) const;
  bool WaitForMenu(Menu which);
  void RewindStep();
  void StepChapter(int step);
  void FindMenus(const std::string& path);
  void OnEngineError();
  void OnEnded();
  // Applies what was asked while the engine restarted after the end of a
  // title, once it plays again.
  void ApplyPending();
  static void EngineEvent(const libvlc_event_t* event, void* self);

  libvlc_media_player_t* mp_ = nullptr;
  QPointer<VideoWindow> window_;
  unsigned long surfaceId_ = 0;
  QTimer poll_;
  QTimer rewind_;
  bool firstShow_ = true;
  bool muted_ = false;
  bool hasTitleMenu_ = false;
  bool hasRootMenu_ = false;
  int resumeTitle_ = -1;
  int64_t resumeTime_ = 0;
  // The end of a title: the title and chapter that ended, and what the user
  // asked for while the engine starts again (applied by ApplyPending).
  bool ended_ = false;
  bool restarting_ = false;
  int endedTitle_ = 0;
  int endedChapter_ = 0;  // from 1
  int pendingChapter_ = 0;  // from 1; 0 = none
  int64_t pendingTimeMs_ = -1;
  int pendingMenu_ = -1;  // the Menu to show; -1 = none
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The shared engine instance (started on first use; null when libvlc cannot
// start). Audio goes to a dummy output when the machine has no sound device
// or TAVIK_DVD_SILENT is set.
libvlc_instance_t* VlcInstance();

}  // namespace tavik
