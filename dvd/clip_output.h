// SPDX-License-Identifier: GPL-3.0-or-later
// The output stage of a DVD clip. It takes the decoder's 16-bit stereo
// blocks at the stream's rate, converts them to 48,000 Hz, keeps the part of
// the chapter that the clip covers, collects about 99 KiB and delivers it:
// into the clip's WAV file (46-byte header, written when the clip closes) or
// into g_pcmRing for the MP3 or Ogg encoder.
//
// The WAV file is written under a temporary name and takes its final name
// only as FinishItemFile decides when the clip closes: a clip without audio
// or whose writing failed leaves no file, a clip stopped by the user a
// valid shorter one, a clip whose data was cut short a partial one.
//
// The clip's part is counted in 48 kHz output frames from the first decoded
// sample of the chapter: frames [begin, end) with begin = (begin mark -
// chapter start) x 48,000 and end = (end mark - chapter start) x 48,000. So
// a clip holds exactly (end mark - begin mark) x 48,000 frames unless the
// stream ends first, whatever the reading side has queued, and the cut does
// not depend on how the frames were split into sectors, packets or files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/item_outcome.h"
#include "dvd/downmix.h"
#include "encode/wav_writer.h"

namespace tavik {

inline constexpr size_t kDvdWavHeaderSize = kWavHeaderSizeWithExtraSize;
inline constexpr uint32_t kOutputBufferSize = 102400;
inline constexpr uint32_t kOutputFlushMark = 101376;
inline constexpr uint32_t kDvdOutputRate = 48000;
inline constexpr uint32_t kDvdFrameBytes = 4;  // 16-bit stereo

// The output frames a clip keeps: [begin, end).
struct ClipFrameRange {
  uint64_t begin = 0;
  uint64_t end = UINT64_MAX;
};
// The range for a clip whose begin mark lies `skipMs` milliseconds after its
// chapter's start (negative counts as 0) and whose end mark lies `endMs`
// after it; endMs 0 keeps everything to the end. A millisecond is 48 frames
// exactly, so the clip keeps (end - begin) x 48 frames.
ClipFrameRange ClipFrameRangeFor(int64_t skipMs, uint64_t endMs);

// The same at another output rate: frames round(ms x rate / 1000), so that
// a clip keeps round((end - begin) x rate) frames when its marks are whole
// milliseconds apart from the same origin, and clips that share a mark
// share its frame.
ClipFrameRange ClipFrameRangeAtRate(int64_t skipMs, uint64_t endMs, uint32_t rate);
// The range of the clip begun last (ClipSkipMs, ClipEndMs) at `rate`: a
// tiled clip's as ClipFrameRangeAtRate; any other keeps round((end - begin)
// x rate) frames from round(begin x rate). At 48,000 Hz the two agree.
ClipFrameRange CurrentClipFrameRange(uint32_t rate);

// The 46-byte header of a DVD clip's WAV file: 16-bit stereo at 48,000 Hz
// with `dataCount` bytes of samples.
std::array<uint8_t, kDvdWavHeaderSize> BuildDvdWavHeader(uint32_t dataCount);

// Forgets the previous clip and takes this clip's settings and range.
void ResetClipOutput(const DecoderSettings& settings, ClipFrameRange range);
// Opens the conversion from `rate` to the output rate (48,000 Hz, or
// 44,100 Hz as the decoder settings say) and, for the WAV target
// (g_pcmTarget), the file with a 46-byte placeholder. False (and no output
// for the clip) when the conversion cannot be opened.
bool OpenClipOutput(int bitsPerSample, int rate, int channels, const std::string& path);
// The lossless path: the clip's samples as they are, at their own depth,
// rate and channels, into its WAV file (WAV target only). `format` is the
// container (16 or 24 bits, 1..8 channels, the stream's rate), `validBits`
// the bits that carry sound (20 for 20-bit samples in 3 bytes; 0 = all),
// `channelMask` the speakers in order (0 = the usual for the count). Mono
// and stereo of whole containers get the 46-byte header, anything else the
// extensible one. The clip's range is counted in frames at the stream's
// rate. False (no output for the clip) for a format outside these bounds or
// another target.
// `outputRate` (0 = the stream's) converts 16-bit samples to another rate
// (44,100 Hz for audio CDs) at libsoxr's very high quality.
bool OpenClipNativeOutput(const WavFormat& format, uint16_t validBits, uint32_t channelMask, const std::string& path,
                          uint32_t outputRate = 0);
// `frames` sample frames of the opened format (little-endian, interleaved):
// cut to the clip's range and buffered.
void OutputNative(const uint8_t* bytes, size_t frames);

// The copy of a stream's compressed frames: the file at `path` gets the
// frames as they are (no header). False when the file cannot be made.
bool OpenClipCopyOutput(const std::string& path);
// One whole frame of `samples` sample frames at `rate` whose first sample
// stands `firstSample` samples after the clip's origin: written when it
// holds audio of the clip's marks [begin, end) (counted at `rate`). Once a
// frame starts at or after the end mark, the output is complete.
void OutputCopiedFrame(const uint8_t* frame, size_t bytes, uint64_t firstSample, uint32_t samples, uint32_t rate);

// One decoded block: levels, downmix, gains, then as OutputStereo.
void OutputBlock(const DecodedBlock& block, const BitStreamInfo& bsi);
// The first `frames` (at most 256) frames of a block, as OutputBlock.
void OutputMixedBlock(const DecodedBlock& block, const BitStreamInfo& bsi, size_t frames);
// `frames` stereo frames at the stream's rate: converted, cut to the clip's
// range and buffered.
void OutputStereo(const int16_t* pcm, size_t frames);
// Takes converted PCM inside the clip's range; returns the bytes accepted.
// `flush` delivers what is buffered.
uint32_t BufferPcm(const uint8_t* bytes, uint32_t count, bool flush = false);
// Drains the conversion, delivers the rest, counts what a cut-short clip
// lacks as lost and, for the WAV target, writes the header and finishes the
// file (ClipWavOutcome).
void CloseClipOutput(const std::string& path);

// True when the output takes the stream's frames at their own rate, one
// for one (no conversion, not a copy): frames skipped before the clip's
// range then move its position by exactly their count.
bool ClipOutputPassesThrough();
// Counts `frames` stream frames that were not decoded as passed through the
// output (they lie before the clip's range). Only while passing through.
void SkipClipOutputFrames(uint64_t frames);

// A row of whole chapters made in one pass (WAV and FLAC written by the
// output stage): the decoding runs from the first chapter's begin mark to
// the last one's end, and the output closes each file at its end mark and
// goes on into the next, the frames counted from the one origin (so the
// files are those of separate rips, sample for sample).
struct ClipFile {
  std::string path;      // the file, with its extension
  std::string basePath;  // for the announcement
  uint64_t endMs = 0;    // its end mark from the origin
  int item = 0;          // its item number (tags, announcement)
};
// Set after BeginClipDecode and before the decoder starts; files[0] is the
// clip's own file (its end mark ends the first range). Empty: one file.
// `started` is called on the decoder's thread as each file after the first
// begins (without it the file is announced to g_progressWnd).
using ClipFileStarted = std::function<void(const ClipFile&)>;
void SetClipFiles(std::vector<ClipFile> files, ClipFileStarted started = {});
// The outcomes of the row's files closed so far, in order.
std::vector<ItemOutcome> ClipFileOutcomes();

// Bytes of PCM that went into the current (or last) clip's output.
uint64_t ClipOutputBytes();
// True once the output has reached the end of the clip's range: nothing
// more that is decoded can reach the output.
bool ClipOutputComplete();

// True once OpenClipOutput was called for the current clip, that is once a
// frame of the chosen stream was found.
bool ClipOutputTried();
// How the current clip's WAV file ended: set by CloseClipOutput; before
// that, a failed outcome without a file ("no audio", or why the output
// could not be opened).
ItemOutcome ClipWavOutcome();

}  // namespace tavik
