// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/clip_streams.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "core/ring_buffer.h"
#include "core/state.h"
#include "dvd/clip_decode.h"
#include "dvd/clip_output.h"
#include "dvd/downmix.h"
#include "dvd/dts_decoder.h"
#include "dvd/lpcm.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "encode/wav_extensible.h"

namespace tavik {

namespace {

constexpr float k3dB = 0.70710678f;

// Where each WAV-order channel goes among the A/52 positions (0..4 full
// bandwidth in the mode's order, 5 LFE), with its weight; a channel may be
// folded into two positions (a back centre into both surrounds).
struct ChannelRoute {
  int position[2] = {-1, -1};
  float weight = 1.0f;
};

struct ChannelMap {
  BitStreamInfo bsi;
  std::vector<ChannelRoute> routes;
};

// The speaker of each channel, in the channels' order: from the mask, or
// the usual layout of that many channels when the mask does not fit.
std::vector<uint32_t> SpeakersOf(unsigned channels, uint32_t mask) {
  if (mask == 0 || static_cast<unsigned>(__builtin_popcount(mask)) != channels) {
    mask = DefaultWavChannelMask(static_cast<uint16_t>(channels));
  }
  std::vector<uint32_t> speakers;
  for (uint32_t bit = 1; bit != 0 && speakers.size() < channels; bit <<= 1) {
    if (mask & bit) speakers.push_back(bit);
  }
  // Unknown layout: the first two channels as left and right.
  if (speakers.size() != channels) {
    speakers.assign(channels, 0);
    if (channels >= 1) speakers[0] = channels == 1 ? kWavFrontCenter : kWavFrontLeft;
    if (channels >= 2) speakers[1] = kWavFrontRight;
  }
  return speakers;
}

// Where speaker `s` goes in the mix of coding mode `acmod`; `c` is 1 where
// there is a centre (the positions after it move on by one), `surrounds`
// the number of surround positions, `bothPairs` whether back and side pairs
// are both there (each then at -3 dB).
ChannelRoute RouteOf(uint32_t s, uint8_t acmod, int c, int surrounds, bool bothPairs) {
  ChannelRoute r;
  if (acmod == 1) {
    if (s == kWavFrontCenter) r.position[0] = 0;
  } else if (s == kWavFrontLeft) {
    r.position[0] = 0;
  } else if (s == kWavFrontRight) {
    r.position[0] = 1 + c;
  } else if (s == kWavFrontCenter) {
    r.position[0] = 1;
  } else if (surrounds == 1 && s == kWavBackCenter) {
    r.position[0] = 2 + c;
  } else if (surrounds == 2 && (s == kWavBackLeft || s == kWavSideLeft)) {
    r.position[0] = 2 + c;
    r.weight = bothPairs ? k3dB : 1.0f;
  } else if (surrounds == 2 && (s == kWavBackRight || s == kWavSideRight)) {
    r.position[0] = 3 + c;
    r.weight = bothPairs ? k3dB : 1.0f;
  } else if (surrounds == 2 && s == kWavBackCenter) {
    r.position[0] = 2 + c;
    r.position[1] = 3 + c;
    r.weight = k3dB;
  }
  if (s == kWavLowFrequency) r.position[0] = 5;
  return r;
}

ChannelMap MapWavOrder(unsigned channels, uint32_t mask) {
  ChannelMap m;
  const std::vector<uint32_t> speakers = SpeakersOf(channels, mask);
  auto has = [&](uint32_t s) { return std::find(speakers.begin(), speakers.end(), s) != speakers.end(); };
  const bool front2 = has(kWavFrontLeft) && has(kWavFrontRight);
  const bool centre = has(kWavFrontCenter);
  const bool backPair = has(kWavBackLeft) && has(kWavBackRight);
  const bool sidePair = has(kWavSideLeft) && has(kWavSideRight);
  const bool backCentre = has(kWavBackCenter);
  const int surrounds = backPair || sidePair ? 2 : backCentre ? 1 : 0;
  BitStreamInfo& b = m.bsi;
  if (!front2) {
    b.acmod = 1;
  } else {
    static const uint8_t kMode[2][3] = {{2, 4, 6}, {3, 5, 7}};
    b.acmod = kMode[centre ? 1 : 0][surrounds];
  }
  b.lfeon = has(kWavLowFrequency) ? 1 : 0;
  b.nfchans = static_cast<uint8_t>(b.acmod == 1 ? 1 : 2 + (centre ? 1 : 0) + surrounds);
  const int c = centre ? 1 : 0;  // positions after the centre move on by one
  for (uint32_t s : speakers) m.routes.push_back(RouteOf(s, b.acmod, c, surrounds, backPair && sidePair));
  return m;
}

// The same for a clip's whole run of frames, one block of 256 at a time.
class WavOrderMixer {
 public:
  void Output(const float* in, size_t count, unsigned channels, uint32_t mask) {
    if (channels == 0) return;
    if (channels != channels_ || mask != mask_) {
      map_ = MapWavOrder(channels, mask);
      channels_ = channels;
      mask_ = mask;
    }
    while (count > 0) {
      const size_t n = std::min<size_t>(count, 256);
      DecodedBlock block;
      std::memset(&block, 0, sizeof block);
      for (size_t i = 0; i < n; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
          const ChannelRoute& r = map_.routes[ch];
          const float v = in[i * channels + ch] * r.weight;
          if (r.position[0] >= 0) block.s[r.position[0]][i] += v;
          if (r.position[1] >= 0) block.s[r.position[1]][i] += v;
        }
      }
      OutputMixedBlock(block, map_.bsi, n);
      in += n * channels;
      count -= n;
    }
  }

 private:
  ChannelMap map_;
  unsigned channels_ = 0;
  uint32_t mask_ = 0;
};

thread_local WavOrderMixer t_mixer;

// The end of a clip's decoding, as the AC-3 decoder ends.
void EndDecoding(bool outputOpened, const std::string& path) {
  if (outputOpened) CloseClipOutput(path);
  g_sectorRing.readerDone.store(1);
  g_decoderDone.store(1);
}

void SetDecodedSeconds(uint64_t frames, uint32_t rate) {
  if (rate != 0) g_decodedSeconds.store(static_cast<uint32_t>(frames / rate));
}

// Opens a clip's output for an LPCM stream of `format`. To WAV unchanged,
// unless the clips are to be made for an audio CD (44,100 Hz): then as any
// other stream, mixed to 16-bit stereo. True for the unchanged form.
bool OpenLpcmOutput(const LpcmFormat& format, const std::string& path) {
  if (g_pcmTarget.load() == kPcmToWav && DvdOutputRate(ClipSettings()) == 48000) {
    // Unchanged: 16-bit as 16, 20- and 24-bit in 24-bit containers.
    const WavFormat wav{format.sampleRate, format.channels, static_cast<uint16_t>(format.bits == 16 ? 16 : 24)};
    OpenClipNativeOutput(wav, format.bits == 20 ? 20 : 0, 0, path);
    return true;
  }
  OpenClipOutput(16, static_cast<int>(format.sampleRate), 2, path);
  return false;
}

// `samples` little-endian samples of 16 bits (or 24 in three bytes) as
// floats from -1 to 1.
void LpcmToFloats(const std::vector<uint8_t>& pcm, size_t samples, unsigned bits, std::vector<float>& floats) {
  floats.resize(samples);
  if (bits == 16) {
    for (size_t i = 0; i < samples; ++i) {
      floats[i] = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8) / 32768.0f;
    }
    return;
  }
  for (size_t i = 0; i < samples; ++i) {
    const uint8_t* p = &pcm[3 * i];
    const int32_t v = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >> 8;
    floats[i] = static_cast<float>(v) / 8388608.0f;
  }
}

// Opens a clip's output for a DTS stream: every channel as it is into a WAV
// file (`keepAll`), or mixed to 16-bit stereo.
void OpenDtsOutput(const DtsLayout& layout, bool keepAll, const std::string& path) {
  if (keepAll) {
    OpenClipNativeOutput(WavFormat{layout.sampleRate, layout.channels, 16}, 0, layout.channelMask, path,
                         DvdOutputRate(ClipSettings()));
  } else {
    OpenClipOutput(16, static_cast<int>(layout.sampleRate), 2, path);
  }
}

// Floats from -1 to 1 as 16-bit little-endian samples, clipped.
void FloatsTo16Bit(const std::vector<float>& floats, std::vector<uint8_t>& out) {
  out.resize(floats.size() * 2);
  for (size_t i = 0; i < floats.size(); ++i) {
    const float s = floats[i] * 32768.0f;
    const int v = s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : static_cast<int>(std::lrint(s));
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
}

}  // namespace

std::string StreamCopyRefusal(uint8_t format, int32_t substreamId) {
  const bool ac3 = substreamId >= 0x80 && substreamId <= 0x87;
  char text[96];
  if (format == kFormatAc3 && !ac3) {
    std::snprintf(text, sizeof text, "stream 0x%02X is not an AC-3 stream: choose one of 0x80-0x87",
                  static_cast<unsigned>(substreamId));
    return text;
  }
  if (format == kFormatDts && !IsDtsSubstream(substreamId)) {
    std::snprintf(text, sizeof text, "stream 0x%02X is not a DTS stream: choose one of 0x88-0x8F",
                  static_cast<unsigned>(substreamId));
    return text;
  }
  return {};
}

void OutputWavOrderFrames(const float* frames, size_t count, unsigned channels, uint32_t channelMask) {
  t_mixer.Output(frames, count, channels, channelMask);
}

void DecodeLpcmClip(const std::string& path) {
  LpcmDecoder decoder;
  std::vector<uint8_t> payload(static_cast<size_t>(kParserPayloadSize) + 4);
  std::vector<uint8_t> pcm;
  std::vector<float> floats;
  LpcmFormat format;
  bool opened = false;
  bool native = false;
  while (!ClipOutputComplete()) {
    uint8_t size[2];
    if (ReadStaged(size, 1, 2) < 2) break;
    const size_t n = size_t{size[0]} << 8 | size[1];
    if (n > payload.size() || (n > 0 && ReadStaged(payload.data(), 1, static_cast<int32_t>(n)) < static_cast<int32_t>(n))) {
      break;
    }
    pcm.clear();
    const LpcmDecoder::Result r = decoder.Decode(payload.data(), n, &pcm);
    if (!r.accepted) continue;
    if (!opened) {
      opened = true;
      format = decoder.format();
      native = OpenLpcmOutput(format, path);
    } else if (!(decoder.format() == format)) {
      LogLine("dvd: the LPCM stream changes its format (%u-bit %u Hz %u ch); the clip ends there",
              unsigned{decoder.format().bits}, decoder.format().sampleRate, unsigned{decoder.format().channels});
      break;
    }
    if (r.frames > 0) {
      if (native) {
        OutputNative(pcm.data(), r.frames);
      } else {
        LpcmToFloats(pcm, r.frames * format.channels, format.bits, floats);
        OutputWavOrderFrames(floats.data(), r.frames, format.channels, 0);
      }
    }
    SetDecodedSeconds(decoder.framesDecoded(), format.sampleRate);
    if (g_sourceDone.load()) break;
  }
  EndDecoding(opened, path);
}

void DecodeDtsClip(const std::string& path) {
  DtsDecoder decoder;
  if (!decoder.ok()) LogLine("dvd: cannot start the DTS decoder; the clip is read without output");
  std::vector<uint8_t> bytes(4096);
  std::vector<float> floats;
  std::vector<uint8_t> kept;
  bool opened = false;
  // Every channel as it is into a WAV file ("Keep all channels").
  const bool keepAll = ClipSettings().dvdKeepAllChannels && g_pcmTarget.load() == kPcmToWav;
  DtsLayout layout;
  // -f dts: the stream's own frames, no decoded output.
  const bool copy = ClipCopyFormat() == kFormatDts;
  uint64_t copied = 0;
  if (copy) {
    decoder.SetFrameSink([&](const uint8_t* frame, size_t size, size_t samples, uint32_t rate) {
      if (!opened) {
        opened = true;
        OpenClipCopyOutput(path);
      }
      OutputCopiedFrame(frame, size, copied, static_cast<uint32_t>(samples), rate);
      copied += samples;
      SetDecodedSeconds(copied, rate);
    });
  }
  while (decoder.ok() && !ClipOutputComplete()) {
    const int32_t n = ReadStaged(bytes.data(), 1, static_cast<int32_t>(bytes.size()));
    if (n <= 0) break;
    floats.clear();
    const size_t frames = decoder.Feed(bytes.data(), static_cast<size_t>(n), &floats);
    if (copy) {
      if (g_sourceDone.load() && n < static_cast<int32_t>(bytes.size())) break;
      continue;
    }
    if (frames > 0) {
      if (!opened) {
        opened = true;
        layout = decoder.layout();
        OpenDtsOutput(layout, keepAll, path);
      } else if (!(decoder.layout() == layout)) {
        // The rate conversion was opened for the first frame's rate, and a
        // file of all channels holds one layout.
        if (decoder.layout().sampleRate != layout.sampleRate || keepAll) {
          LogLine("dvd: the DTS stream changes its layout or rate; the clip ends there");
          break;
        }
        layout = decoder.layout();
      }
      if (keepAll) {
        FloatsTo16Bit(floats, kept);
        OutputNative(kept.data(), frames);
      } else {
        OutputWavOrderFrames(floats.data(), frames, layout.channels, layout.channelMask);
      }
      SetDecodedSeconds(decoder.framesDecoded(), layout.sampleRate);
    }
    if (g_sourceDone.load() && n < static_cast<int32_t>(bytes.size())) break;
  }
  EndDecoding(opened, path);
}

}  // namespace tavik
