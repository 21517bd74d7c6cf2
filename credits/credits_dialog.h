// SPDX-License-Identifier: GPL-3.0-or-later
// The credits window: a borderless picture over which the credits scroll
// while music plays; it closes on Enter or Escape, or once Tavik is gone.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "credits/credits_animator.h"
#include "credits/credits_image.h"

class QObject;

namespace tavik::credits {

inline constexpr const char* kErrorCaption = "Tavik Err";
inline constexpr int kMusicRestartMs = 60000;
inline constexpr int kWatchMs = 128;

struct CreditsOptions {
  QString musicPath;                  // empty or missing file: no music
  std::function<bool()> tavikAlive;   // unset: Tavik's instance lock is watched
  std::vector<std::string> script;    // empty: the built-in script
  PictureLoader pictures;             // unset: the program's own pictures
  ErrorSink error;                    // unset: a message box, caption "Tavik Err"
};

// The background of the window (640 x 480), compiled into the program.
QImage BackgroundPicture();
// The music file: bgfx/kd.mp3 in the current folder, else in the data
// folder of this program (its own folder, or ../share/tavik or
// ../../share/tavik beside it).
QString FindMusic();

class CreditsDialog : public QDialog {
 public:
  explicit CreditsDialog(CreditsOptions options, QWidget* parent = nullptr);
  ~CreditsDialog() override;

  // Stops the music and the animation thread before the window closes.
  void done(int result) override;

  const CreditsAnimator* animator() const { return animator_.get(); }
  const QImage& creditsImage() const { return credits_; }
  // What the area shows now (the last frame taken from the thread).
  const QImage& shownFrame() const { return shown_; }
  bool musicPlaying() const { return music_ != nullptr; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void StartMusic();
  void StopMusic();
  void StopAll();
  void TakeFrame();

  CreditsOptions options_;
  QImage background_;
  QImage credits_;
  QImage shown_;
  std::unique_ptr<CreditsAnimator> animator_;
  QObject* music_ = nullptr;
  QTimer musicTimer_;   // timer 0: the music starts again every minute
  QTimer watchTimer_;   // timer 1: close once Tavik is gone
  QTimer frameTimer_;   // shows the thread's newest frame
};

}  // namespace tavik::credits
