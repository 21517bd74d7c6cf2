// SPDX-License-Identifier: GPL-3.0-or-later
// EncodeMp3: PCM of one item from the feed's ring (g_pcmRing by default) through the MP3 encoder library
// into an MP3 file, then the ID3v2 tag.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/log.h"
#include "encode/encoder_common.h"
#include "encode/encoders.h"
#include "encode/id3_tag.h"
#include "encode/item_file.h"
#include "encode/loudness.h"
#include "core/ring_buffer.h"

namespace tavik {

Mp3Job g_mp3Job;

namespace {

std::mutex g_nameMutex;
std::string g_libraryNameOverride;

template <typename T, size_t N>
T TableAt(const std::array<T, N>& table, size_t index, size_t fallback) {
  return table[index < N ? index : fallback];
}

}  // namespace

void SetMp3EncoderLibraryName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  g_libraryNameOverride = name;
}

bool LoadMp3Encoder() { return LoadMp3Encoder(g_settings.mp3NonlinearPsycho); }

bool LoadMp3Encoder(bool thoroughPsycho) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(g_nameMutex);
    name = g_libraryNameOverride.empty() ? kMp3LibraryName : g_libraryNameOverride;
  }
  return LoadMp3EncoderLibrary(name, thoroughPsycho);
}

void UnloadMp3Encoder() { UnloadMp3EncoderLibrary(); }

bool Mp3EncoderLoaded() { return Mp3EncoderLibraryLoaded(); }

uint32_t Mp3PresetNumber(uint8_t qualityIndex) {
  return qualityIndex <= 12 ? qualityIndex : (static_cast<uint32_t>(qualityIndex) - 12) * 1000;
}

uint32_t PcmRingRate(int32_t discKind) { return PcmRingRate(discKind, g_settings); }

uint32_t PcmRingRate(int32_t discKind, const Settings& settings) {
  return discKind == kDiscDvd ? DvdOutputRate(settings) : 44100;
}

Mp3ConfigRecord BuildMp3ConfigRecord(const Settings& s, int32_t discKind) {
  using namespace mp3cfg;
  const bool dvd = discKind == kDiscDvd;
  uint32_t rate = DvdOutputRate(s);
  uint32_t mode = kModeStereo;
  if (!dvd) {
    rate = TableAt(kSampleRates, s.mp3SampleRateIndex, 1);
    switch (s.mp3ChannelsIndex) {
      case 0: mode = kModeMono; break;
      case 2: mode = kModeJointStereo; break;
      default: mode = kModeStereo; break;
    }
  }
  int32_t vbrQuality = s.mp3VbrQuality;
  if (vbrQuality < 0) vbrQuality = 0;
  if (vbrQuality > 9) vbrQuality = 9;

  Mp3ConfigRecord r{};
  PutRecordU32(r, kKind, kKindLame);
  PutRecordU32(r, kVersion, 1);
  PutRecordU32(r, kSize, static_cast<uint32_t>(kMp3ConfigSize));
  PutRecordU32(r, kInRate, PcmRingRate(discKind, s));
  PutRecordU32(r, kOutRate, rate);
  PutRecordU32(r, kMode, mode);
  PutRecordU32(r, kBitrate, TableAt(kMp3Bitrates, s.mp3BitrateIndex, 8));
  PutRecordU32(r, kMaxBitrate, TableAt(kMp3Bitrates, s.mp3VbrMaxBitrateIndex, 10));
  PutRecordU32(r, kPreset, Mp3PresetNumber(s.mp3QualityIndex));
  PutRecordU32(r, kMpegVersion, 1);
  PutRecordU32(r, kOriginal, 1);
  PutRecordU32(r, kVbrEnabled, s.mp3VbrEnabled ? 1 : 0);
  PutRecordU32(r, kVbrQuality, static_cast<uint32_t>(vbrQuality));
  PutRecordU32(r, kNoReservoir, 1);
  return r;
}

namespace {

// Feeds the ring's audio through an open encoder stream into `file` until
// the ring is drained, the job is stopped or something fails (in `end`).
void EncodeMp3Stream(Mp3Stream* stream, uint32_t samplesPerChunk, uint32_t outputBufferSize, RingBuffer& ring,
                     const EncoderFeed& feed, OutputFile& file, ItemFileEnd& end) {
  const size_t outputBytes = static_cast<size_t>(outputBufferSize) * 128;
  size_t inputBytes = static_cast<size_t>(samplesPerChunk) * 256;
  // One read per chunk; a ring too small for that is read in smaller steps.
  if (ring.capacity > 4 && inputBytes >= ring.capacity) inputBytes = (ring.capacity / 2) & ~size_t{3};
  std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[outputBytes]);
  std::unique_ptr<int16_t[]> input(new (std::nothrow) int16_t[inputBytes / 2]);
  if (output && input) {
    bool complete = ring.drained != 0;
    bool encodeFailed = false;
    while (!complete) {
      const int32_t n = ring.Read(input.get(), static_cast<uint32_t>(inputBytes));
      if (n < 0) {
        end.failure = "the PCM ring refused a read";
        break;
      }
      end.audioBytes += static_cast<uint32_t>(n) & ~3u;
      if (n >= 4) FeedLoudness(feed, reinterpret_cast<const uint8_t*>(input.get()), static_cast<size_t>(n) / 4);
      uint32_t length = 0;
      if (beEncodeChunk(stream, static_cast<uint32_t>(n) / 2, input.get(), output.get(), &length) != kMp3LibOk) {
        end.failure = "the MP3 encoder failed";
        encodeFailed = true;
        break;
      }
      // What the library returned is written even when the job has been
      // stopped, so the info frame counts exactly the frames in the file.
      if (!file.Write(output.get(), length)) break;
      if (!LiveOf(feed.job)) {
        end.stopped = true;
        break;
      }
      complete = ring.drained != 0;
    }
    // After a stop the encoder still hands over the frames it holds, so
    // even a stop in the first instant leaves a file that plays.
    if ((complete || end.stopped) && !encodeFailed && !file.failed()) {
      uint32_t length = 0;
      if (beDeinitStream(stream, output.get(), &length) == kMp3LibOk && length != 0) file.Write(output.get(), length);
    }
  } else {
    end.failure = "out of memory for the MP3 encoder's buffers";
  }
}

// The header and the tag are written only to a file that holds audio and
// had no failed write: the header would count frames the file lacks.
void WriteMp3Trailer(const EncoderFeed& feed, OutputFile& file, ItemFileEnd& end) {
  if (!file.failed() && end.failure.empty() && end.audioBytes > 0) {
    if (beWriteVBRHeader(file.tempPath().c_str()) == kMp3LibFileError) {
      end.failure = "cannot write the MP3 info frame";
    } else if (const auto tags = FeedTags(feed)) {
      std::string reason;
      if (!WriteId3v2Tag(file.tempPath(), *tags, &reason)) end.failure = "cannot write the ID3 tag: " + reason;
    }
  }
}

}  // namespace

void EncodeMp3(WindowHandle progressWnd, Mp3Job& job) {
  RingBuffer& ring = FeedRing(job.feed);
  const int item = FeedItem(job.feed);
  (job.feed.done != nullptr ? *job.feed.done : g_encoderDone) = 0;
  ring.WaitForFirstData();
  const std::string path = job.path;
  job.outcome = ItemOutcome{};

  if (!Mp3EncoderLoaded()) {
    LogLine("mp3 encoder: no encoder library loaded; %s skipped", path.c_str());
    job.outcome.reason = "the MP3 encoder is not available";
    job.outcome.item = item;
    NoteEncoderOutcome(job.outcome);
    FinishEncoder(progressWnd, job.feed);
    return;
  }

  const Mp3ConfigRecord config = BuildMp3ConfigRecord(SettingsOf(job.feed.job), DiscKindOf(job.feed.job));
  OutputFile file;
  if (!file.Create(path)) {
    job.outcome = CreateFailedOutcome(file);
    job.outcome.item = item;
    NoteEncoderOutcome(job.outcome);
    FinishEncoder(progressWnd, job.feed);
    return;
  }

  ItemFileEnd end;
  end.source = job.source;
  Mp3LibVersion version;
  beVersion(&version);
  uint32_t samplesPerChunk = 0;
  uint32_t outputBufferSize = 0;
  Mp3Stream* stream = nullptr;
  // The encoder library does not check every allocation of its set-up:
  // short of memory it crashes inside it. What the set-up needs (a few MiB)
  // is asked for first, with room to spare, and given back at once.
  void* reserve = std::malloc(size_t{8} << 20);
  const bool setupMemory = reserve != nullptr;
  std::free(reserve);
  if (!setupMemory) {
    LogLine("mp3 encoder: not enough memory to set the encoder up; %s not encoded", path.c_str());
    end.failure = "out of memory for the MP3 encoder";
  } else if (beInitStream(config, &samplesPerChunk, &outputBufferSize, &stream) != kMp3LibOk) {
    end.failure = "the MP3 encoder refused the settings";
  } else {
    EncodeMp3Stream(stream, samplesPerChunk, outputBufferSize, ring, job.feed, file, end);
    beCloseStream(stream);
  }
  WriteMp3Trailer(job.feed, file, end);
  end.replace = ReplaceOf(job.feed.job);
  job.outcome = FinishItemFile(file, end);
  job.outcome.item = item;
  NoteEncoderOutcome(job.outcome);
  FinishEncoder(progressWnd, job.feed);
}

}  // namespace tavik
