// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_window.h"

#include <QEvent>
#include <QMoveEvent>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <optional>

#include "ui/keep_awake.h"
#include "ui/open_url.h"
#include "ui/window_skins.h"
#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "dvd/chapter_start.h"
#include "dvd/ifo_reader.h"
#include "ui/cd_player.h"
#include "ui/drive_dialog.h"
#include "ui/dvd_info_dialog.h"
#include "ui/list_ops.h"
#include "ui/options_dialog.h"
#include "ui/quit_dialog.h"
#include "ui/window_place.h"

namespace tavik {

namespace {

constexpr const char* kFloatProgram = "vistel.dpt";
constexpr int kParentalLevel = 1;

QWidget* AsWidget(WindowHandle w) { return dynamic_cast<QWidget*>(w); }

// The track list takes the clip and track rows; a list window that keeps its
// rows itself registers only as the list window.
WindowHandle TrackList() {
  WindowHandle w = g_trackListWnd.load();
  return w != nullptr ? w : g_listWnd.load();
}

}  // namespace

// ---------------------------------------------------------------- clip bar

ClipBar::ClipBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tavik_clip_bar"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void ClipBar::Set(bool shown, uint32_t beginSeconds, uint32_t endSeconds, uint32_t titleSeconds) {
  if (shown == shown_ && beginSeconds == begin_ && endSeconds == end_ && titleSeconds == title_) return;
  shown_ = shown;
  begin_ = beginSeconds;
  end_ = endSeconds;
  title_ = titleSeconds;
  update();
}

void ClipBar::paintEvent(QPaintEvent*) {
  if (!shown_ || title_ == 0) return;
  // The lane runs from x 95 to 350 of the window; marks past the title's
  // end are drawn at its end.
  const auto at = [this](uint32_t s) {
    return 95 + static_cast<int>(255ull * std::min(s, title_) / title_);
  };
  const int left = at(begin_), right = at(end_);
  QPainter p(this);
  p.translate(-kOrigin);
  const QColor dark(10, 10, 10), grey(100, 100, 100), fill(255, 255, 255);
  p.setBrush(fill);
  if (right > left) {
    p.setPen(dark);
    p.drawRect(QRect(left - 1, 214, right - left + 1, 6));
    p.setPen(grey);
    p.drawRect(QRect(left, 215, right - left - 1, 4));
  } else {
    p.setPen(dark);
    p.drawRect(QRect(left - 1, 214, 1, 6));
  }
}

// ---------------------------------------------------------------- window

MainWindow::MainWindow() : MainWindow(Options{}) {}

MainWindow::MainWindow(Options options) : SkinnedWindow(&g_mainWnd), options_(std::move(options)) {
  setWindowTitle(QStringLiteral("Aurilex"));
  if (!options_.makePlayer) options_.makePlayer = [] { return std::make_unique<VlcDvdPlayer>(); };
  keepAwake_ = std::make_unique<KeepDisplayAwake>();
  cd_ = std::make_unique<CdTrackPlayer>();
  g_floatWnd = nullptr;
  for (int i = 0; i < kTimerCount; ++i) {
    QTimer& t = timers_[static_cast<size_t>(i)];
    if (kTimerPeriods[i] > 0) t.setInterval(kTimerPeriods[i]);
    connect(&t, &QTimer::timeout, this, [this, i] { Tick(i); });
  }
  Initialise();
}

MainWindow::~MainWindow() {
  for (QTimer& t : timers_) t.stop();
  cd_.reset();
  player_.reset();
}

void MainWindow::Initialise() {
  // The skin, its objects and the window's registration.
  AttachSkin(g_mainSkin, QStringLiteral("skui/main.ui"));
  timers_[0].start();
  if (options_.startFloatProgram && !g_safeMode) {
    // The float program is optional: started only when it is there.
    const QString program = QString::fromStdString(g_appFolder) + QLatin1Char('/') + QLatin1String(kFloatProgram);
    if (QFileInfo(program).isExecutable()) QProcess::startDetached(program, {QStringLiteral("zulop")});
  }
  timers_[1].start();
  clipBar_ = new ClipBar(this);
  const QRect lane = skin() != nullptr ? skin()->ElementRect(QStringLiteral("m_cliplane")) : QRect();
  clipBar_->setGeometry(QRect(ClipBar::kOrigin, QSize(262, 12)));
  (void)lane;
  clipBar_->raise();
  clipBar_->show();
  readout_ = new MainReadout(this, skin(), [this] { return ReadoutState(); });
  timers_[2].start();
  timers_[4].start();
  if (skinObjects() != nullptr) positionObject_ = skinObjects()->FindObject(QStringLiteral("m_hue"));
  if (CreatePlayer()) {
    player_->SetTitle(QStringLiteral("Aurilex"));
    player_->StopAndSetParentalLevel(kParentalLevel);
  }
  FreeTitleSetRuns();
  if (g_pcmRing.capacity == 0) g_pcmRing.Allocate(kRingBytes >> 20);
  if (g_sectorRing.capacity == 0) g_sectorRing.Allocate(kRingBytes >> 20);
  InstallTitleCommands();
}

std::vector<FallbackObject> MainWindow::FallbackObjects() const {
  auto b = [](const char* name, const char* label, const char* tip) {
    return FallbackObject{QString::fromLatin1(name), QString::fromLatin1(label), QString::fromLatin1(tip)};
  };
  std::vector<FallbackObject> objects = {
      b("m_path", "Drive", "Choose a drive or disc"),   b("m_misc", "Options", "Options"),
      b("m_help", "Guide", "Show or hide the guide"),   b("m_www", "Web", "Visit the Tavik home page"),
      b("m_pre", "|<", "Previous track or chapter"),    b("m_back", "<<", "Fast backward"),
      b("m_play", "Play", "Play"),                      b("m_stop", "Stop", "Stop / pause"),
      b("m_ahead", ">>", "Fast forward"),               b("m_nxt", ">|", "Next track or chapter"),
      b("m_dvd_title", "Menu", "DVD title menu"),       b("m_dvd_wnd", "Video", "Dock or undock the video window"),
      b("m_begin", "Begin", "Mark the clip's beginning"), b("m_end", "End", "Mark the clip's end"),
      b("m_eye", "Preview", "Preview the marked clip"), b("m_add", "Add", "Add the marked clip to the list"),
      b("m_clean", "Clear", "Clear the clip marks"),    b("m_min", "Minimise", "Minimise"),
      b("m_close", "Quit", "Quit Tavik"),
  };
  FallbackObject hue = b("m_hue", "Position", "Play position");
  hue.position = true;
  objects.push_back(hue);
  return objects;
}

QString MainWindow::SpaceCommand() const {
  if (DvdMode()) return QStringLiteral("m_stop");
  if (CdMode()) return cd_ != nullptr && cd_->playing() ? QStringLiteral("m_stop") : QStringLiteral("m_play");
  return {};
}

bool MainWindow::DvdMode() const { return g_discKind == kDiscDvd; }
bool MainWindow::CdMode() const { return g_discKind == kDiscAudioCd; }

ClipMark* MainWindow::CurrentClip() {
  const uint8_t n = g_clipCount.load();
  return n < kMaxItems ? &g_clips[n] : nullptr;
}

void MainWindow::ResetCurrentClip() {
  if (ClipMark* c = CurrentClip()) *c = ClipMark{1, 1, 0, 0, 0};
}

bool MainWindow::CreatePlayer() {
  std::unique_ptr<DvdPreviewPlayer> made = options_.makePlayer ? options_.makePlayer() : nullptr;
  if (made == nullptr || !made->Create()) {
    player_.reset();
    return false;
  }
  player_ = std::move(made);
  return true;
}

void MainWindow::OpenDisc() {
  // The chosen drive, image or folder, not whatever disc happens to be in a drive.
  if (player_ == nullptr) return;
  player_->Open(g_drivePath);
  player_->SetTitle(QStringLiteral("Aurilex"));
  player_->StopAndSetParentalLevel(kParentalLevel);
  titleSeconds_ = 0;
  elapsedSeconds_ = 0;
  knownTitle_ = 0;
}

void MainWindow::OnObjectClicked(const QString& name) { RunCommand(name); }

void MainWindow::RunCommand(const QString& rawName) {
  // When a command is taken: kAnyTime also while a job runs; kNoJob in any
  // mode without a job; kCd in CD mode; kDvd in DVD mode with a player;
  // kDvdClip there too, with a clip to mark (every clip command waits while
  // the clip table is full). A name matches at most one entry per mode.
  enum Scope { kAnyTime, kNoJob, kCd, kDvd, kDvdClip };
  using Run = void (*)(MainWindow& w, DvdPreviewPlayer* p, ClipMark* c);
  struct Command {
    const char* name;
    Scope scope;
    Run run;
  };
  static const Command kCommands[] = {
      {"m_close", kAnyTime,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) {
         QuitDialog dialog(&w);
         dialog.exec();
       }},
      {"m_min", kAnyTime, [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) { w.MinimiseAll(); }},
      {"m_help", kAnyTime,
       [](MainWindow&, DvdPreviewPlayer*, ClipMark*) {
         if (QWidget* guide = AsWidget(g_guideWnd.load())) {
           if (g_guideVisible) guide->hide();
           else guide->show();
         }
         g_guideVisible = !g_guideVisible;
       }},
      {"m_www", kAnyTime, [](MainWindow&, DvdPreviewPlayer*, ClipMark*) { OpenUrl(kMakerWebAddress, 1); }},
      {"m_dvd_wnd", kAnyTime,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) {
         if (w.DvdMode()) w.ToggleDocking();
       }},

      {"m_path", kNoJob,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) {
         if (w.CdMode()) w.StopCdPlay();
         RunDriveDialog(&w);
       }},
      {"m_misc", kNoJob, [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) { RunOptionsDialog(&w); }},

      {"m_play", kCd, [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) { w.PlayCdTrack(); }},
      {"m_stop", kCd, [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) { w.StopCdPlay(); }},
      {"m_pre", kCd,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) {
         if (g_currentItem.load() > 1) {
           g_currentItem = static_cast<uint8_t>(g_currentItem.load() - 1);
           w.PlayCdTrack();
           SendMsg(TrackList(), MSG_LIST_OP, kListOpSelectCurrent, 0);
         }
       }},
      {"m_nxt", kCd,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark*) {
         if (g_currentItem.load() < g_trackCount) {
           g_currentItem = static_cast<uint8_t>(g_currentItem.load() + 1);
           w.PlayCdTrack();
           SendMsg(TrackList(), MSG_LIST_OP, kListOpSelectCurrent, 0);
         }
       }},

      {"m_play", kDvd, [](MainWindow&, DvdPreviewPlayer* p, ClipMark*) { p->Play(); }},
      {"m_stop", kDvd,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->TogglePause();
         w.previewing_ = false;
       }},
      {"m_pre", kDvd,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->Play();
         p->PrevChapter();
         w.previewing_ = false;
       }},
      {"m_nxt", kDvd,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->Play();
         p->NextChapter();
         w.previewing_ = false;
       }},
      {"m_back", kDvd,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->Play();
         p->Rewind();
         w.previewing_ = false;
       }},
      {"m_ahead", kDvd,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->Play();
         p->FastForward();
         w.previewing_ = false;
       }},

      {"m_dvd_title", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         p->Play();
         if (!p->TitleMenu()) p->RootMenu();
         w.previewing_ = false;
         w.ResetCurrentClip();
         w.timers_[5].start();
       }},
      {"m_begin", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark* c) {
         // A menu has no place in a title: marks there are ignored.
         if (p->menuShown() || p->currentTitle() == 0) return;
         w.lastBeginTime_ = p->currentTime();
         c->title = static_cast<uint16_t>(p->currentTitle());
         c->chapter = static_cast<uint16_t>(p->currentChapter());
         w.previewing_ = false;
         c->beginMs = p->currentTimeMs();
       }},
      {"m_end", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark* c) {
         if (p->menuShown() || p->currentTitle() == 0) return;
         c->endMs = p->currentTimeMs();
         w.previewing_ = false;
       }},
      {"m_clean", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark*) {
         w.ResetCurrentClip();
         if (w.previewing_) {
           p->Stop();
           w.previewing_ = false;
         }
       }},
      {"m_add", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer*, ClipMark* c) {
         // A clip must end after it begins (the job cannot cut it otherwise).
         if (c->endMs <= c->beginMs || g_clipCount.load() >= kMaxItems) return;
         w.AddCurrentClip(*c);
       }},
      {"m_eye", kDvdClip,
       [](MainWindow& w, DvdPreviewPlayer* p, ClipMark* c) {
         if (c->beginMs == 0 || c->endMs == 0 || w.previewing_) return;
         w.previewing_ = true;
         p->Play();
         p->PlayAtTime(w.lastBeginTime_);
         w.timers_[7].start(static_cast<int>(g_settings.previewSeconds) * 1000);
       }},
  };

  const QString name = rawName.toLower();
  const bool job = g_jobRunning.load() != 0;
  DvdPreviewPlayer* p = player_.get();
  const bool cd = CdMode();
  const bool dvd = !cd && DvdMode() && p != nullptr;
  for (const Command& command : kCommands) {
    if (name != QLatin1String(command.name)) continue;
    bool taken = false;
    ClipMark* c = nullptr;
    switch (command.scope) {
      case kAnyTime: taken = true; break;
      case kNoJob: taken = !job; break;
      case kCd: taken = !job && cd; break;
      case kDvd: taken = !job && dvd; break;
      case kDvdClip:
        c = !job && dvd ? CurrentClip() : nullptr;
        taken = c != nullptr;
        break;
    }
    if (taken) {
      command.run(*this, p, c);
      return;
    }
  }
}

void MainWindow::OnPositionChanged(SkinObject& object, int32_t value) {
  if (&object == positionObject_ || object.GetName().compare(QLatin1String("m_hue"), Qt::CaseInsensitive) == 0)
    PositionChanged(value);
}

void MainWindow::PositionChanged(int32_t value) {
  if (!DvdMode()) return;
  const auto s = static_cast<uint32_t>(static_cast<double>(std::clamp<int32_t>(value, 0, 500)) * titleSeconds_ * 0.002);
  seekTime_ = TimeCodeFromSeconds(s);
  if (!seeking_ && s != lastSeekSeconds_) {
    seeking_ = true;
    lastSeekSeconds_ = s;
    timers_[6].start();
  }
}

MsgResult MainWindow::HandleMessage(uint32_t msg, WParam, LParam lParam) {
  if (msg != MSG_MAIN_COMMAND) return 0;
  switch (lParam) {
    case kCmdStopPlayback:
      if (DvdMode()) {
        if (player_) player_->Stop();
      } else if (CdMode()) {
        StopCdPlay();
      }
      break;
    case kCmdDeletePlayer:
      // The drive is freed for a job.
      timers_[3].stop();
      timers_[5].stop();
      timers_[7].stop();
      timers_[8].stop();
      timers_[9].stop();
      previewing_ = false;
      player_.reset();
      break;
    case kCmdToggleDocking: ToggleDocking(); break;
    case kCmdSeekToSlider:
      timers_[6].stop();
      if (player_) player_->PlayAtTime(seekTime_);
      seeking_ = false;
      break;
    case kCmdRecreatePlayer:
      if (!player_ && CreatePlayer()) {
        OpenDisc();
        // The user's docking choice stays as it was before the job.
        ApplyDocking();
        if (DvdMode()) {
          player_->Play();
          timers_[5].start();
        }
      }
      break;
    case kCmdDvdScanned:
      // A DVD was chosen: play it (a player deleted for a CD job is made anew).
      if (!player_) {
        if (!CreatePlayer()) break;
        ApplyDocking();
      }
      OpenDisc();
      ResetCurrentClip();
      player_->Play();
      // The drive dialog hid the video window while the disc changed.
      if (QWidget* v = player_->videoWindow()) {
        v->show();
        WindowMoved();
      }
      timers_[5].start();
      CollectDvdInfoForTitle(1);
      describedTitle_ = 1;
      describedStream_ = g_settings.dvdStreamIndex;
      break;
    default: break;
  }
  return 0;
}

void MainWindow::Tick(int id) {
  QTimer& t = timers_[static_cast<size_t>(id)];
  switch (id) {
    case 0:
      if (QWidget* agent = AsWidget(g_agentWnd.load()); agent != nullptr && agent->isVisible()) agent->hide();
      break;
    case 1:
      if (WindowHandle f = g_floatWnd.load()) {
        t.stop();
        (void)f;
        WindowMoved();
      }
      break;
    case 2:
      DrawClipBar();
      KeepPositionRunning();
      if (DvdMode() && ReportedTitle() != 0 && ReportedTitle() != describedTitle_) DescribePlayedTitle();
      break;
    case 3: {
      if (DvdMode()) {
        elapsedSeconds_ = player_ ? TimeCodeSeconds(player_->currentTime()) : 0;
      } else {
        ++elapsedSeconds_;
      }
      // No length (a failed open, a zero-length title): nothing to show.
      if (titleSeconds_ == 0) {
        t.stop();
        elapsedSeconds_ = 0;
        break;
      }
      if (!seeking_) SetPositionDisplay(elapsedSeconds_);
      if (elapsedSeconds_ >= titleSeconds_) {
        t.stop();
        elapsedSeconds_ = 0;
      }
      break;
    }
    case 4:
      if (g_videoWnd.load() != nullptr && player_) {
        t.stop();
        ApplyDocking();
      }
      break;
    case 5: {
      uint32_t tc = 0;
      if (!player_ || player_->menuShown() || player_->currentTitle() == 0 || !player_->TotalTitleTime(&tc)) break;
      const uint32_t h = tc & 0xFF, m = (tc >> 8) & 0xFF, s = (tc >> 16) & 0xFF;
      const uint32_t seconds = TimeCodeSeconds(tc);
      if (h > 32 || m > 60 || s > 60 || seconds == 0) break;
      t.stop();
      titleSeconds_ = seconds;
      knownTitle_ = player_->currentTitle();
      timers_[3].start();
      DescribePlayedTitle();
      break;
    }
    case 6: SendMsg(this, MSG_MAIN_COMMAND, 0, kCmdSeekToSlider); break;
    case 7: {
      t.stop();
      const ClipMark* c = CurrentClip();
      if (c == nullptr || !player_) break;
      const uint32_t preview = g_settings.previewSeconds;
      const uint32_t endSeconds = c->endMs / 1000;
      const uint32_t target = endSeconds > preview ? endSeconds - preview : 0;
      player_->PlayAtTime(TimeCodeFromSeconds(target));
      timers_[8].start(static_cast<int>(preview) * 1000);
      break;
    }
    case 8:
      t.stop();
      if (player_) player_->Stop();
      previewing_ = false;
      break;
    default: break;
  }
}

void MainWindow::SetPositionDisplay(uint32_t elapsed) {
  if (positionObject_ == nullptr || titleSeconds_ == 0) return;
  positionObject_->SetPosition(static_cast<int32_t>(static_cast<double>(elapsed) / titleSeconds_ * 500));
}

void MainWindow::DrawClipBar() {
  // A title changed through a menu has a length of its own: read it anew.
  if (DvdMode() && player_ && !player_->menuShown() && player_->currentTitle() != 0 &&
      player_->currentTitle() != knownTitle_ && !timers_[5].isActive() && titleSeconds_ != 0) {
    titleSeconds_ = 0;
    timers_[3].stop();
    timers_[5].start();
  }
  const ClipMark* c = CurrentClip();
  const bool shown = DvdMode() && titleSeconds_ > 0 && c != nullptr;
  if (!shown) {
    clipBar_->Set(false, 0, 0, 0);
    return;
  }
  clipBar_->Set(true, c->beginMs / 1000, c->endMs / 1000, titleSeconds_);
  drawnBegin_ = c->beginMs / 1000;
  drawnEnd_ = c->endMs / 1000;
}

MainReadout::State MainWindow::ReadoutState() {
  MainReadout::State s;
  s.dvd = DvdMode() && player_ != nullptr;
  if (!s.dvd) return s;
  s.menu = player_->menuShown();
  s.title = player_->currentTitle();
  s.chapter = player_->currentChapter();
  s.ms = player_->currentTimeMs();
  s.clip = CurrentClip();
  return s;
}

uint32_t MainWindow::ReportedTitle() const {
  // A clip chosen in the list: the title it was marked in. (No clips, no
  // question to the list.)
  if (g_clipCount.load() == 0) return knownTitle_;
  const MsgResult item = SendMsg(TrackList(), MSG_LIST_OP, kListOpChosenItem, 0);
  if (item >= 1 && item <= g_clipCount.load() && g_clips[static_cast<size_t>(item - 1)].title != 0) {
    return g_clips[static_cast<size_t>(item - 1)].title;
  }
  return knownTitle_;
}

void MainWindow::DescribePlayedTitle() {
  // The information report describes the title being played (or the title
  // of the clip chosen in the list), with the audio stream chosen on the
  // options page.
  const uint32_t title = ReportedTitle();
  if (title != describedTitle_ || g_settings.dvdStreamIndex != describedStream_) {
    describedTitle_ = title;
    describedStream_ = g_settings.dvdStreamIndex;
    CollectDvdInfoForTitle(title);
  }
}

void MainWindow::KeepPositionRunning() {
  // The position display stops at the end of a title; when the title plays
  // again (Play, a chapter step or a seek after the end) it follows again.
  if (!DvdMode() || !player_ || titleSeconds_ == 0 || player_->state() != PlayerState::Playing) return;
  if (timers_[3].isActive() || timers_[5].isActive()) return;
  if (TimeCodeSeconds(player_->currentTime()) < titleSeconds_) timers_[3].start();
}

void MainWindow::AddCurrentClip(ClipMark& c) {
  // The chapter's start comes from the disc's tables: the job cuts from the
  // chapter's first sample, and the player's clock right after a jump is
  // neither settled nor exact. A chapter the tables do not know cannot be
  // cut, so the clip is not added.
  const std::optional<ChapterSpanMs> span = ReadDvdChapterSpanMs(g_drivePath, c.title, c.chapter);
  if (!span) {
    LogLine("clip not added: the disc gives no start for title %u chapter %u", c.title, c.chapter);
    return;
  }
  c.playStartMs = span->startMs;
  // Right after a chapter step the engine names the new chapter while its
  // clock still reads a few hundredths before the chapter's start: a mark
  // there belongs to the chapter's first picture. (The job cuts from the
  // chapter's first sample; a begin before it would silently shorten the
  // clip.)
  if (c.beginMs < span->startMs) {
    LogLine("clip begin %u ms moved to its chapter's start %u ms", c.beginMs, span->startMs);
    c.beginMs = span->startMs;
  }
  if (c.endMs <= c.beginMs) {
    LogLine("clip not added: it ends before its chapter starts (title %u chapter %u)", c.title, c.chapter);
    return;
  }
  const uint8_t n = g_clipCount.load();
  g_itemFormat[n] = kFormatMp3;
  SendMsg(TrackList(), MSG_LIST_FILL, 0, kListFillAppendClip);
  g_clipCount = static_cast<uint8_t>(n + 1);
  // For the user's sake the player goes to the clip's chapter; nothing
  // about the clip depends on it.
  if (DvdPreviewPlayer* p = player_.get()) {
    if (previewing_) {
      p->Stop();
      previewing_ = false;
    }
    p->Play();
    p->PlayChapter(c.title, c.chapter);
  }
  ResetCurrentClip();
}

void MainWindow::PlayCdTrack() {
  StopCdPlay();
  const int track = g_currentItem.load();
  elapsedSeconds_ = 0;
  titleSeconds_ = cd_->Play(g_drivePath, track);
  timers_[3].start();
}

void MainWindow::StopCdPlay() {
  timers_[3].stop();
  cd_->Stop();
  if (positionObject_ != nullptr) positionObject_->SetPosition(0);
}

QRect MainWindow::ScreenRect() const {
  QRect r = skin() != nullptr ? skin()->ElementRect(QStringLiteral("m_screen")) : QRect();
  if (r.isEmpty()) r = QRect(65, 46, 250, 141);
  return QRect(mapToGlobal(r.topLeft()), r.size());
}

void MainWindow::ApplyDocking() {
  // Puts the video window in the chosen place and look; it stays hidden
  // until the player first plays.
  QWidget* v = player_ ? player_->videoWindow() : nullptr;
  if (v == nullptr) return;
  const bool wasVisible = v->isVisible();
  if (!g_videoDocked) v->move(ScreenRect().topLeft());
  player_->SetWindowMode(!g_videoDocked);
  player_->ResizeVideo(!g_videoDocked);
  PlaceFloatingVideo();
  if (!wasVisible) v->hide();
  WindowMoved();
}

void MainWindow::ToggleDocking() {
  if (g_videoWnd.load() == nullptr || !player_ || !DvdMode()) return;
  g_videoDocked = !g_videoDocked;
  QWidget* v = player_->videoWindow();
  if (v != nullptr) v->hide();
  if (!g_videoDocked && v != nullptr) {
    // Floating: from where the docked picture was.
    v->move(ScreenRect().topLeft());
  }
  player_->SetWindowMode(!g_videoDocked);
  if (v != nullptr) v->show();
  player_->ResizeVideo(!g_videoDocked);
  PlaceFloatingVideo();
  WindowMoved();
}

void MainWindow::PlaceFloatingVideo() {
  // Floating, the video window goes beside the main window, never over its
  // controls, and on the screen.
  QWidget* v = player_ && !g_videoDocked ? player_->videoWindow() : nullptr;
  if (v == nullptr) return;
  const QScreen* s = screen();
  const QRect available = s != nullptr ? s->availableGeometry() : QRect(QPoint(0, 0), QSize(1024, 768));
  v->move(PlaceBeside(frameGeometry(), v->frameGeometry().size(), available));
}

void MainWindow::WindowMoved() {
  const QRect screen = ScreenRect();
  if (player_ && g_videoDocked) {
    if (QWidget* v = player_->videoWindow()) {
      v->move(screen.topLeft());
      v->resize(screen.size());
    }
  }
  if (WindowHandle f = g_floatWnd.load()) {
    const QPoint local = mapFromGlobal(screen.topLeft());
    SendMsg(f, MSG_PLACE, static_cast<WParam>(local.x()), local.y());
  }
}

void MainWindow::moveEvent(QMoveEvent* e) {
  SkinnedWindow::moveEvent(e);
  WindowMoved();
}

void MainWindow::MinimiseAll() {
  for (WindowHandle w : {g_floatWnd.load(), g_trackListWnd.load(), g_listWnd.load(), g_guideWnd.load()})
    if (QWidget* widget = AsWidget(w); widget != nullptr && widget->isWindow()) widget->hide();
  if (player_ && player_->videoWindow() != nullptr) {
    videoShownBeforeMinimise_ = player_->videoWindow()->isVisible();
    player_->videoWindow()->hide();
  }
  showMinimized();
}

void MainWindow::RestoreAll() {
  for (WindowHandle w : {g_floatWnd.load(), g_trackListWnd.load()})
    if (QWidget* widget = AsWidget(w); widget != nullptr && widget->isWindow()) widget->show();
  if (QWidget* list = AsWidget(g_listWnd.load())) list->show();
  if (QWidget* guide = AsWidget(g_guideWnd.load()); guide != nullptr && g_guideVisible) guide->show();
  if (player_ && player_->videoWindow() != nullptr && videoShownBeforeMinimise_) player_->videoWindow()->show();
  videoShownBeforeMinimise_ = false;
  raise();
  WindowMoved();
}

void MainWindow::changeEvent(QEvent* e) {
  SkinnedWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  auto* change = static_cast<QWindowStateChangeEvent*>(e);
  if (isMinimized()) {
    for (WindowHandle w : {g_floatWnd.load(), g_trackListWnd.load(), g_listWnd.load(), g_guideWnd.load()})
      if (QWidget* widget = AsWidget(w); widget != nullptr && widget->isWindow()) widget->hide();
    if (player_ && player_->videoWindow() != nullptr && player_->videoWindow()->isVisible()) {
      videoShownBeforeMinimise_ = true;
      player_->videoWindow()->hide();
    }
  } else if (change->oldState() & Qt::WindowMinimized) {
    RestoreAll();
  }
}

}  // namespace tavik
