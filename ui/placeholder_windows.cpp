/*
 * Provides the main and guide windows that DefaultWindowFactories hands to the agent window,
 * alongside ListWindow. Each window registers through a global handle (g_mainWnd, g_guideWnd),
 * attaches its skin with a .ui path, lists named objects with a label and a tip, and acts on
 * clicks by object name. g_guideVisible is the state they share. The main window's guide button,
 * the guide's close button and MSG_PLACE set it, and restoring the main window reads it to decide
 * whether the guide reappears. Minimising hides the list and guide windows without changing the
 * flag, so restoring brings back only what was showing.
 */
#include "ui/placeholder_windows.h"

#include <QApplication>
#include <QEvent>
#include <QTextBrowser>
#include <QUrl>

#include "app/keep_awake.h"
#include "app/open_url.h"
#include "app/tavik_app.h"
#include "core/log.h"
#include "core/state.h"
#include "ui/drive_dialog.h"
#include "ui/list_window.h"
#include "ui/quit_dialog.h"
#include "ui/resources.h"

namespace tavik {

// ---------------------------------------------------------------- main

PlaceholderMainWindow::PlaceholderMainWindow() : SkinnedWindow(&g_mainWnd) {
  setWindowTitle(QStringLiteral("Aurilex"));
  // The keep-awake object lives exactly as long as the main window and goes with it through the
  // unique_ptr.
  keepAwake_ = std::make_unique<KeepDisplayAwake>();
  AttachSkin(g_mainSkin, QStringLiteral("skui/main.ui"));
}

PlaceholderMainWindow::~PlaceholderMainWindow() = default;

std::vector<FallbackObject> PlaceholderMainWindow::FallbackObjects() const {
  // b only converts three Latin-1 literals into a FallbackObject.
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
  // The play position is the one object with position set, appended after the 19 buttons.
  FallbackObject hue = b("m_hue", "Position", "Play position");
  hue.position = true;
  objects.push_back(hue);
  return objects;
}

// The main window ignores every message and answers 0.
MsgResult PlaceholderMainWindow::HandleMessage(uint32_t, WParam, LParam) { return 0; }

void PlaceholderMainWindow::OnObjectClicked(const QString& name) {
  if (name == QLatin1String("m_close")) {
    QuitDialog dialog(this);
    dialog.exec();
  } else if (name == QLatin1String("m_min")) {
    MinimiseAll();
  } else if (name == QLatin1String("m_help")) {
    // The cast yields null when g_guideWnd holds no QWidget; the flag below flips anyway.
    if (auto* guide = dynamic_cast<QWidget*>(g_guideWnd.load())) {
      if (g_guideVisible) guide->hide();
      else guide->show();
    }
    g_guideVisible = !g_guideVisible;
  } else if (name == QLatin1String("m_www")) {
    OpenUrl(kMakerWebAddress, 1);
  } else if (name == QLatin1String("m_path")) {
    RunDriveDialog(this);
  } else {
    LogLine("main window: %s has nothing to act on yet", qPrintable(name));
  }
}

// The flag is left as it was, so changeEvent shows the guide again on restore only if it was
// visible before.
void PlaceholderMainWindow::MinimiseAll() {
  if (auto* list = dynamic_cast<QWidget*>(g_listWnd.load())) list->hide();
  if (auto* guide = dynamic_cast<QWidget*>(g_guideWnd.load())) guide->hide();
  showMinimized();
}

// Only window-state changes matter here. Minimising hides the list and guide windows. Restoring
// always shows the list, shows the guide only when g_guideVisible is set, and raises the main
// window above both.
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

// ---------------------------------------------------------------- guide

PlaceholderGuideWindow::PlaceholderGuideWindow() : SkinnedWindow(&g_guideWnd) {
  setWindowTitle(QStringLiteral("Tavik Guide"));
  AttachSkin(g_guideSkin, QStringLiteral("skui/guide.ui"));
  // PlaceContent gives the rectangle of the skin's "h_page" area, with 300x300 passed as the size
  // to use.
  const QRect area = PlaceContent(QStringLiteral("h_page"), QSize(300, 300));
  page_ = new QTextBrowser(this);
  page_->setObjectName(QStringLiteral("guide_page"));
  page_->setGeometry(area);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setOpenLinks(true);
  // External links open outside the program; others are followed inside the browser, where back
  // and forward work on them.
  page_->setOpenExternalLinks(true);
  QPalette pal = page_->palette();
  pal.setColor(QPalette::Base, QColor(0x12, 0x16, 0x1d));
  pal.setColor(QPalette::Text, QColor(0xd8, 0xe0, 0xea));
  page_->setPalette(pal);
  page_->setSource(QUrl::fromLocalFile(HomePage()), QTextDocument::HtmlResource);
  page_->show();
}

QString PlaceholderGuideWindow::HomePage() const {
  return QString::fromStdString(g_appFolder) + QStringLiteral("/guide/welcome.gud");
}

std::vector<FallbackObject> PlaceholderGuideWindow::FallbackObjects() const {
  return {{QStringLiteral("h_back"), QStringLiteral("Back"), QStringLiteral("Back")},
          {QStringLiteral("h_forward"), QStringLiteral("Forward"), QStringLiteral("Forward")},
          {QStringLiteral("h_home"), QStringLiteral("Home"), QStringLiteral("Guide home page")},
          {QStringLiteral("h_mail"), QStringLiteral("Mail"), QStringLiteral("Write to the Tavik team")},
          {QStringLiteral("h_close"), QStringLiteral("Close"), QStringLiteral("Close the guide")}};
}

MsgResult PlaceholderGuideWindow::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  if (msg == MSG_PLACE) {
    // The guide sits 2 pixels right of the x sent. For example, the options dialog sends its right
    // edge 600, and the guide moves to (602, y).
    move(static_cast<int>(wParam) + 2, static_cast<int>(lParam));
    show();
    g_guideVisible = true;
  }
  return 0;
}

void PlaceholderGuideWindow::OnObjectClicked(const QString& name) {
  if (name == QLatin1String("h_close")) {
    hide();
    g_guideVisible = false;
  } else if (name == QLatin1String("h_home")) {
    // Home reloads the welcome page from disk, on the same path as at construction.
    page_->setSource(QUrl::fromLocalFile(HomePage()), QTextDocument::HtmlResource);
  } else if (name == QLatin1String("h_back")) {
    page_->backward();
  } else if (name == QLatin1String("h_forward")) {
    page_->forward();
  } else if (name == QLatin1String("h_mail")) {
    // Mail opens a local .eml file under the program folder as a file URL.
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(g_appFolder) + QStringLiteral("/misc/toa.eml"))
                .toString()
                .toStdString(),
            1);
  }
}

// Each factory makes a new window per call; the agent window creates and places them.
AgentWindow::Factories DefaultWindowFactories() {
  AgentWindow::Factories f;
  f.list = [] { return new ListWindow; };
  f.main = [] { return new PlaceholderMainWindow; };
  f.guide = [] { return new PlaceholderGuideWindow; };
  return f;
}

}  // namespace tavik
