// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/credits_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#ifdef TAVIK_HAVE_MULTIMEDIA
#include <QAudioOutput>
#include <QMediaPlayer>
#endif

#include "credits/tavik_liveness.h"

namespace tavik::credits {

// A missing resource gives a 640 x 480 solid fill instead, so the window still gets a size.
QImage BackgroundPicture() {
  QImage image(QStringLiteral(":/credits/background.png"));
  if (image.isNull()) {
    image = QImage(640, 480, QImage::Format_RGB32);
    image.fill(QColor(0x1a, 0x1e, 0x26));
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

// The folders are tried in order and the first existing file wins. cleanPath folds the "..". An
// empty result means no music.
QString FindMusic() {
  const QString tail = QStringLiteral("/bgfx/kd.mp3");
  QStringList folders{QDir::currentPath()};
  const QString dir = QCoreApplication::applicationDirPath();
  if (!dir.isEmpty()) {
    folders << dir << QDir::cleanPath(dir + QStringLiteral("/../share/tavik"))
            << QDir::cleanPath(dir + QStringLiteral("/../../share/tavik"));
  }
  for (const QString& f : folders) {
    if (QFileInfo(f + tail).isFile()) return f + tail;
  }
  return {};
}

// Each unset option gets its default before anything uses it. The credits are then rendered,
// shown_ is cut from the background, and the music, the timers and the thread start in that order.
CreditsDialog::CreditsDialog(CreditsOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), options_(std::move(options)) {
  setWindowTitle(QStringLiteral("Tavik credits"));
  background_ = BackgroundPicture();
  setFixedSize(background_.size());
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (!options_.tavikAlive) options_.tavikAlive = [] { return TavikIsAlive(); };
  if (options_.script.empty()) options_.script = BuiltInScript(kAreaHeight);
  if (!options_.pictures) options_.pictures = LoadPicture;
  if (!options_.error) {
    options_.error = [](const QString& text) {
      QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kErrorCaption), text, QMessageBox::Ok);
      box.setTextFormat(Qt::PlainText);
      box.exec();
    };
  }

  // The credits are rendered here, on the window's thread, so that any
  // message box shows before the animation thread starts.
  credits_ = BuildCreditsImage(options_.script, kAreaWidth, options_.pictures, options_.error);
  // shown_ is the area's own background. It is what the thread composes over, and it is painted
  // until the first frame arrives, or for good when no thread starts.
  shown_ = background_.copy(kAreaLeft, kAreaTop, kAreaWidth, kAreaHeight);

  StartMusic();
  musicTimer_.setInterval(kMusicRestartMs);
  // The music restarts from the beginning by deleting the player and making a new one.
  connect(&musicTimer_, &QTimer::timeout, this, [this] {
    StopMusic();
    StartMusic();
  });
  musicTimer_.start();
  watchTimer_.setInterval(kWatchMs);
  connect(&watchTimer_, &QTimer::timeout, this, [this] {
    // accept() goes through done(), which stops the thread and the music.
    if (!options_.tavikAlive()) accept();
  });
  watchTimer_.start();

  animator_ = std::make_unique<CreditsAnimator>(shown_, credits_, kFrameDelayMs, kScrollStep);
  // Without a thread the frame timer never starts, and the area keeps its plain background.
  if (!animator_->Start()) animator_.reset();  // the picture and the music stay
  // A frame that arrives between two polls replaces the one before it, so only the newest is
  // painted.
  frameTimer_.setInterval(10);
  connect(&frameTimer_, &QTimer::timeout, this, &CreditsDialog::TakeFrame);
  if (animator_) frameTimer_.start();

  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

CreditsDialog::~CreditsDialog() { StopAll(); }

// Both accept and reject end here, so the music and the thread stop before the dialog returns.
void CreditsDialog::done(int result) {
  StopAll();
  QDialog::done(result);
}

// The timers stop first so no timeout can start the music again after StopMusic. Each step can run
// twice, because the destructor repeats this after done().
void CreditsDialog::StopAll() {
  musicTimer_.stop();
  watchTimer_.stop();
  frameTimer_.stop();
  StopMusic();
  if (animator_) animator_->Stop();
}

void CreditsDialog::StartMusic() {
#ifdef TAVIK_HAVE_MULTIMEDIA
  if (options_.musicPath.isEmpty() || !QFileInfo(options_.musicPath).isFile()) return;
  // The audio output is parented to the player, so deleting music_ frees both.
  auto* player = new QMediaPlayer(this);
  auto* output = new QAudioOutput(player);
  player->setAudioOutput(output);
  player->setSource(QUrl::fromLocalFile(options_.musicPath));
  player->play();
  music_ = player;
#endif
}

void CreditsDialog::StopMusic() {
#ifdef TAVIK_HAVE_MULTIMEDIA
  if (auto* player = qobject_cast<QMediaPlayer*>(music_)) player->stop();
#endif
  // Without multimedia, music_ stays null and the delete does nothing.
  delete music_;
  music_ = nullptr;
}

void CreditsDialog::TakeFrame() {
  if (!animator_) return;
  Frame frame = animator_->TakeFrame();
  if (frame.image.isNull()) return;
  shown_ = std::move(frame.image);
  // Only the scrolling area is repainted, and the border around it is left alone.
  update(QRect(kAreaLeft, kAreaTop, kAreaWidth, kAreaHeight));
}

void CreditsDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, background_);
  p.drawImage(kAreaLeft, kAreaTop, shown_);
}

void CreditsDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: accept(); return;
    default: QDialog::keyPressEvent(event);
  }
}

// Clicks are swallowed here and are never passed on to the default dialog handling.
void CreditsDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace tavik::credits
