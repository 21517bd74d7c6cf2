// SPDX-License-Identifier: GPL-3.0-or-later
// The audio streams a DVD title set declares: its information file's audio
// attribute table (a count, then eight bytes per stream) read field by field
// with every offset checked against the bytes actually read.
//
// Each attribute entry gives the coding mode (AC-3, MPEG-1/2, LPCM, DTS,
// SDDS), the channel count, the sample rate (48 or 96 kHz), for LPCM the
// quantization (16, 20 or 24 bits) and, when the disc names one, a
// two-letter language code. A stream's number in the multiplex decides its
// private-stream-1 sub-stream: AC-3 0x80+n, DTS 0x88+n, LPCM 0xA0+n (MPEG
// audio travels as stream 0xC0+n).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

enum class DvdAudioFormat : uint8_t { kAc3, kMpeg1, kMpeg2, kLpcm, kDts, kSdds, kUnknown };

struct DvdAudioStream {
  uint8_t index = 0;         // position in the title set's audio table (0..7)
  uint8_t streamNumber = 0;  // the stream's number in the multiplex (0..7)
  // Private-stream-1 sub-stream id (AC-3 0x80+n, DTS 0x88+n, LPCM 0xA0+n);
  // for MPEG audio the stream id 0xC0+n.
  uint8_t substreamId = 0;
  DvdAudioFormat format = DvdAudioFormat::kUnknown;
  uint8_t channels = 0;
  uint32_t sampleRate = 0;
  // Bits per sample of an LPCM stream (16, 20 or 24); 0 for compressed
  // formats and for an LPCM entry whose quantization code is not defined.
  uint8_t bitsPerSample = 0;
  std::string language;  // two letters when the disc names one, else empty
};

// Offsets in a title set's information file (VTS_nn_0.IFO).
constexpr size_t kTitleSetAudioCountField = 0x200;
constexpr size_t kTitleSetAudioAttributes = 0x204;
constexpr size_t kAudioAttributeSize = 8;
constexpr unsigned kMaxDvdAudioStreams = 8;

// Decodes one eight-byte attribute entry. `streamNumber` is the stream's
// number in the multiplex (0..7; higher numbers are taken modulo 8). Fills
// everything but `index`.
DvdAudioStream DecodeDvdAudioAttributes(const uint8_t entry[kAudioAttributeSize], unsigned streamNumber);

// The sub-stream id of stream `number` (0..7) of `format`.
uint8_t DvdAudioSubstreamId(DvdAudioFormat format, unsigned number);

// The audio table of a title set's information file whose first `size`
// bytes are `ifo`: one entry per declared stream (at most eight), stream n
// numbered n. Entries past the bytes given are left out; a file too short
// for the count gives none.
std::vector<DvdAudioStream> ReadTitleSetAudioStreams(const uint8_t* ifo, size_t size);

// "AC-3", "MPEG-1", "MPEG-2", "LPCM", "DTS", "SDDS", "unknown".
const char* DvdAudioFormatName(DvdAudioFormat format);

// A short description for listings: "AC-3 6 ch 48000 Hz",
// "LPCM 2 ch 48000 Hz 24-bit", with the language after two spaces when known.
std::string DescribeDvdAudioStream(const DvdAudioStream& stream);

// The items of the DVD options page's stream choice: "Auto", then one per
// sub-stream 0x80-0x8F (item k = sub-stream 0x7F + k, as the setting stores
// it). An id one of `disc`'s streams carries shows that stream's
// description ("0x80  AC-3  6 ch  48000 Hz  en"); the others show the bare
// id, with "  (AC3)" on 0x80 and "  (DTS)" on 0x88 as hints.
std::vector<std::string> DvdStreamChoiceItems(const std::vector<DvdAudioStream>& disc);

// The streams a disc's titles carry that the stream choice cannot pick
// (LPCM, MPEG), each id once, in order of id.
std::vector<DvdAudioStream> DvdStreamsOutsideChoice(const std::vector<DvdAudioStream>& disc);

}  // namespace tavik
