// SPDX-License-Identifier: GPL-3.0-or-later
// Helper of persistence_test: runs the whole program (TavikApp::Run, so the
// saved settings are loaded as at a real start) and acts as a user would.
//   TAVIK_DRIVER_MODE=change: clicks "m_misc", picks "32000Hz" on the WAV
//     page and "LFE" off on the DVD page, presses OK, then quits through
//     "m_close" and "Yes". Prints "opened", "ok", "quitting".
//   TAVIK_DRIVER_MODE=report: prints the settings the program started with
//     ("wavSampleRateIndex=N lfeEnabled=N lfeLevel=N") and ends.
// Exits 3 on a timeout.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/tavik_app.h"
#include "core/state.h"
#include "ui/options/options_window.h"
#include "ui/options/pages.h"
#include "ui/skinned_window.h"

using namespace tavik;

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Clicks a skin object of the main window.
void ClickMain(const char* name) {
  auto* main = dynamic_cast<SkinnedWindow*>(g_mainWnd.load());
  if (main == nullptr || main->skin() == nullptr) std::_Exit(4);
  auto* surface = main->findChild<QWidget*>(QStringLiteral("tavik_skin_surface"));
  const QRect rect = main->skin()->ElementRect(QString::fromLatin1(name));
  if (surface == nullptr || rect.isEmpty()) std::_Exit(5);
  QTest::mouseClick(surface, Qt::LeftButton, {}, rect.center());
}

// Runs `act` on the modal dialog of type T once `ready` says so.
template <typename T>
void WhenModal(std::function<bool(T*)> ready, std::function<void(T*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, ready, act] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !ready(dialog)) return;
    timer->stop();
    timer->deleteLater();
    act(dialog);
  });
  timer->start();
}

}  // namespace

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  const QByteArray mode = qgetenv("TAVIK_DRIVER_MODE");
  TavikApp tavik;
  QTimer::singleShot(20000, [] { std::_Exit(3); });
  if (mode == "report") {
    QTimer::singleShot(300, [] {
      std::printf("wavSampleRateIndex=%d lfeEnabled=%d lfeLevel=%d\n", g_settings.wavSampleRateIndex,
                  g_settings.lfeEnabled ? 1 : 0, g_settings.lfeLevel);
      std::fflush(stdout);
      EndProcess(0);
    });
  } else {
    // Once the main window is up (the start may take a while under a sanitizer).
    auto* ready = new QTimer;
    ready->setInterval(50);
    QObject::connect(ready, &QTimer::timeout, [ready] {
      auto* main = dynamic_cast<SkinnedWindow*>(g_mainWnd.load());
      if (main == nullptr || main->skin() == nullptr || !main->isVisible()) return;
      ready->stop();
      ready->deleteLater();
      WhenModal<OptionsDialog>(
          [](OptionsDialog* d) {
            for (int i = 0; i < kSettingsPageCount; ++i) {
              auto* page = qobject_cast<SettingsPage*>(d->page(i));
              if (page == nullptr || !page->filled()) return false;
            }
            return true;
          },
          [](OptionsDialog* d) {
            Say("opened");
            d->tabs()->SetCurrentIndex(4);
            d->page(4)->findChild<QComboBox*>(QStringLiteral("combo1029"))->setCurrentIndex(0);
            d->tabs()->SetCurrentIndex(0);
            d->page(0)->findChild<QCheckBox*>(QStringLiteral("check1121"))->click();
            Say("ok");
            QTest::mouseClick(d->okButton(), Qt::LeftButton);
          });
      ClickMain("m_misc");  // modal: returns when the dialog has ended
      WhenModal<QDialog>([](QDialog* d) { return d->findChild<QPushButton*>(QStringLiteral("yes")) != nullptr; },
                         [](QDialog* d) {
                           Say("quitting");
                           QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("yes")), Qt::LeftButton);
                         });
      ClickMain("m_close");
    });
    ready->start();
  }
  return tavik.Run(CommandTail(argc, argv));
}
