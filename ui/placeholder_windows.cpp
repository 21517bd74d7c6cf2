#include "ui/placeholder_windows.h"

#include <QApplication>
#include <QEvent>
#include <QUrl>

#include "app/keep_awake.h"
#include "app/open_url.h"
#include "app/tavik_app.h"
#include "core/log.h"
#include "core/state.h"
#include "ui/controls/icon_list_box.h"
#include "ui/guide_window.h"
#include "ui/options_dialog.h"
#include "ui/quit_dialog.h"
#include "ui/resources.h"

namespace tavik {

// ---------------------------------------------------------------- list

PlaceholderListWindow::PlaceholderListWindow() : SkinnedWindow(&g_listWnd) {
  setWindowTitle(QStringLiteral("Tavik Items"));
  AttachSkin(g_listSkin, QStringLiteral("skui/list.ui"));
  const QRect well = PlaceContent(QStringLiteral("l_items"), QSize(232, 206));
  list_ = new IconListBox(this);
  list_->setGeometry(well);
  list_->SetBackground(ResourcePixmap(kResListBackground, well.size(), devicePixelRatioF()));
  list_->show();
}

std::vector<FallbackObject> PlaceholderListWindow::FallbackObjects() const {
  return {{QStringLiteral("l_b_goto"), QStringLiteral("Folder"), QStringLiteral("Output folder")},
          {QStringLiteral("l_b_inf"), QStringLiteral("Tags"), QStringLiteral("Format and tags of the selected item")},
          {QStringLiteral("l_b_del"), QStringLiteral("Uncheck"), QStringLiteral("Uncheck the selected item")},
          {QStringLiteral("l_b_ok"), QStringLiteral("Rip"), QStringLiteral("Start ripping the checked items")}};
}

void PlaceholderListWindow::OnObjectClicked(const QString& name) {
  LogLine("list window: %s has nothing to act on yet", qPrintable(name));
}

// ---------------------------------------------------------------- main

PlaceholderMainWindow::PlaceholderMainWindow() : SkinnedWindow(&g_mainWnd) {
  setWindowTitle(QStringLiteral("Aurilex"));
  keepAwake_ = std::make_unique<KeepDisplayAwake>();
  AttachSkin(g_mainSkin, QStringLiteral("skui/main.ui"));
}

PlaceholderMainWindow::~PlaceholderMainWindow() = default;

std::vector<FallbackObject> PlaceholderMainWindow::FallbackObjects() const {
  auto b = [](const char* name, const char* label, const char* tip) {
    return FallbackObject{QString::fromLatin1(name), QString::fromLatin1(label), QString::fromLatin1(tip)};
  };
  std::vector<FallbackObject> objects = {
      b("m_path", "Drive", "Choose a drive or disc"),
      b("m_misc", "Options", "Options"),
      b("m_help", "Guide", "Show or hide the guide"),
      b("m_www", "Web", "Visit the Tavik home page"),
      b("m_pre", "|<", "Previous track or chapter"),
      b("m_back", "<<", "Fast backward"),
      b("m_play", "Play", "Play"),
      b("m_stop", "Stop", "Stop / pause"),
      b("m_ahead", ">>", "Fast forward"),
      b("m_nxt", ">|", "Next track or chapter"),
      b("m_dvd_title", "Menu", "DVD title menu"),
      b("m_dvd_wnd", "Video", "Dock or undock the video window"),
      b("m_begin", "Begin", "Mark the clip's beginning"),
      b("m_end", "End", "Mark the clip's end"),
      b("m_eye", "Preview", "Preview the marked clip"),
      b("m_add", "Add", "Add the marked clip to the list"),
      b("m_clean", "Clear", "Clear the clip marks"),
      b("m_min", "Minimise", "Minimise"),
      b("m_close", "Quit", "Quit Tavik"),
  };
  FallbackObject hue = b("m_hue", "Position", "Play position");
  hue.position = true;
  objects.push_back(hue);
  return objects;
}

MsgResult PlaceholderMainWindow::HandleMessage(uint32_t, WParam, LParam) { return 0; }

void PlaceholderMainWindow::OnObjectClicked(const QString& name) {
  if (name == QLatin1String("m_close")) {
    QuitDialog dialog(this);
    dialog.exec();
  } else if (name == QLatin1String("m_misc")) {
    RunOptionsDialog(this);
  } else if (name == QLatin1String("m_min")) {
    MinimiseAll();
  } else if (name == QLatin1String("m_help")) {
    if (auto* guide = dynamic_cast<QWidget*>(g_guideWnd.load())) {
      if (g_guideVisible) guide->hide();
      else guide->show();
    }
    g_guideVisible = !g_guideVisible;
  } else if (name == QLatin1String("m_www")) {
    OpenUrl(kMakerWebAddress, 1);
  } else {
    LogLine("main window: %s has nothing to act on yet", qPrintable(name));
  }
}

void PlaceholderMainWindow::MinimiseAll() {
  if (auto* list = dynamic_cast<QWidget*>(g_listWnd.load())) list->hide();
  if (auto* guide = dynamic_cast<QWidget*>(g_guideWnd.load())) guide->hide();
  showMinimized();
}

void PlaceholderMainWindow::changeEvent(QEvent* e) {
  SkinnedWindow::changeEvent(e);
  if (e->type() != QEvent::WindowStateChange) return;
  auto* list = dynamic_cast<QWidget*>(g_listWnd.load());
  auto* guide = dynamic_cast<QWidget*>(g_guideWnd.load());
  if (isMinimized()) {
    if (list != nullptr) list->hide();
    if (guide != nullptr) guide->hide();
  } else {
    if (list != nullptr) list->show();
    if (guide != nullptr && g_guideVisible) guide->show();
    raise();
  }
}

AgentWindow::Factories DefaultWindowFactories() {
  AgentWindow::Factories f;
  f.list = [] { return new PlaceholderListWindow; };
  f.main = [] { return new PlaceholderMainWindow; };
  f.guide = [] { return new GuideWindow; };
  return f;
}

}  // namespace tavik
