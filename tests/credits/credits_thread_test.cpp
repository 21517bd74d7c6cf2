// SPDX-License-Identifier: GPL-3.0-or-later
// The animation thread of the credits on its own (no display needed): it
// composes frames in order, leaves only the newest for the window's thread,
// and stops and is joined at once when told. Built with QtGui images only,
// so it runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <thread>

#include "credits/credits_animator.h"

namespace tavik::credits {
namespace {

using Clock = std::chrono::steady_clock;

// A credits image whose row r is white except for one pixel whose blue
// value tells r, so a frame shows which offset it was composed at.
QImage NumberedCredits(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(Qt::white);
  for (int r = 0; r < height; ++r) img.setPixel(0, r, qRgb(1, 2, r % 250));
  return img;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

TEST(CreditsAnimator, FramesFollowTheOffsetAndOnlyTheNewestIsKept) {
  QImage background(8, 6, QImage::Format_RGB32);
  background.fill(qRgb(10, 20, 30));
  const int height = 40;
  CreditsAnimator animator(background, NumberedCredits(8, height), 2, 1);
  ASSERT_TRUE(animator.Start());
  EXPECT_TRUE(animator.running());
  int last = -1;
  int taken = 0;
  int wraps = 0;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (wraps < 2 && Clock::now() < end) {
    Frame f = animator.TakeFrame();
    if (f.image.isNull()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    ++taken;
    ASSERT_GE(f.offset, 0);
    ASSERT_LT(f.offset, height);
    // The top row shows credits row `offset`; the rest of the row is background.
    EXPECT_EQ(f.image.pixel(0, 0), qRgb(1, 2, f.offset % 250));
    EXPECT_EQ(f.image.pixel(5, 0), qRgb(10, 20, 30));
    if (f.offset + 6 > height) {
      EXPECT_EQ(f.image.pixel(0, 5), qRgb(10, 20, 30)) << "past the image";
    }
    if (last >= 0 && f.offset < last) ++wraps;
    last = f.offset;
  }
  EXPECT_EQ(wraps, 2) << "the offset wraps from the image's end to 0";
  EXPECT_GT(taken, 2);
  const auto t0 = Clock::now();
  animator.Stop();
  EXPECT_FALSE(animator.running());
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
  const long frames = animator.frameCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(animator.frameCount(), frames) << "no frame after Stop";

  // Untaken frames are dropped: after five frames the one taken is the newest.
  CreditsAnimator slow(background, NumberedCredits(8, 100000), 2, 1);
  ASSERT_TRUE(slow.Start());
  ASSERT_TRUE(WaitFor([&] { return slow.frameCount() >= 5; }, 10000));
  const Frame newest = slow.TakeFrame();
  ASSERT_FALSE(newest.image.isNull());
  EXPECT_GE(newest.offset, 4);
  const Frame next = slow.TakeFrame();
  EXPECT_TRUE(next.image.isNull() || next.offset > newest.offset);
  slow.Stop();
}

TEST(CreditsAnimator, WithoutCreditsTheFramesShowTheBackgroundAndDestructionStops) {
  QImage background(16, 10, QImage::Format_RGB32);
  background.fill(qRgb(40, 50, 60));
  auto animator = std::make_unique<CreditsAnimator>(background, QImage(), 32, 1);
  ASSERT_TRUE(animator->Start());
  Frame f;
  ASSERT_TRUE(WaitFor([&] {
    f = animator->TakeFrame();
    return !f.image.isNull();
  }, 5000));
  EXPECT_EQ(f.image, background);
  animator.reset();  // the destructor stops and joins the thread
}

}  // namespace
}  // namespace tavik::credits
