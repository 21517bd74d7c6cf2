// SPDX-License-Identifier: GPL-3.0-or-later
// The banner beside the progress dialog: plays the animated picture
// "misc/7up.adv" (a GIF), shows the hand cursor "misc/h_point.cur" over it,
// and opens the advertiser's page when clicked. It is a child of the
// progress dialog, placed at the dialog's anchor, and goes with it.
//
// The animation runs on a GUI-thread timer: each frame stays for its delay
// (100 ms when the delay is 0), then the next one is drawn over what is
// shown, so pixels a smaller frame does not cover stay from earlier frames.
#pragma once

#include <QCursor>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "core/messages.h"
#include "ui/gif/gif_decoder.h"

namespace tavik {

// The advertiser's web page, opened by a click on the banner.
inline constexpr const char* kAdvertiserWebAddress = "https://tavik.example.org/partners/";

// The cursor of a ".cur" file with the hot spot the file gives; the
// pointing hand of the system when it cannot be read.
QCursor LoadCursorFile(const QString& path);

// One frame as an image, its palette applied (no transparency).
QImage GifFrameImage(const GifFrame& frame);

class BannerWindow : public QWidget, public Window {
  Q_OBJECT
 public:
  explicit BannerWindow(QWidget* parent);
  ~BannerWindow() override;

  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;

  // Loads a banner file; the number of frames. Starts the animation when
  // there are two or more.
  int LoadGif(const QString& path);

  const GifAnimation& animation() const { return gif_; }
  int currentFrame() const { return current_; }
  bool animating() const { return timer_.isActive(); }
  // What is shown now (the logical screen).
  const QImage& canvas() const { return canvas_; }

  // Replaceable for tests: opens a web address.
  std::function<void(const std::string&)> openUrl;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void ShowFrame(int index);
  void Advance();

  GifAnimation gif_;
  QImage canvas_;
  int current_ = 0;
  QTimer timer_;
};

// The banner window of the open progress dialog, none otherwise.
extern std::atomic<WindowHandle> g_bannerWnd;

}  // namespace tavik
