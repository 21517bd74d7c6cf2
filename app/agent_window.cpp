// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/agent_window.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "app/splash.h"
#include "app/startup_sound.h"
#include "app/tavik_app.h"
#include "core/state.h"
#include "ui/qt_dispatcher.h"

namespace tavik {

AgentWindow::AgentWindow(Factories factories, Options options) : QWidget(nullptr, Qt::Window) {
  setWindowTitle(QStringLiteral("Tavik Agent"));
  setFixedSize(207, 39);
  auto* text = new QLabel(QStringLiteral("Tavik agent window"), this);
  text->setGeometry(66, 5, 138, 16);
  SetDispatcher(GuiDispatcher());

  // 1. The start-up sound, not waited for.
  if (options.playSound) sound_ = PlayStartupSound(options.soundFile, this);
  // 2. The splash picture.
  QPointer<QWidget> splash = options.showSplash ? SplashWindow::Show(kSplashMs) : nullptr;
  // 3. The common skin, shared by the plain dialogs; the agent wears it too.
  NewSkin(g_commonSkin)->LoadSkin(QString::fromStdString(g_appFolder) + QStringLiteral("/skui/common.ui"));
  g_commonSkin->AttachWindow(this);
  // Its colours become the program's, so that every dialog and message
  // matches the skinned windows.
  if (g_commonSkin->HasPalette()) QApplication::setPalette(g_commonSkin->Palette());

  // 4. The three windows, created in this order. The list window's place is
  // chosen so that the arrangement sits in the middle of the screen; each
  // window's rectangle is taken once it is shown.
  list_ = factories.list ? factories.list() : nullptr;
  main_ = factories.main ? factories.main() : nullptr;
  guide_ = factories.guide ? factories.guide() : nullptr;
  QRect screen(0, 0, 1280, 800);
  if (QScreen* s = QGuiApplication::primaryScreen()) screen = s->availableGeometry();
  auto sizeOf = [](QWidget* w) { return w != nullptr ? w->size() : QSize(); };
  if (list_ != nullptr) {
    list_->move(ListCreationPoint(sizeOf(list_), sizeOf(main_), sizeOf(guide_), screen));
    list_->show();
    listRect_ = list_->frameGeometry();
  }
  if (main_ != nullptr) {
    main_->move(MainPlace(listRect_));
    main_->show();
    mainRect_ = main_->frameGeometry();
  }
  if (guide_ != nullptr) {
    guide_->move(GuidePlace(listRect_, mainRect_));
    guide_->show();
    guideRect_ = guide_->frameGeometry();
  }
  if (splash) splash->raise();  // over the new windows, also without a window manager
  // 5. Known to the others from now on.
  g_agentWnd = this;

  // 6. Timer 0 hides this window, timer 2 keeps the windows in place, and
  // timer 1 stops all three after a second.
  hideTimer_.setInterval(kHideTimerMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    if (g_agentWnd.load() != nullptr) hide();
  });
  stopTimer_.setInterval(kStopTimerMs);
  stopTimer_.setSingleShot(true);
  connect(&stopTimer_, &QTimer::timeout, this, [this] {
    hideTimer_.stop();
    stopTimer_.stop();
    placeTimer_.stop();
  });
  placeTimer_.setInterval(kPlaceTimerMs);
  connect(&placeTimer_, &QTimer::timeout, this, &AgentWindow::PlaceWindows);
  hideTimer_.start();
  stopTimer_.start();
  placeTimer_.start();
}

AgentWindow::~AgentWindow() {
  if (g_agentWnd.load() == this) g_agentWnd = nullptr;
  delete guide_.data();
  delete main_.data();
  delete list_.data();
}

MsgResult AgentWindow::HandleMessage(uint32_t, WParam, LParam) { return 0; }

QPoint AgentWindow::ListPlace(const QRect& l) { return {l.left() + 50, l.top() + 10}; }

QPoint AgentWindow::MainPlace(const QRect& l) { return {l.left() + l.width() / 3, l.top() + l.height() / 4}; }

QPoint AgentWindow::GuidePlace(const QRect& l, const QRect& m) {
  return {l.left() + l.width() / 3 + m.width(), l.top() + l.height() / 4};
}

QPoint AgentWindow::ListCreationPoint(const QSize& list, const QSize& main, const QSize& guide, const QRect& screen) {
  // Arranged, the windows span from L.left + 50 to L.left + W/3 + main + guide
  // across, and the main window starts H/4 below L.top.
  const int w = list.width(), h = list.height();
  const int span = w / 3 + main.width() + guide.width() - 50;
  const int left = screen.center().x() - span / 2 - 50;
  const int top = screen.center().y() - std::max(main.height(), guide.height()) / 2 - h / 4;
  return {std::max(left, screen.left() - 50), std::max(top, screen.top() - 10)};
}

void AgentWindow::PlaceWindows() {
  if (list_ != nullptr) list_->move(ListPlace(listRect_));
  if (main_ != nullptr) main_->move(MainPlace(listRect_));
  if (guide_ != nullptr) guide_->move(GuidePlace(listRect_, mainRect_));
}

}  // namespace tavik
