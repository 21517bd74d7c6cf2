// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/guide_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTextBrowser>

#include "ui/open_url.h"
#include "ui/window_skins.h"
#include "core/state.h"

namespace tavik {

GuideWindow::GuideWindow() : SkinnedWindow(&g_guideWnd) {
  setWindowTitle(QStringLiteral("Tavik Guide"));
  AttachSkin(g_guideSkin, QStringLiteral("skui/guide.ui"));
  // The page is laid over the rectangle PlaceContent returns for the skin's h_page object.
  const QRect area = PlaceContent(QStringLiteral("h_page"), QSize(300, 300));
  page_ = new QTextBrowser(this);
  page_->setObjectName(QStringLiteral("guide_page"));
  page_->setGeometry(area);
  page_->setFrameShape(QFrame::NoFrame);
  page_->setOpenLinks(true);
  // Links that point outside the local pages are handed to the desktop instead of being loaded
  // into the page.
  page_->setOpenExternalLinks(true);
  QPalette pal = page_->palette();
  pal.setColor(QPalette::Base, QColor(0x12, 0x16, 0x1d));
  pal.setColor(QPalette::Text, QColor(0xd8, 0xe0, 0xea));
  page_->setPalette(pal);
  Navigate(HomePage());
  page_->show();
  ShowSafeModeNotice();
}

void GuideWindow::ShowSafeModeNotice() {
  if (!g_safeMode) return;
  // A strip over the page, so whoever started safe mode sees that it is on.
  auto* notice = new QLabel(
      QStringLiteral("Safe mode: the float window is not started and the ring buffers run in the "
                     "5.01 locking mode. Start Tavik normally to leave it."),
      this);
  notice->setObjectName(QStringLiteral("safe_mode_notice"));
  notice->setWordWrap(true);
  notice->setAutoFillBackground(true);
  notice->setMargin(4);
  QPalette pal = notice->palette();
  pal.setColor(QPalette::Window, QColor(0x5a, 0x3a, 0x10));
  pal.setColor(QPalette::WindowText, QColor(0xff, 0xe6, 0xb0));
  notice->setPalette(pal);
  const QRect area = page_->geometry();
  // The strip gets the height its wrapped text needs at the page's width, at most half the page,
  // and the page is shortened from the top by that height.
  const int height = std::min(notice->heightForWidth(area.width()), area.height() / 2);
  notice->setGeometry(area.x(), area.y(), area.width(), height);
  page_->setGeometry(area.adjusted(0, height, 0, 0));
  notice->show();
}

QString GuideWindow::HomePage() { return QString::fromStdString(g_appFolder) + QStringLiteral("/guide/welcome.gud"); }

QString GuideWindow::SettingsPage() {
  return QString::fromStdString(g_appFolder) + QStringLiteral("/guide/setting.gud");
}

QUrl GuideWindow::CurrentPage() const { return page_->source(); }

void GuideWindow::Navigate(const QString& file) {
  page_->setSource(QUrl::fromLocalFile(file), QTextDocument::HtmlResource);
}

std::vector<FallbackObject> GuideWindow::FallbackObjects() const {
  return {{QStringLiteral("h_back"), QStringLiteral("Back"), QStringLiteral("Back")},
          {QStringLiteral("h_forward"), QStringLiteral("Forward"), QStringLiteral("Forward")},
          {QStringLiteral("h_home"), QStringLiteral("Home"), QStringLiteral("Guide home page")},
          {QStringLiteral("h_mail"), QStringLiteral("Mail"), QStringLiteral("Write to the Tavik team")},
          {QStringLiteral("h_close"), QStringLiteral("Close"), QStringLiteral("Close the guide")}};
}

MsgResult GuideWindow::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  // Only MSG_PLACE is acted on; every other message returns 0 at once.
  if (msg != MSG_PLACE) return 0;
  // Once per opening of the options: the dialog clears the flag when it ends.
  if (!g_guideOnSettings) {
    // While g_guideOnSettings stays true, later MSG_PLACE calls keep whatever page the user has
    // moved to.
    Navigate(SettingsPage());
    g_guideOnSettings = true;
  }
  // wParam carries x and lParam y; the guide is placed 2 pixels to the right of that point.
  move(static_cast<int>(static_cast<intptr_t>(wParam)) + 2, static_cast<int>(lParam));
  show();
  // h_close clears this flag again when it hides the window.
  g_guideVisible = true;
  return 0;
}

void GuideWindow::OnObjectClicked(const QString& name) {
  // The names are tested one after another without else; since they all differ, at most one branch
  // runs.
  if (name == QLatin1String("h_close")) {
    hide();
    g_guideVisible = false;
  }
  if (name == QLatin1String("h_home")) Navigate(HomePage());
  if (name == QLatin1String("h_back")) page_->backward();
  if (name == QLatin1String("h_forward")) page_->forward();
  if (name == QLatin1String("h_mail")) {
    // The prepared mail file under g_appFolder is passed to OpenUrl as a file URL.
    OpenUrl(QUrl::fromLocalFile(QString::fromStdString(g_appFolder) + QStringLiteral("/misc/toa.eml"))
                .toString()
                .toStdString(),
            1);
  }
}

void GuideWindow::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape do nothing here.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    // Accepting the event keeps these keys from SkinnedWindow's handling; all other keys go on to
    // it.
    e->accept();
    return;
  }
  SkinnedWindow::keyPressEvent(e);
}

}  // namespace tavik
