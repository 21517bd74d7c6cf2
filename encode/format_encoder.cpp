// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/format_encoder.h"

#include "core/state.h"
#include "encode/encoders.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"

namespace tavik {

namespace {

// Fills the encoder's job struct, runs the encoder, takes its outcome.
template <typename Job, typename Encode>
void Run(const std::string& path, const ItemSource* source, const EncoderFeed& feed, ItemOutcome& outcome,
         Encode encode) {
  // A fresh job for each item, so nothing from an earlier encode carries over into this one.
  Job job;
  job.path = path;
  job.source = source;
  job.feed = feed;
  // No progress window is passed: the encoder runs on the calling thread and its outcome is read
  // back from the job once it returns.
  encode(nullptr, job);
  outcome = job.outcome;
}

}  // namespace

bool EncodeInFormat(uint8_t format, const std::string& path, const ItemSource* source, const EncoderFeed& feed,
                    ItemOutcome& outcome) {
  switch (format) {
    case kFormatMp3:
      Run<Mp3Job>(path, source, feed, outcome, EncodeMp3);
      return true;
    case kFormatFlac:
      Run<FlacJob>(path, source, feed, outcome, EncodeFlac);
      return true;
    case kFormatOpus:
      Run<OpusJob>(path, source, feed, outcome, EncodeOpus);
      return true;
    // Every code other than the three above takes the Ogg Vorbis path. It alone needs a work block
    // first, which is malloc'd and then freed by EncodeOgg itself.
    default: {
      OggJob job;
      job.path = path;
      job.source = source;
      job.feed = feed;
      if (!AllocateOggWorkBlock(job)) return false;
      EncodeOgg(nullptr, job);  // releases the work block
      outcome = job.outcome;
      return true;
    }
  }
}

}  // namespace tavik
