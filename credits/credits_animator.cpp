// SPDX-License-Identifier: GPL-3.0-or-later
#include "credits/credits_animator.h"

#include <chrono>
#include <system_error>

#include "credits/credits_image.h"
#include "platform/system.h"

namespace tavik::credits {

// Both pictures are converted to RGB32, which is the format ComposeFrame's scanline loop reads as
// QRgb words.
CreditsAnimator::CreditsAnimator(const QImage& background, const QImage& credits, int frameDelayMs,
                                 int scrollStep)
    // Deep copies: the thread owns its pictures and shares no data with the
    // window's thread.
    : background_(background.convertToFormat(QImage::Format_RGB32).copy()),
      credits_(credits.isNull() ? QImage() : credits.convertToFormat(QImage::Format_RGB32).copy()),
      frameDelayMs_(frameDelayMs),
      scrollStep_(scrollStep) {}

CreditsAnimator::~CreditsAnimator() { Stop(); }

// A second Start while the thread runs changes nothing and returns true. After Stop the thread is
// joined and no longer joinable, so Start makes a new thread, which scrolls again from offset 0.
bool CreditsAnimator::Start() {
  if (thread_.joinable()) return true;
  kill_ = false;
  try {
    // std::thread throws std::system_error when no thread can be made. Turning that into false
    // lets the dialog keep a still picture.
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// The flag is read only between frames, so join waits for at most one compose and one sleep. The
// destructor calls Stop so the thread never outlives the images it reads through `this`.
void CreditsAnimator::Stop() {
  kill_ = true;
  if (thread_.joinable()) thread_.join();
}

Frame CreditsAnimator::TakeFrame() {
  std::lock_guard<std::mutex> lock(mutex_);
  Frame out = std::move(latest_);
  // Leaving latest_ null makes a second call before the next frame return a null image, which the
  // caller reads as "nothing new".
  latest_ = Frame{};
  return out;
}

void CreditsAnimator::Run() {
  SetCurrentThreadIdlePriority();
  // With no credits a height of 1 makes NextScrollOffset wrap 0+1 back to 0, so the offset stays
  // at 0.
  const int height = credits_.isNull() ? 1 : credits_.height();
  int offset = 0;
  while (!kill_.load()) {
    const auto start = std::chrono::steady_clock::now();
    Frame frame{ComposeFrame(background_, credits_, offset), offset};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      latest_ = std::move(frame);
    }
    frames_.fetch_add(1);
    offset = NextScrollOffset(offset, scrollStep_, height);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start).count();
    // With a 32 ms delay and a 10 ms compose, the sleep is (32-10)/2 = 11 ms.
    const int sleep = PacingSleepMs(frameDelayMs_, static_cast<int>(elapsed));
    if (sleep > 0) SleepMs(sleep);
  }
}

}  // namespace tavik::credits
