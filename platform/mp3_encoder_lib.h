// SPDX-License-Identifier: GPL-3.0-or-later
// The MP3 encoder library: the system's LAME, loaded at run time by name
// with dlopen, behind six stream operations that take one 331-byte
// configuration record.
//
// Per file the encoder calls, in this order:
//   beVersion          once; fills a version record.
//   beInitStream       configuration record in; samples per chunk (16-bit
//                      samples counted over both input channels), output
//                      buffer size (bytes needed for one chunk) and a stream
//                      handle out.
//   beEncodeChunk      any number of 16-bit samples; the output buffer must
//                      hold the output buffer size for every started chunk.
//   beDeinitStream     the last bytes (needs one output buffer size).
//   beCloseStream      ends the stream; keeps its info frame for the next call.
//   beWriteVBRHeader   writes that info frame (frame count, byte count, seek
//                      table, encoder delay) over the empty frame that starts
//                      the finished file, after an ID3v2 tag if there is one.
//                      At bitrates whose frames are too small for it the
//                      library makes no info frame; then there is nothing to
//                      write and the call succeeds.
// Every operation returns kMp3LibOk (0) on success.
//
// Input PCM is always 16-bit little-endian stereo, interleaved, at the
// record's input rate; the record's channel mode and output rate say what
// the MP3 file gets (the library mixes down to mono and resamples).
//
// Configuration record, little-endian, every byte not listed is 0:
//   0 kind (256)          4 version (1)          8 size (331)
//  12 input rate, Hz     16 output rate, Hz     20 mode: 0 stereo,
//  24 bitrate, kbps (with VBR on: the minimum)   28 VBR max bitrate
//                                               (20: 1 joint stereo, 3 mono)
//  32 preset number (see mp3_encoder_lib.cpp)   36 MPEG version (1)
//  40 psychoacoustic model  44 emphasis  48 private bit  52 CRC
//  56 copyright  60 original  64 write VBR header  68 VBR on
//  72 VBR quality 0..9   76 ABR bitrate, bps   80 VBR method
//  84 no bit reservoir   88 strict ISO   92 quality word (16 bits): low byte
//     = quality 0..9, high byte = its ones' complement; other values are
//     ignored.   94..330 reserved
//
// Only one stream is open at a time; the operations are not meant to be
// called from two threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavik {

inline constexpr size_t kMp3ConfigSize = 331;
using Mp3ConfigRecord = std::array<uint8_t, kMp3ConfigSize>;

// Byte offsets of the configuration record's fields.
namespace mp3cfg {
inline constexpr size_t kKind = 0;
inline constexpr size_t kVersion = 4;
inline constexpr size_t kSize = 8;
inline constexpr size_t kInRate = 12;
inline constexpr size_t kOutRate = 16;
inline constexpr size_t kMode = 20;
inline constexpr size_t kBitrate = 24;
inline constexpr size_t kMaxBitrate = 28;
inline constexpr size_t kPreset = 32;
inline constexpr size_t kMpegVersion = 36;
inline constexpr size_t kPsyModel = 40;
inline constexpr size_t kEmphasis = 44;
inline constexpr size_t kPrivate = 48;
inline constexpr size_t kCrc = 52;
inline constexpr size_t kCopyright = 56;
inline constexpr size_t kOriginal = 60;
inline constexpr size_t kWriteVbrHeader = 64;
inline constexpr size_t kVbrEnabled = 68;
inline constexpr size_t kVbrQuality = 72;
inline constexpr size_t kAbrBps = 76;
inline constexpr size_t kVbrMethod = 80;
inline constexpr size_t kNoReservoir = 84;
inline constexpr size_t kStrictIso = 88;
inline constexpr size_t kQuality = 92;  // 16 bits

inline constexpr uint32_t kKindLame = 256;
inline constexpr uint32_t kModeStereo = 0;
inline constexpr uint32_t kModeJointStereo = 1;
inline constexpr uint32_t kModeMono = 3;
}  // namespace mp3cfg

uint32_t GetRecordU32(const Mp3ConfigRecord& r, size_t offset);
void PutRecordU32(Mp3ConfigRecord& r, size_t offset, uint32_t v);

enum Mp3LibResult : uint32_t {
  kMp3LibOk = 0,
  kMp3LibNotLoaded = 1,
  kMp3LibBadConfig = 2,
  kMp3LibBadStream = 3,
  kMp3LibEncodeFailed = 4,
  kMp3LibNoHeader = 5,
  kMp3LibFileError = 6,
};

struct Mp3LibVersion {
  int major = 0;
  int minor = 0;
  std::string text;  // the library's own version text
};

struct Mp3Stream;  // opaque

// Loads the library and resolves what the six operations need. False (and
// nothing stays loaded) when the library or one of its functions is
// missing. `thoroughPsycho` makes every stream use the library's most
// thorough psychoacoustic analysis, whatever the preset says.
bool LoadMp3EncoderLibrary(const std::string& name, bool thoroughPsycho);
void UnloadMp3EncoderLibrary();
bool Mp3EncoderLibraryLoaded();

uint32_t beVersion(Mp3LibVersion* version);
uint32_t beInitStream(const Mp3ConfigRecord& config, uint32_t* samplesPerChunk,
                      uint32_t* outputBufferSize, Mp3Stream** stream);
uint32_t beEncodeChunk(Mp3Stream* stream, uint32_t samples, const int16_t* input,
                       uint8_t* output, uint32_t* outputLength);
uint32_t beDeinitStream(Mp3Stream* stream, uint8_t* output, uint32_t* outputLength);
uint32_t beCloseStream(Mp3Stream* stream);
uint32_t beWriteVBRHeader(const char* path);

}  // namespace tavik
