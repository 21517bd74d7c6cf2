// SPDX-License-Identifier: GPL-3.0-or-later
// A review tool (not a test): the main window in DVD mode with a title
// playing, a clip being marked and two clips listed, for
// tools/screenshot-skins.sh. Run from the program folder. With the argument
// "plain" the main window wears a copy of its skin that places no readout
// (the readout's default place).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include "app/tavik_app.h"
#include "core/messages.h"
#include "core/state.h"
#include "ui/list_window.h"
#include "ui/main_window.h"
#include "ui/resources.h"

using namespace tavik;

namespace {

// A player that plays title 2, chapter 3 at a running clock.
class SamplePlayer : public DvdPreviewPlayer {
 public:
  bool Create() override {
    video_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    video_->setStyleSheet(QStringLiteral("background: #203040"));
    state_ = PlayerState::Playing;
    currentTitle_ = 2;
    currentChapter_ = 3;
    currentMs_ = 754300;
    currentTime_ = TimeCodeFromSeconds(currentMs_ / 1000);
    clock_.setInterval(100);
    QObject::connect(&clock_, &QTimer::timeout, [this] {
      currentMs_ += 100;
      currentTime_ = TimeCodeFromSeconds(currentMs_ / 1000);
    });
    clock_.start();
    return true;
  }
  ~SamplePlayer() override { delete video_; }
  bool Open(const std::string&) override { return true; }
  int Play() override { return kPlayOk; }
  bool Stop() override { return true; }
  bool TogglePause() override { return true; }
  bool NextChapter() override { return true; }
  bool PrevChapter() override { return true; }
  bool Rewind() override { return true; }
  bool FastForward() override { return true; }
  bool TitleMenu() override { return true; }
  bool RootMenu() override { return true; }
  bool PlayAtTime(uint32_t) override { return true; }
  bool PlayChapter(uint16_t, uint16_t) override { return true; }
  bool StopAndSetParentalLevel(int) override { return true; }
  bool SetTitle(const QString&) override { return true; }
  void SetWindowMode(bool) override {}
  void ResizeVideo(bool) override {}
  bool TotalTitleTime(uint32_t* tc) override {
    *tc = TimeCodeFromSeconds(1500);
    return true;
  }
  QWidget* videoWindow() const override { return video_; }

 private:
  QWidget* video_ = nullptr;
  QTimer clock_;
};

}  // namespace

int main(int argc, char** argv) {
  TavikApp::EnterProgramFolder();
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  TavikApp tavik;
  g_appFolder = QDir::currentPath().toStdString();
  NewSkin(g_commonSkin)->LoadSkin(QStringLiteral("skui/common.ui"));
  if (g_commonSkin->HasPalette()) QApplication::setPalette(g_commonSkin->Palette());
  ResetItemTags();

  QTemporaryDir plain;
  if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("plain")) {
    QDir(plain.path()).mkpath(QStringLiteral("skui"));
    QFile in(QStringLiteral("skui/main.ui"));
    in.open(QIODevice::ReadOnly);
    QByteArray text = in.readAll();
    text.replace("id=\"m_clock\"", "id=\"x_clock\"").replace("id=\"m_marks\"", "id=\"x_marks\"");
    QFile out(plain.path() + QStringLiteral("/skui/main.ui"));
    out.open(QIODevice::WriteOnly);
    out.write(text);
    out.close();
  }

  auto* list = new ListWindow;
  list->move(10, 10);
  list->show();
  g_appFolder = QDir::currentPath().toStdString();
  if (argc > 1 && QString::fromLatin1(argv[1]) == QLatin1String("plain")) g_appFolder = plain.path().toStdString();

  g_discKind = kDiscDvd;
  g_clips[0] = ClipMark{1, 2, 8000, 12300, 25800};
  g_clips[1] = ClipMark{2, 3, 700000, 742100, 751900};
  g_itemFormat[0] = kFormatMp3;
  g_itemFormat[1] = kFormatOgg;
  for (uint8_t i = 0; i < 2; ++i) {
    g_clipCount = i;
    SendMsg(g_trackListWnd.load(), MSG_LIST_FILL, 0, kListFillAppendClip);
  }
  g_clipCount = 2;

  MainWindow::Options o;
  o.startFloatProgram = false;
  o.makePlayer = [] { return std::make_unique<SamplePlayer>(); };
  auto* main = new MainWindow(o);
  main->move(10 + 900 / 3 - 50, 10 + 424 / 4 - 10);
  main->show();
  SendMsg(main, MSG_MAIN_COMMAND, 0, kCmdDvdScanned);
  // The clip being marked, once the scan has started a fresh one: a begin
  // and an end in the playing chapter.
  QTimer::singleShot(500, main, [] { g_clips[2] = ClipMark{2, 3, 0, 741300, 753100}; });
  return QApplication::exec();
}
