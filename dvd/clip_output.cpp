// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/clip_output.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/progress_message.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "dvd/clip_decode.h"
#include "dvd/clip_flac.h"
#include "encode/encoder_common.h"
#include "encode/loudness.h"
#include "encode/item_file.h"
#include "encode/wav_extensible.h"
#include "platform/output_file.h"
#include "platform/resampler.h"

namespace tavik {

namespace {

// The largest data count whose RIFF size (data + 38) still fits 32 bits.
constexpr uint64_t kMaxWavData = 0xFFFFFFD8u;

struct ClipOutput {
  DecoderSettings settings;
  std::shared_ptr<const OutputGainTable> gains;
  ClipFrameRange range;
  uint64_t position = 0;  // output frames converted so far, kept or not
  bool open = false;
  bool tried = false;     // OpenClipOutput was called for this clip
  Resampler resampler;
  std::vector<uint8_t> converted;
  uint8_t* buffer = nullptr;
  uint32_t bufferFill = 0;
  uint64_t accepted = 0;
  uint64_t written = 0;
  std::unique_ptr<OutputFile> wav;  // WAV target: the clip's file under its temporary name
  std::unique_ptr<ClipFlacFile> flac;  // the WAV target's samples encoded as FLAC into `wav`
  bool wavStopped = false;          // no more data goes into the file
  std::string flacFailure;          // why the FLAC encoder failed
  std::string wavPath;
  uint8_t target = kPcmToWav;
  // The output's frames: 16-bit stereo at 48,000 Hz, unless the lossless
  // path set its own format and header.
  uint32_t frameBytes = kDvdFrameBytes;
  uint32_t rate = kDvdOutputRate;
  bool native = false;
  bool copy = false;  // compressed frames copied, no header
  uint64_t copiedSamples = 0;
  WavFormat nativeFormat{};
  uint16_t nativeValidBits = 0;
  uint32_t nativeMask = 0;
  ItemOutcome wavOutcome;
};
ClipOutput s_out;

// A row of chapter files made in one pass: the files after the first, and
// the outcomes of the files closed so far.
struct ClipFiles {
  std::vector<ClipFile> files;  // files[0] is the first file (the clip's own)
  size_t current = 0;
  std::vector<ItemOutcome> outcomes;
  ClipFileStarted started;      // told of each file after the first as it begins
};
ClipFiles s_files;

// The item whose file the output writes: the row's current file, or the clip's.
int OutputItem() { return s_files.files.empty() ? ClipItem() : s_files.files[s_files.current].item; }

void CloseCurrentFile(const std::string& path);
void OpenNextFile();

// The buffer's whole frames into the FLAC file; a frame split by the
// buffer's edge stays for the next delivery.
void DeliverFlac() {
  const uint32_t frames = s_out.bufferFill / s_out.frameBytes;
  const uint32_t bytes = frames * s_out.frameBytes;
  if (frames > 0 && s_out.wav != nullptr && !s_out.wavStopped) {
    if (!s_out.flac->Write(s_out.buffer, frames)) {
      LogLine("dvd: cannot encode %s: %s", s_out.wavPath.c_str(), s_out.flac->error().c_str());
      s_out.flacFailure = s_out.flac->error().empty() ? "the FLAC encoder failed" : s_out.flac->error();
      s_out.wavStopped = true;
    } else {
      s_out.written += bytes;
      // The ReplayGain meter takes 16-bit stereo: a stream of that shape
      // gets its values like any other FLAC item.
      if (ClipSettings().replayGain && s_out.frameBytes == kDvdFrameBytes &&
          (!s_out.native || s_out.nativeFormat.bitsPerSample == 16)) {
        AddItemLoudness(OutputItem(), s_out.rate, s_out.buffer, frames);
      }
    }
  }
  s_out.bufferFill -= bytes;
  if (s_out.bufferFill > 0) std::memmove(s_out.buffer, s_out.buffer + bytes, s_out.bufferFill);
}

void Deliver() {
  if (s_out.bufferFill == 0) return;
  if (s_out.target == kPcmToWav) {
    if (s_out.flac != nullptr) {
      DeliverFlac();
      return;
    }
    if (s_out.wav != nullptr && !s_out.wavStopped) {
      const uint64_t n = std::min<uint64_t>(s_out.bufferFill, kMaxWavData - s_out.written);
      // A failed write (a full disk, the file size limit) ends the file
      // here; it is not kept then.
      if (!s_out.wav->Write(s_out.buffer, n)) {
        LogLine("dvd: cannot write %s: %s", s_out.wavPath.c_str(), s_out.wav->error().c_str());
        s_out.wavStopped = true;
      } else {
        s_out.written += n;
        // The 4 GiB limit of the format: the header still gets the count of
        // what the file holds.
        if (n < s_out.bufferFill) {
          LogLine("dvd: %s reached the WAV size limit", s_out.wavPath.c_str());
          s_out.wavStopped = true;
        }
      }
    }
  } else {
    g_pcmRing.Write(s_out.buffer, s_out.bufferFill);
  }
  s_out.bufferFill = 0;
}

// A clip whose data was cut short lacks the frames from where its output
// ended to its end mark: counted as lost in the clip's loss record, in
// milliseconds, so the item is reported partial.
void CountLostFrames() {
  ItemSource* source = ClipSource();
  if (source == nullptr || !ClipInputCut() || s_out.range.end == UINT64_MAX || s_out.copy) return;
  const uint64_t kept = s_out.accepted / s_out.frameBytes;
  const uint64_t wanted = s_out.range.end > s_out.range.begin ? s_out.range.end - s_out.range.begin : 0;
  if (kept >= wanted) return;
  const uint64_t ms = ((wanted - kept) * 1000 + s_out.rate - 1) / s_out.rate;
  source->lostUnits.fetch_add(ms * source->unitsPerSecond / 1000);
}

// Converted frames: the part inside the clip's range goes on to BufferPcm.
void KeepInRange(const uint8_t* bytes, size_t count) {
  const uint64_t frames = count / s_out.frameBytes;
  const uint64_t first = s_out.position;
  const uint64_t last = first + frames;  // exclusive
  s_out.position = last;
  const uint64_t from = std::max(first, s_out.range.begin);
  const uint64_t to = std::min(last, s_out.range.end);
  if (from < to) {
    BufferPcm(bytes + (from - first) * s_out.frameBytes, static_cast<uint32_t>((to - from) * s_out.frameBytes));
  }
  // The end of one file of a row: the rest goes on into the next.
  if (last >= s_out.range.end && s_files.current + 1 < s_files.files.size()) {
    OpenNextFile();
    const uint64_t at = std::max(first, s_out.range.begin);
    s_out.position = at;
    if (at < last) KeepInRange(bytes + (at - first) * s_out.frameBytes, static_cast<size_t>((last - at) * s_out.frameBytes));
  }
}

// The header of the clip's WAV file for `dataCount` bytes of samples.
std::vector<uint8_t> ClipWavHeader(uint32_t dataCount) {
  if (s_out.copy || ClipWritesFlac()) return {};
  if (!s_out.native) {
    const auto h = BuildWavHeaderWithExtraSize(WavFormat{s_out.rate, 2, 16}, dataCount);
    return {h.begin(), h.end()};
  }
  if (WavNeedsExtensibleHeader(s_out.nativeFormat, s_out.nativeValidBits) ||
      (s_out.nativeMask != 0 && s_out.nativeMask != DefaultWavChannelMask(s_out.nativeFormat.channels))) {
    const auto h = BuildWavExtensibleHeader(s_out.nativeFormat, s_out.nativeValidBits, s_out.nativeMask, dataCount);
    return {h.begin(), h.end()};
  }
  const auto h = BuildWavHeaderWithExtraSize(s_out.nativeFormat, dataCount);
  return {h.begin(), h.end()};
}

// 44,100 Hz output is for audio CDs: converted at libsoxr's very high
// quality. The 48 kHz path keeps the quality it always had.
Resampler::Quality ConversionQuality() {
  return s_out.rate != kDvdOutputRate ? Resampler::Quality::kVeryHigh : Resampler::Quality::kHigh;
}

// Creates the clip's WAV file with a placeholder header of the right size.
void CreateClipWav(const std::string& path) {
  const std::vector<uint8_t> zeros(ClipWavHeader(0).size(), 0);
  s_out.wav = std::make_unique<OutputFile>();
  if (!s_out.wav->Create(path)) {
    s_out.wavOutcome = CreateFailedOutcome(*s_out.wav);
    s_out.wav.reset();
  } else if (!zeros.empty() && !s_out.wav->Write(zeros.data(), zeros.size())) {
    LogLine("dvd: cannot write %s: %s", path.c_str(), s_out.wav->error().c_str());
    s_out.wavStopped = true;
  } else if (ClipWritesFlac() && !s_out.copy) {
    const WavFormat format = s_out.native ? s_out.nativeFormat : WavFormat{s_out.rate, 2, 16};
    const std::optional<ItemTags> tags = ItemTagsOf(OutputItem());
    s_out.flac = std::make_unique<ClipFlacFile>(*s_out.wav);
    s_out.flac->SetVerify(ClipSettings().flacVerify);
    if (!s_out.flac->Open(format, s_out.native ? s_out.nativeValidBits : 0, s_out.native ? s_out.nativeMask : 0,
                          ClipSettings().flacCompressionLevel, tags ? VorbisCommentFields(*tags) : CommentList{})) {
      LogLine("dvd: %s; %s not encoded", s_out.flac->error().c_str(), path.c_str());
      s_out.flacFailure = s_out.flac->error();
      s_out.wavStopped = true;
    }
  }
}

void ConvertAndKeep(const uint8_t* bytes, size_t frames) {
  s_out.converted.clear();
  s_out.resampler.Process(bytes, frames, s_out.converted);
  if (!s_out.converted.empty()) KeepInRange(s_out.converted.data(), s_out.converted.size());
}

}  // namespace

ClipFrameRange ClipFrameRangeFor(int64_t skipMs, uint64_t endMs) {
  constexpr uint64_t kFramesPerMs = kDvdOutputRate / 1000;
  ClipFrameRange r;
  r.begin = skipMs > 0 ? static_cast<uint64_t>(skipMs) * kFramesPerMs : 0;
  r.end = endMs > 0 && endMs < UINT64_MAX / kFramesPerMs ? endMs * kFramesPerMs : UINT64_MAX;
  return r;
}

ClipFrameRange ClipFrameRangeAtRate(int64_t skipMs, uint64_t endMs, uint32_t rate) {
  ClipFrameRange r;
  auto frames = [rate](uint64_t ms) { return (ms * rate + 500) / 1000; };
  r.begin = skipMs > 0 ? frames(static_cast<uint64_t>(skipMs)) : 0;
  r.end = endMs > 0 && endMs < UINT64_MAX / 1000000 ? frames(endMs) : UINT64_MAX;
  return r;
}

ClipFrameRange CurrentClipFrameRange(uint32_t rate) {
  ClipFrameRange r = ClipFrameRangeAtRate(ClipSkipMs(), ClipEndMs(), rate);
  const int64_t skip = std::max<int64_t>(ClipSkipMs(), 0);
  if (!ClipTiled() && r.end != UINT64_MAX && ClipEndMs() > static_cast<uint64_t>(skip)) {
    r.end = r.begin + ((ClipEndMs() - static_cast<uint64_t>(skip)) * rate + 500) / 1000;
  }
  return r;
}

std::array<uint8_t, kDvdWavHeaderSize> BuildDvdWavHeader(uint32_t dataCount) {
  return BuildWavHeaderWithExtraSize(WavFormat{kDvdOutputRate, 2, 16}, dataCount);
}

void ResetClipOutput(const DecoderSettings& settings, ClipFrameRange range) {
  s_out.resampler.Close();
  s_out.open = false;
  s_out.settings = settings;
  s_out.gains = SharedOutputGainTable(settings.normalGain, settings.inverseSquaredGain);
  s_out.range = range;
  s_out.position = 0;
  s_out.converted.clear();
  std::free(s_out.buffer);
  s_out.buffer = nullptr;
  s_out.bufferFill = 0;
  s_out.accepted = 0;
  s_out.written = 0;
  s_out.flac.reset();
  s_out.wav.reset();  // an unfinished file of an earlier clip is removed
  s_out.flacFailure.clear();
  s_out.wavStopped = false;
  s_out.wavPath.clear();
  s_out.tried = false;
  s_out.frameBytes = kDvdFrameBytes;
  s_out.rate = settings.outputRate != 0 ? settings.outputRate : kDvdOutputRate;
  s_out.native = false;
  s_out.copy = false;
  s_out.copiedSamples = 0;
  s_out.wavOutcome = ItemOutcome{};
  s_out.wavOutcome.reason = "no audio";
}

bool OpenClipOutput(int bitsPerSample, int rate, int channels, const std::string& path) {
  s_out.open = false;
  s_out.tried = true;
  s_out.wavPath = path;
  s_out.wavOutcome.target = path;
  if (bitsPerSample != 16 || channels != 2 ||
      !s_out.resampler.Open(rate, s_out.rate, 2, Resampler::SampleType::kInt16, ConversionQuality())) {
    LogLine("dvd: cannot convert %d Hz audio to %u Hz: the clip gets no output", rate, s_out.rate);
    s_out.wavOutcome.reason = "cannot convert " + std::to_string(rate) + " Hz audio to " + std::to_string(s_out.rate) + " Hz";
    return false;
  }
  s_out.open = true;
  s_out.target = g_pcmTarget.load();
  if (!s_files.files.empty()) s_out.range.end = ClipFrameRangeAtRate(0, s_files.files[0].endMs, s_out.rate).end;
  // The header is written again with the data count when the clip closes.
  if (s_out.target == kPcmToWav) CreateClipWav(path);
  s_out.accepted = 0;
  s_out.written = 0;
  return true;
}

bool OpenClipNativeOutput(const WavFormat& format, uint16_t validBits, uint32_t channelMask, const std::string& path,
                          uint32_t outputRate) {
  s_out.open = false;
  s_out.tried = true;
  s_out.wavPath = path;
  s_out.wavOutcome.target = path;
  s_out.target = g_pcmTarget.load();
  if ((format.bitsPerSample != 16 && format.bitsPerSample != 24) || format.channels < 1 || format.channels > 8 ||
      format.sampleRate == 0 || s_out.target != kPcmToWav) {
    LogLine("dvd: no lossless output for %u-bit %u-channel audio: the clip gets no output",
            unsigned{format.bitsPerSample}, unsigned{format.channels});
    s_out.wavOutcome.reason = "no lossless output for this audio";
    return false;
  }
  // A change of rate: 16-bit samples only (the multichannel output of
  // decoded streams), at very high quality.
  const bool convert = outputRate != 0 && outputRate != format.sampleRate;
  if (convert && (format.bitsPerSample != 16 || !s_out.resampler.Open(format.sampleRate, outputRate, format.channels,
                                                                      Resampler::SampleType::kInt16,
                                                                      Resampler::Quality::kVeryHigh))) {
    LogLine("dvd: cannot convert %u-channel %u Hz audio to %u Hz: the clip gets no output", unsigned{format.channels},
            format.sampleRate, outputRate);
    s_out.wavOutcome.reason = "cannot convert the audio to " + std::to_string(outputRate) + " Hz";
    return false;
  }
  s_out.native = true;
  s_out.nativeFormat = format;
  if (convert) s_out.nativeFormat.sampleRate = outputRate;
  s_out.nativeValidBits = validBits == format.bitsPerSample ? 0 : validBits;
  s_out.nativeMask = channelMask;
  s_out.frameBytes = uint32_t{format.channels} * (format.bitsPerSample / 8u);
  s_out.rate = s_out.nativeFormat.sampleRate;
  // The marks count at the output's rate.
  s_out.range = CurrentClipFrameRange(s_out.rate);
  if (!s_files.files.empty()) s_out.range.end = ClipFrameRangeAtRate(0, s_files.files[0].endMs, s_out.rate).end;
  s_out.position = 0;
  s_out.open = true;
  CreateClipWav(path);
  s_out.accepted = 0;
  s_out.written = 0;
  return true;
}

bool OpenClipCopyOutput(const std::string& path) {
  s_out.open = false;
  s_out.tried = true;
  s_out.wavPath = path;
  s_out.wavOutcome.target = path;
  s_out.target = kPcmToWav;
  s_out.copy = true;
  s_out.frameBytes = 1;
  // Position 0 of a range of one: complete once the end mark is passed.
  s_out.range = ClipFrameRange{0, 1};
  s_out.position = 0;
  s_out.open = true;
  CreateClipWav(path);
  s_out.accepted = 0;
  s_out.written = 0;
  return s_out.wav != nullptr;
}

void OutputCopiedFrame(const uint8_t* frame, size_t bytes, uint64_t firstSample, uint32_t samples, uint32_t rate) {
  if (!s_out.open || !s_out.copy || ClipOutputComplete() || rate == 0) return;
  const int64_t skip = std::max<int64_t>(ClipSkipMs(), 0);
  const uint64_t begin = static_cast<uint64_t>(skip) * rate / 1000;  // the frame holding the mark's sample
  const uint64_t end = ClipEndMs() == 0 ? UINT64_MAX : (ClipEndMs() * rate + 999) / 1000;
  if (firstSample >= end) {
    s_out.position = 1;
    return;
  }
  if (firstSample + samples <= begin) return;
  BufferPcm(frame, static_cast<uint32_t>(bytes));
  s_out.copiedSamples += samples;
  if (firstSample + samples >= end) s_out.position = 1;
}

void OutputNative(const uint8_t* bytes, size_t frames) {
  if (!s_out.open || !s_out.native || ClipOutputComplete()) return;
  if (s_out.resampler.IsOpen()) {
    ConvertAndKeep(bytes, frames);
  } else {
    KeepInRange(bytes, frames * s_out.frameBytes);
  }
}

uint32_t BufferPcm(const uint8_t* bytes, uint32_t count, bool flush) {
  if (flush) {
    if (s_out.buffer != nullptr) Deliver();
    return 0;
  }
  if (s_out.buffer == nullptr) {
    s_out.buffer = static_cast<uint8_t*>(std::malloc(kOutputBufferSize));
    if (s_out.buffer == nullptr) return 0;
  }
  uint32_t accepted = 0;
  while (count > 0) {
    const uint32_t room = kOutputBufferSize - s_out.bufferFill;
    if (s_out.bufferFill >= kOutputFlushMark || room < std::min(count, kOutputBufferSize)) Deliver();
    const uint32_t take = std::min(count, kOutputBufferSize - s_out.bufferFill);
    std::memcpy(s_out.buffer + s_out.bufferFill, bytes, take);
    s_out.bufferFill += take;
    bytes += take;
    count -= take;
    accepted += take;
  }
  s_out.accepted += accepted;
  return accepted;
}

void OutputStereo(const int16_t* pcm, size_t frames) {
  if (!s_out.open || ClipOutputComplete()) return;
  // The samples as little-endian bytes, left first.
  uint8_t bytes[256 * kDvdFrameBytes];
  while (frames > 0) {
    const size_t n = std::min<size_t>(frames, 256);
    for (size_t i = 0; i < 2 * n; ++i) PutLe16(&bytes[2 * i], static_cast<uint16_t>(pcm[i]));
    ConvertAndKeep(bytes, n);
    pcm += 2 * n;
    frames -= n;
  }
}

void OutputBlock(const DecodedBlock& decoded, const BitStreamInfo& bsi) {
  if (!s_out.open || !s_out.gains || ClipOutputComplete()) return;
  DecodedBlock block = decoded;
  int16_t pcm[512];
  MixBlockToStereo(block, bsi, s_out.settings, *s_out.gains, pcm);
  OutputStereo(pcm, 256);
}

void OutputMixedBlock(const DecodedBlock& decoded, const BitStreamInfo& bsi, size_t frames) {
  if (!s_out.open || !s_out.gains || ClipOutputComplete()) return;
  DecodedBlock block = decoded;
  int16_t pcm[512];
  MixBlockToStereo(block, bsi, s_out.settings, *s_out.gains, pcm);
  OutputStereo(pcm, std::min<size_t>(frames, 256));
}

void CloseClipOutput(const std::string& path) {
  if (s_out.open && s_out.resampler.IsOpen() && !ClipOutputComplete()) {
    s_out.converted.clear();
    s_out.resampler.Flush(s_out.converted);
    if (!s_out.converted.empty()) KeepInRange(s_out.converted.data(), s_out.converted.size());
  }
  CloseCurrentFile(s_files.files.empty() ? path : s_files.files[s_files.current].path);
  s_out.resampler.Close();
  s_out.open = false;
  std::free(s_out.buffer);
  s_out.buffer = nullptr;
  s_out.bufferFill = 0;
}

namespace {

// Delivers what is buffered and ends the file being written: its header,
// its fate (FinishItemFile) and, in a row of files, its outcome.
void CloseCurrentFile(const std::string& path) {
  BufferPcm(nullptr, 0, true);
  CountLostFrames();
  if (s_out.wav != nullptr) {
    const std::vector<uint8_t> header = ClipWavHeader(static_cast<uint32_t>(s_out.written));
    if (!s_out.wav->failed() && !header.empty()) s_out.wav->WriteAt(0, header.data(), header.size());
    ItemFileEnd end;
    if (s_out.flac != nullptr && s_out.flacFailure.empty() && !s_out.flac->Finish()) {
      LogLine("dvd: cannot finish %s: %s", path.c_str(), s_out.flac->error().c_str());
      s_out.flacFailure = s_out.flac->error().empty() ? "the FLAC encoder failed" : s_out.flac->error();
    }
    if (s_out.flac != nullptr && !s_out.flacFailure.empty()) end.failure = s_out.flacFailure;
    end.audioBytes = s_out.written;
    // A stop before the end mark: the file is valid and shorter.
    end.stopped = g_sourceDone.load() != 0 && !ClipOutputComplete();
    end.source = ClipSource();
    s_out.wavOutcome = FinishItemFile(*s_out.wav, end);
    if (s_out.wavOutcome.target.empty()) s_out.wavOutcome.target = path;
    s_out.flac.reset();
    s_out.wav.reset();
  }
  if (!s_files.files.empty()) s_files.outcomes.push_back(s_out.wavOutcome);
}

// The next file of the row: announced, its own loss count, its range from
// where the last one ended to its end mark.
void OpenNextFile() {
  CloseCurrentFile(s_files.files[s_files.current].path);
  const ClipFile& next = s_files.files[++s_files.current];
  if (s_files.started) {
    s_files.started(next);
  } else {
    SendProgressAnnouncement(g_progressWnd.load(), next.item, next.basePath.c_str());
  }
  if (ItemSource* source = ClipSource(); source != nullptr) source->lostUnits.store(0);
  s_out.range.begin = s_out.range.end;
  s_out.range.end = ClipFrameRangeAtRate(0, next.endMs, s_out.rate).end;
  s_out.accepted = 0;
  s_out.written = 0;
  s_out.wavStopped = false;
  s_out.flacFailure.clear();
  s_out.wavPath = next.path;
  s_out.wavOutcome = ItemOutcome{};
  s_out.wavOutcome.reason = "no audio";
  s_out.wavOutcome.target = next.path;
  CreateClipWav(next.path);
}

}  // namespace

void SetClipFiles(std::vector<ClipFile> files, ClipFileStarted started) {
  s_files.files = std::move(files);
  s_files.started = std::move(started);
  s_files.current = 0;
  s_files.outcomes.clear();
}

std::vector<ItemOutcome> ClipFileOutcomes() { return s_files.outcomes; }

bool ClipOutputPassesThrough() {
  if (!s_out.open || s_out.copy) return false;
  return s_out.resampler.IsOpen() ? s_out.resampler.PassesThrough() : s_out.native;
}

void SkipClipOutputFrames(uint64_t frames) {
  if (ClipOutputPassesThrough()) s_out.position += frames;
}

uint64_t ClipOutputBytes() { return s_out.accepted; }

bool ClipOutputComplete() { return s_out.position >= s_out.range.end; }

bool ClipOutputTried() { return s_out.tried; }

ItemOutcome ClipWavOutcome() { return s_out.wavOutcome; }

}  // namespace tavik
