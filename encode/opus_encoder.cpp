// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/opus_encoder.h"

#include <opusenc.h>

#include <algorithm>
#include <memory>

#include "core/log.h"
#include "encode/cover_picture.h"
#include "encode/encoder_common.h"
#include "encode/encoders.h"
#include "encode/ring_encoder.h"
#include "encode/vorbis_comments.h"

namespace tavik {

// The job used when none other is given; EncodeOpus itself works on whichever job it is passed.
OpusJob g_opusJob;

int32_t OpusBitsPerSecond(const Settings& settings) {
  // The setting in kbit/s is clamped to kOpusMinBitrate..kOpusMaxBitrate before the
  // multiplication; e.g. a setting of 128 gives 128,000 bit/s.
  return 1000 * std::clamp<int32_t>(settings.opusBitrate, kOpusMinBitrate, kOpusMaxBitrate);
}

namespace {

// libopusenc writes its pages through these; the file is closed by its owner.
int WritePages(void* user, const unsigned char* data, opus_int32 len) {
  // libopusenc takes 0 from this callback as success and any other value as failure, so a failed
  // Write ends the encoding.
  return static_cast<OutputFile*>(user)->Write(data, static_cast<size_t>(len)) ? 0 : 1;
}
int CloseNothing(void*) { return 0; }

// Lets unique_ptr free libopusenc's objects with the library's own destroy functions.
struct CommentsDeleter {
  void operator()(OggOpusComments* c) const { ope_comments_destroy(c); }
};
struct EncoderDeleter {
  void operator()(OggOpusEnc* e) const { ope_encoder_destroy(e); }
};

}  // namespace

void EncodeOpus(WindowHandle progressWnd, OpusJob& job) {
  // Declared outside the steps so open, write, finish and release all reach the same encoder;
  // release frees it.
  std::unique_ptr<OggOpusEnc, EncoderDeleter> encoder;
  // Holds the message of the last failed library call, which the failure step reports.
  std::string error;
  RingEncoderSteps steps;
  steps.name = "opus encoder";
  // Builds the comments, creates the encoder writing into `file` and sets the bit rate; an empty
  // string means success, any other string is the reason the item fails.
  steps.open = [&](OutputFile& file) -> std::string {
    std::unique_ptr<OggOpusComments, CommentsDeleter> comments(ope_comments_create());
    if (!comments) return "out of memory for the Opus encoder";
    // An item without tags gets an encoder with empty comments.
    if (const std::optional<ItemTags> tags = FeedTags(job.feed)) {
      for (const auto& [key, value] : VorbisCommentFields(*tags)) {
        // libopusenc writes its own vendor string; ENCODER is one of ours.
        if (ope_comments_add(comments.get(), key.c_str(), value.c_str()) != OPE_OK) {
          return "the Opus encoder cannot store the tag " + key;
        }
      }
      // libopusenc makes the METADATA_BLOCK_PICTURE comment itself; a
      // picture it will not take leaves the file without it.
      if (const auto picture = ItemCoverPicture(*tags)) {
        const int rc = ope_comments_add_picture_from_memory(
            comments.get(), reinterpret_cast<const char*>(picture->bytes.data()), picture->bytes.size(),
            static_cast<int>(kFrontCoverType), nullptr);
        // A picture the library rejects is only logged; the encoding goes on.
        if (rc != OPE_OK) LogLine("opus encoder: the cover picture is not embedded (%s)", ope_strerror(rc));
      }
    }
    // Static so the callback table outlives this step; `file` is passed as the user pointer that
    // WritePages casts back to an OutputFile.
    static const OpusEncCallbacks kCallbacks = {WritePages, CloseNothing};
    int rc = OPE_OK;
    // The library resamples 44,100 Hz to Opus's 48,000 Hz itself and
    // records the pre-skip and the stream's exact end.
    encoder.reset(ope_encoder_create_callbacks(&kCallbacks, &file, comments.get(),
                                               static_cast<opus_int32>(PcmRingRate(DiscKindOf(job.feed.job), SettingsOf(job.feed.job))), 2, 0, &rc));
    if (!encoder) {
      error = std::string("the Opus encoder refused the settings (") + ope_strerror(rc) + ")";
      LogLine("opus encoder: %s; %s not encoded", error.c_str(), job.path.c_str());
      return error;
    }
    const Settings& settings = SettingsOf(job.feed.job);
    const uint8_t mode = settings.opusRateMode;
    // The calls short-circuit at the first refusal. kOpusCbr turns VBR off and sends no constraint
    // call; kOpusCvbr turns on VBR with the constraint; any other mode gives unconstrained VBR.
    if (ope_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(OpusBitsPerSecond(settings))) != OPE_OK ||
        ope_encoder_ctl(encoder.get(), OPUS_SET_VBR(mode == kOpusCbr ? 0 : 1)) != OPE_OK ||
        (mode != kOpusCbr && ope_encoder_ctl(encoder.get(), OPUS_SET_VBR_CONSTRAINT(mode == kOpusCvbr ? 1 : 0)) != OPE_OK)) {
      error = "the Opus encoder refused the bit rate settings";
      LogLine("opus encoder: %s; %s not encoded", error.c_str(), job.path.c_str());
      return error;
    }
    return {};
  };
  // `frames` counts stereo frames of 4 bytes each, so `pcm` holds frames * 2 samples.
  steps.write = [&](const uint8_t* pcm, size_t frames) {
    // The ring's bytes are little-endian 16-bit samples, as opus_int16 on
    // this machine; copied to keep the alignment the type asks for.
    static_assert(sizeof(opus_int16) == 2);
    std::unique_ptr<opus_int16[]> samples(new opus_int16[frames * 2]);
    for (size_t i = 0; i < frames * 2; ++i) {
      // Low byte first, then the cast through uint16_t gives the signed value; e.g. bytes 0x34,
      // 0x12 give 0x1234 and 0xFF, 0xFF give -1.
      samples[i] = static_cast<opus_int16>(static_cast<uint16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8));
    }
    // A false return makes the ring loop stop and the item fail.
    const int rc = ope_encoder_write(encoder.get(), samples.get(), static_cast<int>(frames));
    if (rc != OPE_OK) error = std::string("the Opus encoder failed (") + ope_strerror(rc) + ")";
    return rc == OPE_OK;
  };
  steps.finish = [&] {
    // Draining flushes the buffered audio and ends the stream; RunRingEncoder calls this only
    // after some audio was written.
    const int rc = ope_encoder_drain(encoder.get());
    if (rc != OPE_OK) error = std::string("the Opus encoder failed (") + ope_strerror(rc) + ")";
    return rc == OPE_OK;
  };
  steps.failure = [&] {
    // Falls back to a generic message when no library call recorded an error, e.g. when open
    // failed before creating the encoder.
    std::string why = error.empty() ? "the Opus encoder failed" : error;
    LogLine("opus encoder: %s; %s not kept", why.c_str(), job.path.c_str());
    return why;
  };
  // Called by RunRingEncoder once it is done with the steps, whether or not open succeeded, so the
  // encoder is destroyed before the output file is finished.
  steps.release = [&] { encoder.reset(); };
  const std::string path = job.path;
  RunRingEncoder(progressWnd, path, job.source, steps, job.outcome, job.feed);
}

}  // namespace tavik
