// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ring_encoder.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "encode/encoder_common.h"
#include "encode/encoders.h"
#include "encode/loudness.h"

namespace tavik {

namespace {

// Hands the ring's audio to the encoder's steps, whole frames at a time,
// until the ring is drained or the job is stopped. False when a write failed.
bool FeedSteps(RingBuffer& ring, std::vector<uint8_t>& block, const EncoderFeed& feed, const RingEncoderSteps& steps,
               ItemFileEnd& end) {
  // Whole frames, and never as much as the ring holds.
  size_t readBytes = block.size();
  if (ring.capacity > 8 && readBytes >= ring.capacity) readBytes = (ring.capacity / 2) & ~size_t{3};
  size_t carry = 0;  // bytes of a frame split between two reads
  while (LiveOf(feed.job)) {
    const int32_t n = ring.Read(block.data() + carry, static_cast<uint32_t>(readBytes - carry));
    if (n <= 0) break;
    const size_t have = carry + static_cast<size_t>(n);
    const size_t frames = have / 4;
    carry = have % 4;
    if (frames == 0) continue;
    end.audioBytes += frames * 4;
    FeedLoudness(feed, block.data(), frames);
    if (!steps.write(block.data(), frames)) return false;
    if (carry != 0) std::copy_n(block.data() + frames * 4, carry, block.data());
  }
  return true;
}

}  // namespace

void RunRingEncoder(WindowHandle progressWnd, const std::string& path, const ItemSource* source,
                    const RingEncoderSteps& steps, ItemOutcome& outcome, const EncoderFeed& feed) {
  RingBuffer& ring = FeedRing(feed);
  const int item = FeedItem(feed);
  auto Running = [&feed] { return LiveOf(feed.job); };
  (feed.done != nullptr ? *feed.done : g_encoderDone) = 0;
  ring.WaitForFirstData();
  outcome = ItemOutcome{};
  OutputFile file;
  if (!file.Create(path)) {
    outcome = CreateFailedOutcome(file);
  } else {
    ItemFileEnd end;
    end.source = source;
    std::vector<uint8_t> block;
    try {
      block.resize(kRingEncoderReadFrames * 4);
    } catch (const std::bad_alloc&) {
      end.failure = std::string("out of memory for the ") + steps.name;
    }
    if (end.failure.empty()) end.failure = steps.open(file);
    if (end.failure.empty()) {
      bool ok = FeedSteps(ring, block, feed, steps, end);
      end.stopped = ok && !Running();
      if (end.stopped) {
        if (end.audioBytes > 0) {
          LogLine("%s: stopped; %s ends early", steps.name, path.c_str());
        } else {
          LogLine("%s: stopped before any audio; no file is made for %s", steps.name, path.c_str());
        }
      }
      // The stream is ended properly also after a stop, so the shorter file
      // is valid; a file without audio is removed anyway.
      if (ok && end.audioBytes > 0) ok = steps.finish();
      if (!ok && !file.failed()) end.failure = steps.failure();
    }
    if (steps.release) steps.release();
    end.replace = ReplaceOf(feed.job);
    outcome = FinishItemFile(file, end);
  }
  outcome.item = item;
  NoteEncoderOutcome(outcome);
  FinishEncoder(progressWnd, feed);
}

}  // namespace tavik
