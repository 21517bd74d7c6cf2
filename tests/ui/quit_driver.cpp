// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of shell_test: starts the program's shell (instance lock, agent
// window, the three windows), clicks "m_close" on the main window's skin and
// "Yes" in the quit dialog, and lets the quit sequence end the process.
// Prints "clicked-close" and "clicked-yes" as it goes. Exits 3 on a timeout.
#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/agent_window.h"
#include "app/tavik_app.h"
#include "core/state.h"
#include "ui/window_factory.h"
#include "ui/skinned_window.h"

using namespace tavik;

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  TavikApp tavik;
  if (!tavik.Startup("")) return 2;
  AgentWindow agent(DefaultWindowFactories(), AgentWindow::Options{false, false});
  agent.show();
  auto* main = qobject_cast<SkinnedWindow*>(agent.mainWindow());
  if (main == nullptr || main->skin() == nullptr) return 4;

  QTimer::singleShot(300, [main] {
    auto* surface = main->findChild<QWidget*>(QStringLiteral("tavik_skin_surface"));
    const QRect close = main->skin()->ElementRect(QStringLiteral("m_close"));
    if (surface == nullptr || close.isEmpty()) std::_Exit(5);
    // The quit dialog runs modally inside the click: answer it from a timer.
    auto* answer = new QTimer;
    answer->setInterval(20);
    QObject::connect(answer, &QTimer::timeout, [answer] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("yes"));
      if (yes == nullptr) std::_Exit(6);
      answer->stop();
      std::printf("clicked-yes\n");
      std::fflush(stdout);
      QTest::mouseClick(yes, Qt::LeftButton);
    });
    answer->start();
    std::printf("clicked-close\n");
    std::fflush(stdout);
    QTest::mouseClick(surface, Qt::LeftButton, {}, close.center());
  });
  QTimer::singleShot(20000, [] { std::_Exit(3); });
  QApplication::exec();
  return 7;  // the quit sequence never returns here
}
