// The AC-3 decoding pipeline of a DVD clip: pulls the chosen sub-stream
// through the staging buffer (fed by the program-stream parser), decodes it
// frame by frame with liba52, mixes every 256-sample block down to 16-bit
// stereo with the DVD options' channel levels and output gains, converts it
// to 48,000 Hz and writes a WAV file (46-byte header) or hands the PCM to the
// MP3 or Ogg encoder through g_pcmRing.
//
// The decoded block has six positions: 0..4 the full-bandwidth channels in
// the stream's own A/52 order, 5 the LFE channel. liba52 is asked for the
// stream's own channel mode with LFE, level 1.0, bias 0 and no dynamic-range
// compression, so the positions hold the raw channels at full scale +-1.0.
//
// Channel levels act on channels, whatever the channel mode:
//   centre level   - the centre channel: position 0 in 1/0, position 1 in
//                    3/0, 3/1 and 3/2; nothing in the other modes;
//   rear level     - the surround channels: position 2 in 2/1, 3 in 3/1,
//                    2 and 3 in 2/2, 3 and 4 in 3/2; nothing otherwise;
//   LFE level      - position 5 when the stream has an LFE channel.
// A level v <= 1 leaves a channel alone; v = 2..999 shapes each sample s to
// g*s*(1-|s|)^2 with g = 1 + v/100; v >= 1000 (the options page's "off")
// silences it.
//
// Mixed and gained values that leave the 16-bit range are saturated, not
// wrapped (wrapping turns loud passages into clicks). The two output gains
// are shaping curves meant for values up to 32,000; larger magnitudes are
// taken as 32,000 there, so the curve cannot flip a sample's sign.
//
// Time: g_decodedSeconds = complete frames x 1536 / rate after every block
// (a frame liba52 refused part-way counts nothing). PCM before g_skipSeconds
// is dropped. Decoding stops after the frame during which g_sourceDone was
// seen, or when the input has ended for good (the parser's input is used up,
// or the item's encoder has finished).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

inline constexpr size_t kDvdWavHeaderSize = 46;
inline constexpr uint32_t kOutputBufferSize = 102400;
inline constexpr uint32_t kOutputFlushMark = 101376;
inline constexpr uint32_t kDvdOutputRate = 48000;
inline constexpr uint32_t kSamplesPerFrame = 1536;

// The frame fields the downmix needs, read from the frame's header. Fields
// the channel mode does not carry are 0.
struct BitStreamInfo {
  uint8_t fscod = 0;
  uint8_t frmsizecod = 0;
  uint8_t bsid = 0;
  uint8_t bsmod = 0;
  uint8_t acmod = 0;
  uint8_t cmixlev = 0;
  uint8_t surmixlev = 0;
  uint8_t dsurmod = 0;
  uint8_t lfeon = 0;
  uint8_t nfchans = 0;  // full-bandwidth channels of acmod
};

// Parses the header fields from the first bytes of a frame (starting with
// the sync word). False when fewer than 8 bytes are given or there is no
// sync word.
bool ParseBitStreamInfo(const uint8_t* frame, size_t length, BitStreamInfo* out);

struct DecodedBlock {
  float s[6][256];
};

// Working copies of the DVD options, taken at the start of every clip.
struct DecoderSettings {
  uint32_t normalGain = 0;          // 0 = off, 1..100
  uint32_t inverseSquaredGain = 0;  // 0 = off, 1..500
  uint32_t centerLevel = 0;         // <= 1 off, 2..999, >= 1000 silence
  uint32_t rearLevel = 0;
  uint32_t lfeLevel = 0;
};
DecoderSettings DecoderSettingsFromGlobals();

// The level shaping of one channel's samples (see the header comment).
void ApplyChannelLevel(float* samples, size_t count, uint32_t level);
void AdjustChannelLevels(DecodedBlock& block, const BitStreamInfo& bsi, const DecoderSettings& settings);
// 256 stereo frames (left first) of the block, by the downmix table.
void DownmixToStereo(const DecodedBlock& block, const BitStreamInfo& bsi, int16_t out[512]);
int16_t ApplyNormalGain(int16_t x, uint32_t gain);
int16_t ApplyInverseSquaredGain(int16_t x, uint32_t gain);

// The 46-byte header of a DVD clip's WAV file: 16-bit stereo at 48,000 Hz
// with `dataCount` bytes of samples.
std::array<uint8_t, kDvdWavHeaderSize> BuildDvdWavHeader(uint32_t dataCount);

// The body of the clip's decoder thread. `path` is the item's output path
// with ".wav" appended; only the WAV target (g_pcmTarget 1) uses it. Sets
// g_decoderDone last; returns 0.
int DecodeClip(const std::string& path);

// ---- output stage, used by DecodeClip (exposed for tests) ----
// Opens the conversion from `rate` to 48,000 Hz and, for the WAV target, the
// file with a 46-byte placeholder. False (and no output for the clip) when
// the conversion cannot be opened.
bool OpenClipOutput(int bitsPerSample, int rate, int channels, const std::string& path);
void OutputBlock(const DecodedBlock& block, const BitStreamInfo& bsi);
// Takes converted PCM; returns the bytes accepted (0 while the skip time is
// not reached). `flush` delivers what is buffered.
uint32_t BufferPcm(const uint8_t* bytes, uint32_t count, bool flush = false);
void CloseClipOutput(const std::string& path);
// Bytes of PCM that went into the current (or last) clip's output.
uint64_t ClipOutputBytes();

}  // namespace tavik
