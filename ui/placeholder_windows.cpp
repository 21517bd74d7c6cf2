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
#include "ui/controls/icon_list_box.h"
#include "ui/main_window.h"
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

// ---------------------------------------------------------------- guide

PlaceholderGuideWindow::PlaceholderGuideWindow() : SkinnedWindow(&g_guideWnd) {
  setWindowTitle(QStringLiteral("Tavik Guide"));
  AttachSkin(g_guideSkin, QStringLiteral("skui/guide.ui"));
  const QRect area = PlaceContent(QStringLiteral("h_page"), QSize(300, 300));
  page_ = new QTextBrowser(this);
  page_->setObjectName(QStringLiteral("guide_page"));
  page_->setGeometry(area);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setOpenLinks(true);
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
    page_->setSource(QUrl::fromLocalFile(HomePage()), QTextDocument::HtmlResource);
  } else if (name == QLatin1String("h_back")) {
    page_->backward();
  } else if (name == QLatin1String("h_forward")) {
    page_->forward();
  } else if (name == QLatin1String("h_mail")) {
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(g_appFolder) + QStringLiteral("/misc/toa.eml"))
                .toString()
                .toStdString(),
            1);
  }
}

AgentWindow::Factories DefaultWindowFactories() {
  AgentWindow::Factories f;
  f.list = [] { return new PlaceholderListWindow; };
  f.main = [] { return new MainWindow; };
  f.guide = [] { return new PlaceholderGuideWindow; };
  return f;
}

}  // namespace tavik
