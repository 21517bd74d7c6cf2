// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces the encoders share: where an encoder's PCM comes from and whom it
// reports to, the tags of the item being encoded and the common end of an
// encoder run.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/messages.h"
#include "core/state.h"
#include "encode/job_values.h"

namespace tavik {

class RingBuffer;

// Where an encoder of a job that reports through an observer sends its
// percentages (instead of a progress window).
class ItemProgressSink {
 public:
  virtual void EncoderProgress(int item, unsigned percent) = 0;

 protected:
  ~ItemProgressSink() = default;
};

// What one encoder run reads and reports. The defaults are the shared ring,
// current item, settings and tags (one encoder at a time); the CD job gives
// each of its encoders a ring, an item and its own job's values.
struct EncoderFeed {
  RingBuffer* ring = nullptr;              // null: g_pcmRing
  int item = -1;                           // 1..32; below 0: g_currentItem
  std::atomic<uint8_t>* done = nullptr;    // null: g_encoderDone
  const JobValues* job = nullptr;          // null: the shared settings, tags and stop flag
  ItemProgressSink* progress = nullptr;    // null: the progress window
};

RingBuffer& FeedRing(const EncoderFeed& feed);
int FeedItem(const EncoderFeed& feed);

// A copy of the tags of item g_currentItem; none when the number is outside
// the item table.
std::optional<ItemTags> CurrentItemTags();
// The same for a given item number.
std::optional<ItemTags> ItemTagsOf(int item);
// The tags of the feed's item, from its job's values.
std::optional<ItemTags> FeedTags(const EncoderFeed& feed);
// Adds PCM to the feed's item's loudness meter when the job's settings ask
// for ReplayGain.
void FeedLoudness(const EncoderFeed& feed, const uint8_t* pcm, size_t frames);

// Ends an encoder run: no more reads will come from the feed's ring (a
// writer still waiting for space gives up), the percentage 100 goes to the
// progress window (for an item of its own: in the per-item form), and the
// done flag is set as the very last step.
void FinishEncoder(WindowHandle progressWnd);
void FinishEncoder(WindowHandle progressWnd, const EncoderFeed& feed);

}  // namespace tavik
