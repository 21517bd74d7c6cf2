// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/encoder_common.h"

#include "core/ring_buffer.h"
#include "core/progress_message.h"
#include "encode/encoders.h"
#include "encode/loudness.h"

namespace tavik {

// A feed without a ring of its own reads g_pcmRing.
RingBuffer& FeedRing(const EncoderFeed& feed) { return feed.ring != nullptr ? *feed.ring : g_pcmRing; }

// A negative item means g_currentItem, read again at every call.
int FeedItem(const EncoderFeed& feed) { return feed.item >= 0 ? feed.item : static_cast<int>(g_currentItem.load()); }

std::optional<ItemTags> ItemTagsOf(int item) {
  if (item < 1 || item > kMaxItems) return std::nullopt;
  // Item n's tags are stored at index n - 1.
  return g_itemTags[static_cast<size_t>(item - 1)];
}

std::optional<ItemTags> FeedTags(const EncoderFeed& feed) { return TagsOf(feed.job, FeedItem(feed)); }

void FeedLoudness(const EncoderFeed& feed, const uint8_t* pcm, size_t frames) {
  const Settings& settings = SettingsOf(feed.job);
  if (!settings.replayGain) return;
  // The rate comes from the job's disc kind and settings, and samples are added to that item's
  // meter.
  LoudnessOf(feed.job).Add(FeedItem(feed), PcmRingRate(DiscKindOf(feed.job), settings), pcm, frames);
}

std::optional<ItemTags> CurrentItemTags() { return ItemTagsOf(g_currentItem.load()); }

void FinishEncoder(WindowHandle progressWnd) { FinishEncoder(progressWnd, EncoderFeed{}); }

void FinishEncoder(WindowHandle progressWnd, const EncoderFeed& feed) {
  // readerDone is set first so that a writer waiting for space gives up. The done flag is set
  // last, after the final percentage has been sent.
  FeedRing(feed).readerDone = 1;
  if (feed.progress != nullptr) {
    feed.progress->EncoderProgress(FeedItem(feed), 100);
  } else if (feed.item >= 0) {
    SendItemProgress(progressWnd, feed.item, 100);
  } else {
    SendProgressPercent(progressWnd, 100);
  }
  (feed.done != nullptr ? *feed.done : g_encoderDone) = 1;
}

}  // namespace tavik
