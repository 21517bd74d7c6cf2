// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dvd_player.h"

#include <sys/stat.h>
#include <vlc/vlc.h>

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QThread>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>
#include <QWindow>
#include <cstdlib>
#include <vector>

#if TAVIK_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#endif

#include "ui/qt_dispatcher.h"
#include "core/log.h"
#include "core/state.h"
#include "dvd/disc_files.h"
#include "dvd/ifo_bytes.h"
#include "ui/dvd_info_dialog.h"

namespace tavik {

namespace {

constexpr QSize kDockedPicture(250, 141);
constexpr QSize kFloatingPicture(320, 204);
constexpr int kPollMs = 100;
constexpr int kRewindStepMs = 250;
constexpr int64_t kRewindStepBackMs = 2000;
constexpr float kScanRate = 8.0f;
constexpr int64_t kClockSlackMs = 100;

bool HaveSoundDevice() {
#if TAVIK_HAVE_MULTIMEDIA
  return !QMediaDevices::audioOutputs().isEmpty();
#else
  return false;
#endif
}

}  // namespace

libvlc_instance_t* VlcInstance() {
  static libvlc_instance_t* instance = [] {
    std::vector<const char*> args = {"--quiet", "--no-video-title-show", "--no-osd", "--no-keyboard-events",
                                     "--no-snapshot-preview", "--no-stats", "--avcodec-hw=none"};
    if (!qEnvironmentVariableIsEmpty("TAVIK_DVD_SILENT") || !HaveSoundDevice()) args.push_back("--aout=dummy");
    libvlc_instance_t* made = libvlc_new(static_cast<int>(args.size()), args.data());
    if (made == nullptr) LogLine("DVD player: libvlc could not start");
    return made;
  }();
  return instance;
}

// ---------------------------------------------------------------- skin container

SkinContainer::SkinContainer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tavik_dvdplay_container"));
}

std::vector<FallbackObject> SkinContainer::FallbackObjects() const {
  return {{QStringLiteral("m_dvdplay_info"), QStringLiteral("Info"), QStringLiteral("DVD information")},
          {QStringLiteral("m_dvdplay_return"), QStringLiteral("Dock"), QStringLiteral("Back into the main window")}};
}

void SkinContainer::OnSkinEvent(int id, SkinObject& object, int32_t) {
  if (id != kSkinEventClicked) return;
  const QString name = object.GetName().toLower();
  if (name == QLatin1String("m_dvdplay_info")) {
    ToggleDvdInfoDialog(window());
  } else if (name == QLatin1String("m_dvdplay_return")) {
    SendMsg(g_mainWnd.load(), MSG_MAIN_COMMAND, 0, kCmdToggleDocking);
  }
}

// ---------------------------------------------------------------- video window

VideoWindow::VideoWindow(VlcDvdPlayer* player)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), player_(player) {
  setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  setWindowTitle(QStringLiteral("Tavik DVD Video Window"));
  setObjectName(QStringLiteral("tavik_dvd_video_window"));
  SetDispatcher(GuiDispatcher());
  setAttribute(Qt::WA_DeleteOnClose, false);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  setAutoFillBackground(true);
  if (auto* owner = dynamic_cast<QWidget*>(g_mainWnd.load())) {
    // Kept above the main window it sits on.
    winId();
    owner->winId();
    if (windowHandle() != nullptr) windowHandle()->setTransientParent(owner->windowHandle());
  }

  container_ = new SkinContainer(this);
  container_->hide();

  surface_ = new QWidget(this);
  surface_->setObjectName(QStringLiteral("tavik_dvd_picture"));
  surface_->setAttribute(Qt::WA_NativeWindow);
  surface_->setAttribute(Qt::WA_DontCreateNativeAncestors);
  surface_->setAttribute(Qt::WA_OpaquePaintEvent);
  surface_->setAttribute(Qt::WA_NoSystemBackground);
  surface_->setAutoFillBackground(false);
  surface_->setMouseTracking(true);
  surface_->installEventFilter(this);
  surface_->setGeometry(QRect(QPoint(0, 0), kDockedPicture));
  resize(kDockedPicture);
  setFocusPolicy(Qt::StrongFocus);
}

VideoWindow::~VideoWindow() {
  if (g_videoWnd.load() == this) g_videoWnd = nullptr;
  if (skin_) skin_->ForgetWindow(container_);
}

MsgResult VideoWindow::HandleMessage(uint32_t, WParam, LParam) { return 0; }

void VideoWindow::SetFloating(bool floating) {
  if (floating == floating_ && (skin_ != nullptr) == floating) return;
  floating_ = floating;
  if (floating) {
    // The skin frames the picture: the container wears it behind the
    // picture's window, which moves into the skin's video area.
    skin_ = std::make_shared<Skin>();
    skin_->LoadSkin(QString::fromStdString(g_appFolder) + QStringLiteral("/skui/dvdplay.ui"));
    container_->setGeometry(0, 0, 340, 256);
    skin_->AttachWindow(container_);
    container_->show();
    container_->lower();
    resize(container_->size());
    const QRect area = skin_->ElementRect(QStringLiteral("m_video"));
    surface_->setGeometry(area.isEmpty() ? QRect(QPoint(10, 40), kFloatingPicture) : area);
    if (!container_->mask().isEmpty()) setMask(container_->mask());
  } else {
    if (skin_) skin_->DetachWindow(container_);
    skin_.reset();
    container_->hide();
    clearMask();
    surface_->setGeometry(QRect(QPoint(0, 0), kDockedPicture));
    resize(kDockedPicture);
  }
}

void VideoWindow::SizeVideo(QSize picture) {
  if (floating_) {
    const QRect area = skin_ ? skin_->ElementRect(QStringLiteral("m_video")) : QRect();
    const QPoint at = area.isEmpty() ? QPoint(10, 40) : area.topLeft();
    surface_->setGeometry(QRect(at, picture));
    resize(std::max(container_->width(), at.x() + picture.width()),
           std::max(container_->height(), at.y() + picture.height()));
  } else {
    surface_->setGeometry(QRect(QPoint(0, 0), picture));
    resize(picture);
  }
}

void VideoWindow::closeEvent(QCloseEvent* e) {
  // The window stays: it closes with the player only.
  e->ignore();
}

void VideoWindow::keyReleaseEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: player_->Navigate(libvlc_navigate_activate); break;
    case Qt::Key_Left: player_->Navigate(libvlc_navigate_left); break;
    case Qt::Key_Up: player_->Navigate(libvlc_navigate_up); break;
    case Qt::Key_Right: player_->Navigate(libvlc_navigate_right); break;
    case Qt::Key_Down: player_->Navigate(libvlc_navigate_down); break;
    default: QWidget::keyReleaseEvent(e); return;
  }
  e->accept();
}

void VideoWindow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && player_->menuShown()) {
    player_->Navigate(libvlc_navigate_activate);
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

bool VideoWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == surface_) {
    if (e->type() == QEvent::MouseButtonRelease) {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() == Qt::LeftButton && player_->menuShown()) player_->Navigate(libvlc_navigate_activate);
      setFocus();
    } else if (e->type() == QEvent::MouseMove) {
      surface_->setCursor(player_->menuShown() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
  }
  return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------------- player

VlcDvdPlayer::VlcDvdPlayer() {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &VlcDvdPlayer::Refresh);
  rewind_.setInterval(kRewindStepMs);
  connect(&rewind_, &QTimer::timeout, this, &VlcDvdPlayer::RewindStep);
}

VlcDvdPlayer::~VlcDvdPlayer() {
  poll_.stop();
  rewind_.stop();
  if (mp_ != nullptr) {
    libvlc_event_manager_t* em = libvlc_media_player_event_manager(mp_);
    // Detached first: no callback runs once these return.
    libvlc_event_detach(em, libvlc_MediaPlayerEncounteredError, &VlcDvdPlayer::EngineEvent, this);
    libvlc_event_detach(em, libvlc_MediaPlayerEndReached, &VlcDvdPlayer::EngineEvent, this);
    libvlc_media_player_stop(mp_);
    libvlc_media_player_release(mp_);
    mp_ = nullptr;
  }
  if (window_ != nullptr) {
    if (g_videoWnd.load() == static_cast<Window*>(window_.data())) g_videoWnd = nullptr;
    delete window_.data();
  }
}

bool VlcDvdPlayer::Create() {
  libvlc_instance_t* vlc = VlcInstance();
  if (vlc == nullptr) {
    g_dvdErrorCode = kDvdStatusNoPlayer;
    return false;
  }
  mp_ = libvlc_media_player_new(vlc);
  if (mp_ == nullptr) {
    g_dvdErrorCode = kDvdStatusNoPlayer;
    return false;
  }
  libvlc_event_attach(libvlc_media_player_event_manager(mp_), libvlc_MediaPlayerEncounteredError,
                      &VlcDvdPlayer::EngineEvent, this);
  libvlc_event_attach(libvlc_media_player_event_manager(mp_), libvlc_MediaPlayerEndReached,
                      &VlcDvdPlayer::EngineEvent, this);
  libvlc_video_set_mouse_input(mp_, 1);
  libvlc_video_set_key_input(mp_, 0);
  window_ = new VideoWindow(this);
  surfaceId_ = static_cast<unsigned long>(window_->surface()->winId());
  libvlc_media_player_set_xwindow(mp_, static_cast<uint32_t>(surfaceId_));
  g_videoWnd = window_.data();
  state_ = PlayerState::None;
  return true;
}

std::string VlcDvdPlayer::MediaLocation(const std::string& path, bool* isDevice) {
  struct stat st {};
  const bool device = ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  if (isDevice != nullptr) *isDevice = device;
  if (!device) return path;
  // "dvd://" + the device path, percent-encoded so that a '#' (which
  // would select a title) or a blank stays part of the path.
  return "dvd://" + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(path), "/")).toStdString();
}

bool VlcDvdPlayer::Open(const std::string& path) {
  if (mp_ == nullptr) return false;
  rewind_.stop();
  poll_.stop();
  libvlc_media_player_stop(mp_);
  state_ = PlayerState::None;
  currentTitle_ = currentChapter_ = currentTime_ = currentMs_ = 0;
  menuShown_ = false;
  ended_ = restarting_ = false;
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) {
    g_dvdErrorCode = kDvdStatusRenderFailed;
    LogLine("DVD player: %s cannot be opened", path.c_str());
    return false;
  }
  bool device = false;
  const std::string location = MediaLocation(path, &device);
  libvlc_media_t* media = device ? libvlc_media_new_location(VlcInstance(), location.c_str())
                                 : libvlc_media_new_path(VlcInstance(), location.c_str());
  if (media == nullptr) {
    g_dvdErrorCode = kDvdStatusRenderFailed;
    return false;
  }
  FindMenus(path);
  libvlc_media_player_set_media(mp_, media);
  libvlc_media_release(media);
  g_dvdErrorCode = kDvdStatusOk;
  state_ = PlayerState::Stopped;
  return true;
}

void VlcDvdPlayer::FindMenus(const std::string& path) {
  // The video manager's menu table holds the title menu, the first title
  // set's the root menu; a table at sector 0 is absent.
  hasTitleMenu_ = hasRootMenu_ = false;
  std::unique_ptr<DiscFiles> files = OpenDiscFiles(path);
  if (!files) return;
  auto tableAt = [&](const std::string& name, uint64_t field) {
    std::unique_ptr<DiscFile> f = files->Open(name);
    IfoTable head;
    uint32_t sector = 0;
    return f && ReadIfoBlock(*f, 0, kDvdSectorSize, &head) && head.Be32(field, &sector) && sector != 0;
  };
  hasTitleMenu_ = tableAt("VIDEO_TS.IFO", 0xC8);
  hasRootMenu_ = tableAt(TitleSetIfoName(1), 0xD0);
}

void VlcDvdPlayer::EngineEvent(const libvlc_event_t* event, void* self) {
  // On one of the engine's threads: nothing but a hand-over to the GUI thread.
  auto* player = static_cast<VlcDvdPlayer*>(self);
  if (event->type == libvlc_MediaPlayerEncounteredError) {
    QMetaObject::invokeMethod(player, [player] { player->OnEngineError(); }, Qt::QueuedConnection);
  } else if (event->type == libvlc_MediaPlayerEndReached) {
    QMetaObject::invokeMethod(player, [player] { player->OnEnded(); }, Qt::QueuedConnection);
  }
}

void VlcDvdPlayer::OnEnded() {
  // The title played to its end: the engine has stopped there. The player
  // says so (Stopped) and remembers where, so that Play, a chapter step, a
  // seek or a menu start from that title again.
  if (mp_ == nullptr || state_ == PlayerState::None) return;
  rewind_.stop();
  if (muted_) {
    libvlc_audio_set_mute(mp_, 0);
    muted_ = false;
  }
  ended_ = true;
  restarting_ = false;
  endedTitle_ = static_cast<int>(currentTitle_);
  endedChapter_ = static_cast<int>(currentChapter_);
  state_ = PlayerState::Stopped;
}

void VlcDvdPlayer::ApplyPending() {
  if (!restarting_ || mp_ == nullptr) return;
  // The engine names a title once it reads the disc again.
  if (libvlc_media_player_get_title(mp_) < 0 || libvlc_media_player_get_state(mp_) != libvlc_Playing) return;
  restarting_ = false;
  if (pendingMenu_ >= 0) {
    CallMenu(static_cast<Menu>(pendingMenu_));
    menuShown_ = true;
  } else {
    if (endedTitle_ > 0 && libvlc_media_player_get_title(mp_) != endedTitle_)
      libvlc_media_player_set_title(mp_, endedTitle_);
    if (pendingChapter_ > 0) libvlc_media_player_set_chapter(mp_, pendingChapter_ - 1);
    if (pendingTimeMs_ >= 0) libvlc_media_player_set_time(mp_, pendingTimeMs_);
  }
  pendingChapter_ = 0;
  pendingTimeMs_ = -1;
  pendingMenu_ = -1;
}

void VlcDvdPlayer::OnEngineError() {
  g_dvdErrorCode = kDvdStatusOpenWarning;
  LogLine("DVD player: the engine could not play the disc");
}

int VlcDvdPlayer::Play() {
  if (mp_ == nullptr || state_ == PlayerState::None) return kPlayFailed;
  if (firstShow_ && window_ != nullptr) {
    firstShow_ = false;
    window_->show();
    window_->update();
  }
  int result = kPlayOk;
  switch (state_) {
    case PlayerState::Stopped:
      if (ended_) {
        // The engine keeps its ended state until it is stopped; the title
        // that ended starts again once the engine plays.
        libvlc_media_player_stop(mp_);
        ended_ = false;
        restarting_ = true;
        currentTitle_ = static_cast<uint32_t>(endedTitle_);
        currentChapter_ = 1;
        currentTime_ = 0;
        currentMs_ = 0;
        pendingChapter_ = 0;
        pendingTimeMs_ = -1;
        pendingMenu_ = -1;
      }
      if (libvlc_media_player_play(mp_) == 0) {
        state_ = PlayerState::Playing;
        poll_.start();
      } else {
        restarting_ = false;
        result = kPlayFailed;
      }
      break;
    case PlayerState::GraphPaused:
    case PlayerState::Paused:
      libvlc_media_player_set_pause(mp_, 0);
      state_ = PlayerState::Playing;
      break;
    case PlayerState::Scanning:
      rewind_.stop();
      libvlc_media_player_set_rate(mp_, 1.0f);
      if (muted_) {
        libvlc_audio_set_mute(mp_, 0);
        muted_ = false;
      }
      state_ = PlayerState::Playing;
      break;
    default: break;
  }
  return result;
}

bool VlcDvdPlayer::Stop() {
  if (mp_ == nullptr || state_ == PlayerState::None) return false;
  switch (state_) {
    case PlayerState::Playing:
    case PlayerState::Paused:
    case PlayerState::Scanning:
      rewind_.stop();
      libvlc_media_player_set_rate(mp_, 1.0f);
      if (muted_) {
        libvlc_audio_set_mute(mp_, 0);
        muted_ = false;
      }
      libvlc_media_player_set_pause(mp_, 1);
      state_ = PlayerState::GraphPaused;
      break;
    case PlayerState::GraphPaused:
    case PlayerState::Stopped:
      // Stopped from the start: the next Play begins the disc anew.
      libvlc_media_player_stop(mp_);
      poll_.stop();
      currentTime_ = 0;
      currentMs_ = 0;
      ended_ = restarting_ = false;
      state_ = PlayerState::Stopped;
      break;
    default: break;
  }
  return true;
}

bool VlcDvdPlayer::TogglePause() {
  if (mp_ == nullptr || state_ == PlayerState::None) return false;
  if (state_ == PlayerState::Paused) {
    libvlc_media_player_set_pause(mp_, 0);
    state_ = PlayerState::Playing;
    return true;
  }
  if (state_ == PlayerState::Stopped) return false;  // nothing runs that could pause
  rewind_.stop();
  libvlc_media_player_set_rate(mp_, 1.0f);
  libvlc_media_player_set_pause(mp_, 1);
  state_ = PlayerState::Paused;
  return true;
}

// libvlc's own next/previous-chapter calls queue the step and then set the
// reported chapter to "reported + 1" (or - 1) themselves. When the engine's
// thread has already taken the step and reported the new chapter, that adds
// a second step to the report only: the picture plays chapter 2 while the
// player says 3 until the next chapter begins, and a mark taken meanwhile
// names the wrong chapter. Asking for the chapter by number reports exactly
// the chapter asked for. At either end of the title the step has no neighbour
// to name; there libvlc's own call decides (it leaves the report alone).
void VlcDvdPlayer::StepChapter(int step) {
  const int chapter = libvlc_media_player_get_chapter(mp_);
  const int count = libvlc_media_player_get_chapter_count(mp_);
  const int to = chapter + step;
  if (chapter >= 0 && to >= 0 && to < count) {
    libvlc_media_player_set_chapter(mp_, to);
  } else if (step > 0) {
    libvlc_media_player_next_chapter(mp_);
  } else {
    libvlc_media_player_previous_chapter(mp_);
  }
}

bool VlcDvdPlayer::NextChapter() {
  if (mp_ == nullptr || state_ != PlayerState::Playing) return false;
  if (restarting_) {
    pendingChapter_ = 1;  // after the last chapter the title starts again
    return true;
  }
  StepChapter(1);
  return true;
}

bool VlcDvdPlayer::PrevChapter() {
  if (mp_ == nullptr || state_ != PlayerState::Playing) return false;
  if (restarting_) {
    // From the end of the title: the chapter before the last one.
    pendingChapter_ = std::max(1, endedChapter_ - 1);
    return true;
  }
  StepChapter(-1);
  return true;
}

bool VlcDvdPlayer::FastForward() {
  if (mp_ == nullptr || (state_ != PlayerState::Playing && state_ != PlayerState::Scanning)) return false;
  rewind_.stop();
  if (muted_) {
    libvlc_audio_set_mute(mp_, 0);
    muted_ = false;
  }
  libvlc_media_player_set_rate(mp_, kScanRate);
  state_ = PlayerState::Scanning;
  return true;
}

bool VlcDvdPlayer::Rewind() {
  // The engine cannot play backwards: the picture steps back instead, muted,
  // until the title's start, where normal play resumes.
  if (mp_ == nullptr || (state_ != PlayerState::Playing && state_ != PlayerState::Scanning)) return false;
  libvlc_media_player_set_rate(mp_, 1.0f);
  if (!muted_) {
    libvlc_audio_set_mute(mp_, 1);
    muted_ = true;
  }
  state_ = PlayerState::Scanning;
  rewind_.start();
  return true;
}

void VlcDvdPlayer::RewindStep() {
  if (mp_ == nullptr || state_ != PlayerState::Scanning) {
    rewind_.stop();
    return;
  }
  const int64_t now = libvlc_media_player_get_time(mp_);
  const int64_t target = std::max<int64_t>(0, now - kRewindStepBackMs);
  libvlc_media_player_set_time(mp_, target);
  currentTime_ = TimeCodeFromSeconds(static_cast<uint32_t>(target / 1000));
  currentMs_ = static_cast<uint32_t>(target);
  if (target == 0) Play();
}

namespace {
// The engine's menu title (0) offers the menu calls as its chapters:
// Resume, Root, Title, ... While a menu shows, it names it by its chapter:
// 1 for the title menu, 2 for a root menu.
constexpr int kCallRootChapter = 1;
constexpr int kCallTitleChapter = 2;
constexpr int kTitleMenuChapter = 1;
constexpr int kRootMenuChapter = 2;
// How long a menu call may take to show its menu (an engine restart on a
// loaded machine included).
constexpr int kMenuWaitMs = 6000;
}  // namespace

void VlcDvdPlayer::CallMenu(Menu which) {
  if (libvlc_media_player_get_title(mp_) == 0) {
    // In a menu: its chapters call the others.
    libvlc_media_player_set_chapter(mp_, which == Menu::Title ? kCallTitleChapter : kCallRootChapter);
  } else if (which == Menu::Root) {
    // From a title the engine's menu title calls the title set's root menu.
    libvlc_media_player_set_title(mp_, 0);
  } else {
    // From a title the engine reaches only the root menu, but it starts a
    // disc in its title menu: start it again.
    libvlc_media_player_stop(mp_);
    libvlc_media_player_play(mp_);
  }
}

bool VlcDvdPlayer::MenuShows(Menu which) const {
  return libvlc_media_player_get_title(mp_) == 0 &&
         libvlc_media_player_get_chapter(mp_) == (which == Menu::Title ? kTitleMenuChapter : kRootMenuChapter);
}

bool VlcDvdPlayer::WaitForMenu(Menu which) {
  // The engine works on its own threads; the calls above return at once.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < kMenuWaitMs) {
    ApplyPending();
    if (!restarting_ && MenuShows(which)) return true;
    QThread::msleep(20);
  }
  return false;
}

bool VlcDvdPlayer::ShowMenu(Menu which) {
  if (mp_ == nullptr || state_ == PlayerState::None) return false;
  if (menuShown_) {
    // Back to where the menu was called from.
    if (resumeTitle_ > 0) {
      libvlc_media_player_set_title(mp_, resumeTitle_);
      libvlc_media_player_set_time(mp_, resumeTime_);
    }
    menuShown_ = false;
    resumeTitle_ = -1;
    Play();
    state_ = PlayerState::Playing;
    return true;
  }
  if (state_ != PlayerState::Playing && state_ != PlayerState::Scanning) return false;
  // The disc must have the menu: the engine offers menu calls on every disc.
  if (!(which == Menu::Title ? hasTitleMenu_ : hasRootMenu_)) return false;
  Play();
  if (restarting_) {
    pendingMenu_ = static_cast<int>(which);
    resumeTitle_ = endedTitle_;
    resumeTime_ = 0;
  } else {
    resumeTitle_ = libvlc_media_player_get_title(mp_);
    resumeTime_ = libvlc_media_player_get_time(mp_);
    CallMenu(which);
  }
  // Success is the menu on the screen, not the call taken.
  if (!WaitForMenu(which)) {
    LogLine("DVD player: the %s menu did not show", which == Menu::Title ? "title" : "root");
    pendingMenu_ = -1;
    resumeTitle_ = -1;
    return false;
  }
  menuShown_ = true;
  currentTitle_ = 0;
  state_ = PlayerState::Playing;
  return true;
}

bool VlcDvdPlayer::TitleMenu() { return ShowMenu(Menu::Title); }
bool VlcDvdPlayer::RootMenu() { return ShowMenu(Menu::Root); }

bool VlcDvdPlayer::PlayAtTime(uint32_t timeCode) {
  if (mp_ == nullptr || state_ == PlayerState::None) return false;
  if (ended_) Play();  // a seek after the end plays the title again from there
  if (restarting_) {
    pendingTimeMs_ = static_cast<int64_t>(TimeCodeSeconds(timeCode)) * 1000;
  } else {
    libvlc_media_player_set_time(mp_, static_cast<int64_t>(TimeCodeSeconds(timeCode)) * 1000);
  }
  currentTime_ = timeCode & 0x00FFFFFF;
  currentMs_ = TimeCodeSeconds(timeCode) * 1000;
  return true;
}

bool VlcDvdPlayer::PlayChapter(uint16_t title, uint16_t chapter) {
  if (mp_ == nullptr || state_ == PlayerState::None || chapter == 0) return false;
  if (state_ != PlayerState::Playing) Play();
  if (restarting_) {
    if (title != 0) endedTitle_ = title;
    pendingChapter_ = chapter;
    menuShown_ = false;
    return true;
  }
  if (title != 0 && static_cast<int>(title) != libvlc_media_player_get_title(mp_))
    libvlc_media_player_set_title(mp_, title);
  libvlc_media_player_set_chapter(mp_, chapter - 1);
  menuShown_ = false;
  return true;
}

bool VlcDvdPlayer::StopAndSetParentalLevel(int) {
  // Parental levels are not offered by the engine; the disc plays unrestricted.
  if (mp_ == nullptr) return false;
  if (state_ != PlayerState::Stopped && state_ != PlayerState::None) {
    rewind_.stop();
    libvlc_media_player_stop(mp_);
    poll_.stop();
    state_ = PlayerState::Stopped;
  }
  ended_ = restarting_ = false;
  return true;
}

bool VlcDvdPlayer::SetTitle(const QString& text) {
  if (window_ == nullptr) return false;
  window_->setWindowTitle(text);
  return true;
}

void VlcDvdPlayer::SetWindowMode(bool attach) {
  if (window_ != nullptr) window_->SetFloating(attach);
}

void VlcDvdPlayer::ResizeVideo(bool large) {
  if (window_ == nullptr) return;
  if (large) window_->move(window_->pos() + QPoint(32, 16));
  window_->SizeVideo(large ? kFloatingPicture : kDockedPicture);
  window_->show();
}

bool VlcDvdPlayer::TotalTitleTime(uint32_t* timeCode) {
  if (mp_ == nullptr || state_ == PlayerState::None) return false;
  const int64_t ms = libvlc_media_player_get_length(mp_);
  if (ms <= 0) return false;
  *timeCode = TimeCodeFromSeconds(static_cast<uint32_t>(ms / 1000));
  return true;
}

void VlcDvdPlayer::Navigate(unsigned mode) {
  if (mp_ == nullptr || state_ == PlayerState::None) return;
  libvlc_media_player_navigate(mp_, mode);
}

void VlcDvdPlayer::Refresh() {
  if (mp_ == nullptr || state_ == PlayerState::None) return;
  ApplyPending();
  // While the engine starts again after an end, it reports the disc's first
  // title: the title that ended is what the player shows.
  if (restarting_ || ended_) return;
  const int title = libvlc_media_player_get_title(mp_);
  const int chapter = libvlc_media_player_get_chapter(mp_);
  if (title >= 0) {
    // A title of the video manager (0) is a menu; a real title ends it.
    const bool inMenu = title == 0;
    if (inMenu) menuShown_ = true;
    else if (static_cast<uint32_t>(title) != currentTitle_ && menuShown_) menuShown_ = false;
    currentTitle_ = static_cast<uint32_t>(title);
  }
  if (chapter >= 0) currentChapter_ = static_cast<uint32_t>(chapter) + 1;
  if (state_ != PlayerState::Scanning || !rewind_.isActive()) {
    const int64_t ms = libvlc_media_player_get_time(mp_);
    // The engine's clock reads a few hundredths early at a chapter's first
    // picture; a tenth of a second of slack keeps such a start on its second.
    if (ms >= 0) {
      currentTime_ = TimeCodeFromSeconds(static_cast<uint32_t>((ms + kClockSlackMs) / 1000));
      currentMs_ = static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
    }
  }
}

}  // namespace tavik
