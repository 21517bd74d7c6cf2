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

AgentWindow::Factories DefaultWindowFactories() {
  AgentWindow::Factories f;
  f.list = [] { return new PlaceholderListWindow; };
  f.main = [] { return new MainWindow; };
  f.guide = [] { return new GuideWindow; };
  return f;
}

}  // namespace tavik
