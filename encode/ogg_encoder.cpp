// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeOgg: PCM of one item from the feed's ring (g_pcmRing by default) into an Ogg Vorbis file with
// Vorbis comments.
//
// The ring holds 16-bit stereo at 44,100 Hz (CD) or 48,000 Hz (DVD). The
// file gets the channel count and rate of the OGG page (a DVD clip always
// stereo at 48,000 Hz): mono is the mean of left and right; "5.1" puts left
// and right on the front pair and leaves centre, rears and LFE silent; a
// different rate goes through the resampler.
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "core/log.h"
#include "encode/cover_picture.h"
#include "encode/encoder_common.h"
#include "encode/encoders.h"
#include "encode/genres.h"
#include "encode/item_file.h"
#include "encode/loudness.h"
#include "core/ring_buffer.h"
#include "platform/resampler.h"

namespace tavik {

OggJob g_oggJob;

inline constexpr const char* kOggEncoderName = "Quillmar Aurilex";
// Stereo frames handed to the analysis at a time.
inline constexpr size_t kOggAnalysisFrames = 4096;

unsigned OggChannelCount(const Settings& s, int32_t discKind) {
  if (discKind == kDiscDvd) return 2;
  switch (s.oggChannelsIndex) {
    case 0: return 1;
    case 2: return 6;
    default: return 2;
  }
}

uint32_t OggSampleRate(const Settings& s, int32_t discKind) {
  if (discKind == kDiscDvd) return DvdOutputRate(s);
  return kSampleRates[s.oggSampleRateIndex < kSampleRates.size() ? s.oggSampleRateIndex : 1];
}

namespace {

// libvorbis does not check every allocation of its set-up: short of memory
// it crashes inside it. What the set-up needs (the analysis state, code
// books and look-up tables: a few MiB) is asked for first, with room to
// spare, and given back at once.
constexpr size_t kVorbisSetupReserve = size_t{12} << 20;

bool VorbisSetupMemoryAvailable() {
  void* reserve = std::malloc(kVorbisSetupReserve);
  if (reserve == nullptr) return false;
  std::free(reserve);
  return true;
}

}  // namespace

bool AllocateOggWorkBlock(OggJob& job) {
  std::free(job.workBlock);
  job.workBlock = nullptr;
  job.workBlockSize = 0;
  const size_t size = kOggReadFrames * 4;
  job.workBlock = static_cast<uint8_t*>(std::malloc(size));
  if (job.workBlock == nullptr) {
    LogLine("ogg encoder: out of memory for the work block (%zu bytes)", size);
    return false;
  }
  job.workBlockSize = size;
  return true;
}

namespace {

void ReleaseWorkBlock(OggJob& job) {
  std::free(job.workBlock);
  job.workBlock = nullptr;
  job.workBlockSize = 0;
}

long OggBitrate(uint8_t index) {
  return 1000L * kOggBitrates[index < kOggBitrates.size() ? index : 0];
}

bool Running(const JobValues* job) { return LiveOf(job); }

inline float Sample(const uint8_t* p) {
  return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8))) * (1.0f / 32768.0f);
}

// One file's encoder: the libvorbis/libogg state and the conversion from the
// ring's stereo PCM to the file's format.
class OggStreamWriter {
 public:
  OggStreamWriter(OutputFile& file, const std::string& path, unsigned channels, uint32_t inRate, uint32_t outRate)
      : file_(file), path_(path), channels_(channels), inRate_(inRate), outRate_(outRate) {}

  ~OggStreamWriter() {
    if (streamReady_) {
      ogg_stream_clear(&os_);
      vorbis_block_clear(&vb_);
      vorbis_dsp_clear(&vd_);
    }
    if (commentReady_) vorbis_comment_clear(&vc_);
    vorbis_info_clear(&vi_);
  }

  // Chooses the mode (VBR first, then burstable, else constant bit rate).
  bool Setup(const Settings& s) {
    vorbis_info_init(&vi_);
    int rc;
    if (s.oggVbrEnabled) {
      int32_t step = s.oggVbrQuality;
      if (step < 0) step = 0;
      if (step > 20) step = 20;  // the library takes more than 1.0 without complaint
      rc = vorbis_encode_init_vbr(&vi_, static_cast<long>(channels_), static_cast<long>(outRate_),
                                  static_cast<float>(step) * 0.05f);
    } else if (s.oggBbrEnabled) {
      rc = vorbis_encode_init(&vi_, static_cast<long>(channels_), static_cast<long>(outRate_),
                              OggBitrate(s.oggBbrMaxIndex), OggBitrate(s.oggBbrNominalIndex),
                              OggBitrate(s.oggBbrMinIndex));
    } else {
      const long rate = OggBitrate(s.oggCbrIndex);
      rc = vorbis_encode_init(&vi_, static_cast<long>(channels_), static_cast<long>(outRate_), rate, rate, rate);
    }
    if (rc != 0) {
      // The library cannot encode every bit rate at every rate and channel count.
      LogLine("ogg encoder: the library refused the settings for %s (%u channels, %u Hz, error %d)",
              path_.c_str(), channels_, outRate_, rc);
      return false;
    }
    if (inRate_ != outRate_ &&
        !resampler_.Open(inRate_, outRate_, channels_ == 1 ? 1 : 2, Resampler::SampleType::kFloat32)) {
      return false;
    }
    return true;
  }

  void AddComments(const ItemTags& tags) {
    vorbis_comment_init(&vc_);
    commentReady_ = true;
    const char* genre = tags.genreIndex >= 1 ? GenreName(tags.genreIndex - 1u) : nullptr;
    char track[16];
    std::snprintf(track, sizeof track, "%d", static_cast<int>(tags.trackNumber));
    vorbis_comment_add_tag(&vc_, "ENCODER", kOggEncoderName);
    vorbis_comment_add_tag(&vc_, "TITLE", tags.title.c_str());
    vorbis_comment_add_tag(&vc_, "ARTIST", tags.artist.c_str());
    if (!tags.albumArtist.empty()) vorbis_comment_add_tag(&vc_, "ALBUMARTIST", tags.albumArtist.c_str());
    vorbis_comment_add_tag(&vc_, "ALBUM", tags.album.c_str());
    vorbis_comment_add_tag(&vc_, "DATE", tags.year.c_str());
    vorbis_comment_add_tag(&vc_, "GENRE", genre != nullptr ? genre : "");
    vorbis_comment_add_tag(&vc_, "COMMENT", tags.comment.c_str());
    vorbis_comment_add_tag(&vc_, "TRACKNUMBER", track);
    if (const auto picture = ItemCoverPicture(tags)) {
      vorbis_comment_add_tag(&vc_, "METADATA_BLOCK_PICTURE", MetadataBlockPictureValue(*picture).c_str());
    }
  }

  // Analysis state, stream and the three header packets.
  void Start() {
    if (!commentReady_) {
      vorbis_comment_init(&vc_);
      commentReady_ = true;
    }
    vorbis_analysis_init(&vd_, &vi_);
    vorbis_block_init(&vd_, &vb_);
    std::minstd_rand random(static_cast<std::minstd_rand::result_type>(std::time(nullptr)));
    ogg_stream_init(&os_, static_cast<int>(random() & 0x7FFFFFFF));
    streamReady_ = true;
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd_, &vc_, &header, &comments, &codebooks);
    ogg_stream_packetin(&os_, &header);
    ogg_stream_packetin(&os_, &comments);
    ogg_stream_packetin(&os_, &codebooks);
  }

  // Writes the header pages. False on a stop or a write error.
  bool WriteHeaders() {
    if (!Live()) return false;
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) {
      if (!WritePage(page) || !Live()) return false;
    }
    return true;
  }

  // Converts `frames` stereo frames from the ring and hands them to the analysis.
  void Submit(const uint8_t* pcm, size_t frames) {
    if (frames == 0) return;
    if (!resampler_.IsOpen()) {
      float** buf = vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
      switch (channels_) {
        case 1:
          for (size_t i = 0; i < frames; ++i, pcm += 4) buf[0][i] = (Sample(pcm) + Sample(pcm + 2)) * 0.5f;
          break;
        case 2:
          for (size_t i = 0; i < frames; ++i, pcm += 4) {
            buf[0][i] = Sample(pcm);
            buf[1][i] = Sample(pcm + 2);
          }
          break;
        default:
          SilenceOthers(buf, frames);
          for (size_t i = 0; i < frames; ++i, pcm += 4) {
            buf[0][i] = Sample(pcm);      // front left
            buf[2][i] = Sample(pcm + 2);  // front right
          }
          break;
      }
      vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
      return;
    }
    const unsigned inChannels = channels_ == 1 ? 1 : 2;
    scratch_.resize(frames * inChannels);
    if (inChannels == 1) {
      for (size_t i = 0; i < frames; ++i, pcm += 4) scratch_[i] = (Sample(pcm) + Sample(pcm + 2)) * 0.5f;
    } else {
      for (size_t i = 0; i < frames; ++i, pcm += 4) {
        scratch_[2 * i] = Sample(pcm);
        scratch_[2 * i + 1] = Sample(pcm + 2);
      }
    }
    resampled_.clear();
    const size_t out = resampler_.Process(scratch_.data(), frames, resampled_);
    SubmitResampled(out);
  }

  // The end of the data: the resampler's tail, then the end-of-stream mark.
  void SubmitEnd() {
    if (resampler_.IsOpen()) {
      resampled_.clear();
      SubmitResampled(resampler_.Flush(resampled_));
    }
    vorbis_analysis_wrote(&vd_, 0);
  }

  // Encodes the blocks that are ready and writes the pages that are full.
  // False on a stop or a write error.
  bool Drain() {
    ogg_packet packet;
    ogg_page page;
    while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
      if (!Live()) return false;
      vorbis_analysis(&vb_, nullptr);
      vorbis_bitrate_addblock(&vb_);
      while (vorbis_bitrate_flushpacket(&vd_, &packet) != 0) {
        if (!Live()) return false;
        ogg_stream_packetin(&os_, &packet);
        while (!endWritten_ && ogg_stream_pageout(&os_, &page) != 0) {
          if (!WritePage(page)) return false;
          if (ogg_page_eos(&page) != 0) endWritten_ = true;
          if (!Live()) return false;
        }
      }
    }
    return true;
  }

  // Writes whatever the stream still holds (only needed if the library
  // ended without an end-of-stream page).
  bool FlushRest() {
    ogg_page page;
    while (ogg_stream_flush(&os_, &page) != 0) {
      if (!WritePage(page)) return false;
      if (ogg_page_eos(&page) != 0) endWritten_ = true;
    }
    return true;
  }

  // After a stop: the data read so far is ended properly (the last blocks
  // and the end-of-stream page), so the shorter file is a valid stream.
  bool FinishAfterStop(bool endSubmitted) {
    finishing_ = true;
    if (!endSubmitted) SubmitEnd();
    return Drain() && FlushRest();
  }

  bool endWritten() const { return endWritten_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  void SilenceOthers(float** buf, size_t frames) {
    for (unsigned ch = 0; ch < channels_; ++ch) {
      if (ch != 0 && ch != 2) std::memset(buf[ch], 0, frames * sizeof(float));
    }
  }

  void SubmitResampled(size_t frames) {
    if (frames == 0) return;
    const auto* in = reinterpret_cast<const float*>(resampled_.data());
    float** buf = vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
    if (channels_ == 1) {
      std::memcpy(buf[0], in, frames * sizeof(float));
    } else {
      const unsigned right = channels_ == 2 ? 1 : 2;
      if (channels_ > 2) SilenceOthers(buf, frames);
      for (size_t i = 0; i < frames; ++i) {
        buf[0][i] = in[2 * i];
        buf[right][i] = in[2 * i + 1];
      }
    }
    vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
  }

  bool WritePage(const ogg_page& page) {
    if (file_.Write(page.header, static_cast<size_t>(page.header_len)) &&
        file_.Write(page.body, static_cast<size_t>(page.body_len))) {
      return true;
    }
    writeFailed_ = true;
    return false;
  }

  bool Live() const { return finishing_ || Running(job_); }

  OutputFile& file_;
  std::string path_;
  unsigned channels_;
  uint32_t inRate_;
  uint32_t outRate_;
  vorbis_info vi_{};
  vorbis_comment vc_{};
  vorbis_dsp_state vd_{};
  vorbis_block vb_{};
  ogg_stream_state os_{};
  bool commentReady_ = false;
  bool streamReady_ = false;
  bool endWritten_ = false;
  bool writeFailed_ = false;
  bool finishing_ = false;
  Resampler resampler_;
  std::vector<float> scratch_;
  std::vector<uint8_t> resampled_;

 public:
  const JobValues* job_ = nullptr;  // whose stop flag ends the stream early
};

// Writes the headers, then feeds the ring's audio through the writer until
// the ring is drained and the stream ended, the job is stopped or a write
// fails (in `end`).
void EncodeOggStream(OggStreamWriter& writer, RingBuffer& ring, OggJob& job, size_t readBytes, ItemFileEnd& end) {
  const std::string& path = job.path;
  if (const auto tags = FeedTags(job.feed)) writer.AddComments(*tags);
  writer.Start();
  const bool headers = writer.WriteHeaders();
  bool ok = headers;
  bool ended = false;
  while (ok && !writer.endWritten()) {
    if (!Running(job.feed.job)) {
      ok = false;
      break;
    }
    if (!ended) {
      const int32_t n = ring.Read(job.workBlock, static_cast<uint32_t>(readBytes));
      if (n > 0) {
        // The analysis takes 4096 frames at a time; a partial frame at
        // the very end is dropped.
        const size_t frames = static_cast<size_t>(n) / 4;
        end.audioBytes += frames * 4;
        FeedLoudness(job.feed, job.workBlock, frames);
        for (size_t done = 0; ok && done < frames; done += kOggAnalysisFrames) {
          writer.Submit(job.workBlock + done * 4, std::min(kOggAnalysisFrames, frames - done));
          ok = writer.Drain();
        }
        if (!ok) break;
      } else {
        writer.SubmitEnd();
        ended = true;
      }
    }
    ok = writer.Drain();
    if (ok && ended && !writer.endWritten()) {
      ok = writer.FlushRest();
      break;
    }
  }
  if (!ok && !writer.writeFailed()) {
    if (end.audioBytes > 0) {
      LogLine("ogg encoder: stopped; %s ends early", path.c_str());
    } else {
      LogLine("ogg encoder: stopped before any audio; no file is made for %s", path.c_str());
    }
    end.stopped = true;
    if (headers && end.audioBytes > 0 && !writer.endWritten()) writer.FinishAfterStop(ended);
  }
}

}  // namespace

void EncodeOgg(WindowHandle progressWnd, OggJob& job) {
  RingBuffer& ring = FeedRing(job.feed);
  const int item = FeedItem(job.feed);
  (job.feed.done != nullptr ? *job.feed.done : g_encoderDone) = 0;
  ring.WaitForFirstData();
  const std::string path = job.path;
  const Settings& settings = SettingsOf(job.feed.job);
  const int32_t discKind = DiscKindOf(job.feed.job);
  const unsigned channels = OggChannelCount(settings, discKind);
  const uint32_t rate = OggSampleRate(settings, discKind);
  job.outcome = ItemOutcome{};

  OutputFile file;
  if (!file.Create(path)) {
    job.outcome = CreateFailedOutcome(file);
    ReleaseWorkBlock(job);
    job.outcome.item = item;
    NoteEncoderOutcome(job.outcome);
    FinishEncoder(progressWnd, job.feed);
    return;
  }
  ItemFileEnd end;
  end.source = job.source;
  if (job.workBlock == nullptr && !AllocateOggWorkBlock(job)) {
    end.failure = "out of memory for the Ogg encoder";
  } else {
    // Whole stereo frames, and never more than the ring can hand over at once.
    size_t readBytes = job.workBlockSize & ~size_t{3};
    if (ring.capacity > 4 && readBytes >= ring.capacity) readBytes = (ring.capacity / 2) & ~size_t{3};

    OggStreamWriter writer(file, path, channels, PcmRingRate(discKind, settings), rate);
    writer.job_ = job.feed.job;
    if (readBytes < 4) {
      LogLine("ogg encoder: work block of %zu bytes holds no frame; %s not encoded", job.workBlockSize, path.c_str());
      end.failure = "the Ogg encoder's work block holds no frame";
    } else if (!VorbisSetupMemoryAvailable()) {
      LogLine("ogg encoder: not enough memory to set the encoder up; %s not encoded", path.c_str());
      end.failure = "out of memory for the Ogg encoder";
    } else if (!writer.Setup(settings)) {
      end.failure = "the Ogg encoder refused the settings";
    } else {
      EncodeOggStream(writer, ring, job, readBytes, end);
    }
  }

  ReleaseWorkBlock(job);
  end.replace = ReplaceOf(job.feed.job);
  job.outcome = FinishItemFile(file, end);
  job.outcome.item = item;
  NoteEncoderOutcome(job.outcome);
  FinishEncoder(progressWnd, job.feed);
}

}  // namespace tavik
