// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding of a DVD clip whose chosen stream is linear PCM (sub-streams
// 0xA0-0xA7) or DTS (0x88-0x8F), in place of the AC-3 decoding of
// ac3_decoder.h. DecodeClip hands over to these after its set-up, and they
// end as it does: the output closed, g_sectorRing.readerDone and
// g_decoderDone set.
//
// LPCM: the parser passes the sub-stream on packet by packet (ps_parser.h);
// each payload is decoded with LpcmDecoder. For a WAV file the samples go
// out unchanged, at their own depth, rate and channels (the lossless path
// of clip_output.h); for MP3 and Ogg they go through the channel levels,
// the downmix, the gains and the rate conversion, as AC-3 audio does.
// A change of format within a clip ends its output there (a WAV file holds
// one format).
//
// DTS: the stream's bytes are decoded with libdca (dts_decoder.h) and go
// through the same downmix and rate conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

inline bool IsLpcmSubstream(int32_t id) { return id >= 0xA0 && id <= 0xA7; }
inline bool IsDtsSubstream(int32_t id) { return id >= 0x88 && id <= 0x8F; }

// Why a copy of the stream's own frames (`format` kFormatAc3 or kFormatDts)
// cannot be made from sub-stream `substreamId` (a stream of another codec),
// or empty when it can.
std::string StreamCopyRefusal(uint8_t format, int32_t substreamId);

void DecodeLpcmClip(const std::string& path);
void DecodeDtsClip(const std::string& path);

// Interleaved float frames (full scale +-1) whose channels stand in the
// standard WAV order of `channelMask` (0 = the usual order for the count):
// mapped onto the A/52 channel positions and sent through the clip's
// stereo output (levels, downmix, gains, rate conversion, cut).
void OutputWavOrderFrames(const float* frames, size_t count, unsigned channels, uint32_t channelMask);

}  // namespace tavik
