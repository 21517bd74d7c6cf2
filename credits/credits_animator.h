// SPDX-License-Identifier: GPL-3.0-or-later
// The animation thread of the credits: composes one frame after the other
// (credits over the background, one row further each time) at idle
// priority and leaves the latest one for the window's thread to show. It
// never touches a widget.
#pragma once

#include <QImage>
#include <atomic>
#include <mutex>
#include <thread>

#include "credits/credits_script.h"

namespace tavik::credits {

struct Frame {
  QImage image;     // null: no new frame since the last take
  int offset = 0;   // first credits row shown at the top of the area
};

class CreditsAnimator {
 public:
  // `background`: the area's picture; `credits`: the rendered script (null:
  // the frames show the background alone).
  CreditsAnimator(const QImage& background, const QImage& credits, int frameDelayMs = kFrameDelayMs,
                  int scrollStep = kScrollStep);
  ~CreditsAnimator();
  CreditsAnimator(const CreditsAnimator&) = delete;
  CreditsAnimator& operator=(const CreditsAnimator&) = delete;

  // Starts the thread. False when it cannot be created.
  bool Start();
  // Tells the thread to stop after its current frame and waits for it.
  void Stop();
  bool running() const { return thread_.joinable(); }

  // The newest frame since the last call (older ones are dropped).
  Frame TakeFrame();
  long frameCount() const { return frames_.load(); }

 private:
  void Run();

  const QImage background_;
  const QImage credits_;
  const int frameDelayMs_;
  const int scrollStep_;
  std::atomic<bool> kill_{false};
  std::atomic<long> frames_{0};
  std::thread thread_;
  std::mutex mutex_;
  Frame latest_;  // guarded by mutex_
};

}  // namespace tavik::credits
