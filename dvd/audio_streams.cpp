// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/audio_streams.h"

#include <algorithm>
#include <cstdio>

namespace tavik {

namespace {

// Maps the three-bit coding mode from attribute byte 0 to a format. Codes 1 and 7 have no case
// here and give kUnknown.
DvdAudioFormat FormatFromCode(unsigned code) {
  switch (code) {
    case 0: return DvdAudioFormat::kAc3;
    case 2: return DvdAudioFormat::kMpeg1;
    case 3: return DvdAudioFormat::kMpeg2;
    case 4: return DvdAudioFormat::kLpcm;
    case 5: return DvdAudioFormat::kSdds;
    case 6: return DvdAudioFormat::kDts;
    default: return DvdAudioFormat::kUnknown;
  }
}

bool Letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

uint8_t DvdAudioSubstreamId(DvdAudioFormat format, unsigned number) {
  // Only the low three bits count, so number 9 becomes 1 and AC-3 gives 0x81.
  number &= 0x07;
  switch (format) {
    case DvdAudioFormat::kAc3: return static_cast<uint8_t>(0x80 + number);
    case DvdAudioFormat::kDts: return static_cast<uint8_t>(0x88 + number);
    case DvdAudioFormat::kLpcm: return static_cast<uint8_t>(0xA0 + number);
    case DvdAudioFormat::kMpeg1:
    case DvdAudioFormat::kMpeg2: return static_cast<uint8_t>(0xC0 + number);
    // SDDS and kUnknown have no range of their own and fall back to the AC-3 ids 0x80+n.
    default: return static_cast<uint8_t>(0x80 + number);
  }
}

DvdAudioStream DecodeDvdAudioAttributes(const uint8_t a[kAudioAttributeSize], unsigned streamNumber) {
  // Byte 0: coding mode (bits 7-5), multichannel extension (4), language
  // type (3-2: 1 = a code follows), application mode (1-0).
  // Byte 1: quantization or dynamic range flag (7-6), sample rate (5-4:
  // 0 = 48 kHz, 1 = 96 kHz), channels - 1 (2-0). Bytes 2-3: language.
  DvdAudioStream s;
  s.streamNumber = static_cast<uint8_t>(streamNumber & 0x07);
  s.format = FormatFromCode(a[0] >> 5);
  s.substreamId = DvdAudioSubstreamId(s.format, s.streamNumber);
  s.channels = static_cast<uint8_t>((a[1] & 0x07) + 1);
  // Only rate code 1 means 96 kHz; codes 0, 2 and 3 all give 48000.
  s.sampleRate = ((a[1] >> 4) & 0x03) == 1 ? 96000 : 48000;
  if (s.format == DvdAudioFormat::kLpcm) {
    static constexpr uint8_t kBits[4] = {16, 20, 24, 0};
    // a[1] >> 6 is always 0..3, so the index stays inside the table. Code 3 gives 0, which
    // DescribeDvdAudioStream shows as reserved.
    s.bitsPerSample = kBits[a[1] >> 6];
  }
  const bool hasLanguage = ((a[0] >> 2) & 0x03) == 1;
  // The code is kept only when the language type says one follows and both bytes are ASCII
  // letters. Their case is kept as stored.
  if (hasLanguage && Letter(a[2]) && Letter(a[3])) {
    s.language = std::string{static_cast<char>(a[2]), static_cast<char>(a[3])};
  }
  return s;
}

std::vector<DvdAudioStream> ReadTitleSetAudioStreams(const uint8_t* ifo, size_t size) {
  std::vector<DvdAudioStream> streams;
  if (ifo == nullptr || size < kTitleSetAudioCountField + 2) return streams;
  // The count is a big-endian 16-bit value. For example, bytes 0x00 0x03 give three streams, and
  // anything above eight is cut to eight.
  unsigned count = static_cast<unsigned>(ifo[kTitleSetAudioCountField] << 8 | ifo[kTitleSetAudioCountField + 1]);
  if (count > kMaxDvdAudioStreams) count = kMaxDvdAudioStreams;
  for (unsigned i = 0; i < count; ++i) {
    const size_t at = kTitleSetAudioAttributes + kAudioAttributeSize * i;
    // Testing at > size first keeps size - at from wrapping around as an unsigned value. The loop
    // stops at the first entry that would run past the buffer.
    if (at > size || size - at < kAudioAttributeSize) break;
    DvdAudioStream s = DecodeDvdAudioAttributes(ifo + at, i);
    s.index = static_cast<uint8_t>(i);
    streams.push_back(std::move(s));
  }
  return streams;
}

const char* DvdAudioFormatName(DvdAudioFormat format) {
  switch (format) {
    case DvdAudioFormat::kAc3: return "AC-3";
    case DvdAudioFormat::kMpeg1: return "MPEG-1";
    case DvdAudioFormat::kMpeg2: return "MPEG-2";
    case DvdAudioFormat::kLpcm: return "LPCM";
    case DvdAudioFormat::kDts: return "DTS";
    case DvdAudioFormat::kSdds: return "SDDS";
    default: return "unknown";
  }
}

std::string DescribeDvdAudioStream(const DvdAudioStream& s) {
  char text[96];
  // LPCM's quantization code 3 is reserved: no sample size to show, and the
  // decoder takes none of its packets.
  const bool reserved = s.format == DvdAudioFormat::kLpcm && s.bitsPerSample == 0;
  // snprintf cuts the text to fit the 96-byte buffer. A 6-channel AC-3 entry gives "AC-3  6 ch
  // 48000 Hz".
  std::snprintf(text, sizeof text, "%s%s  %u ch  %u Hz", DvdAudioFormatName(s.format),
                reserved ? " (reserved quantization)" : "", s.channels, s.sampleRate);
  std::string out = text;
  if (s.bitsPerSample != 0) out += "  " + std::to_string(s.bitsPerSample) + "-bit";
  if (!s.language.empty()) out += "  " + s.language;
  return out;
}

std::vector<std::string> DvdStreamChoiceItems(const std::vector<DvdAudioStream>& disc) {
  std::vector<std::string> items = {"Auto"};
  std::vector<unsigned> ids;
  // The items are "Auto", then the sixteen ids 0x80-0x8F, then the eight ids 0xA0-0xA7: 25 in all.
  // Item k for k = 1..16 is sub-stream 0x7F + k.
  for (unsigned id = 0x80; id <= 0x8F; ++id) ids.push_back(id);
  for (unsigned id = 0xA0; id <= 0xA7; ++id) ids.push_back(id);
  for (unsigned id : ids) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", id);
    std::string item = text;
    // When several streams share an id, the first one in `disc` supplies the description.
    const auto found =
        std::find_if(disc.begin(), disc.end(), [id](const DvdAudioStream& a) { return a.substreamId == id; });
    if (found != disc.end()) {
      item += "  " + DescribeDvdAudioStream(*found);
    } else if (id == 0x80) {
      item += "  (AC3)";
    } else if (id == 0x88) {
      item += "  (DTS)";
    } else if (id == 0xA0) {
      item += "  (LPCM)";
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Keeps only ids outside 0x80-0x8F and 0xA0-0xA7, which in practice means MPEG's 0xC0+n. SDDS and
// unknown entries map into 0x80+n, so they are dropped here.
std::vector<DvdAudioStream> DvdStreamsOutsideChoice(const std::vector<DvdAudioStream>& disc) {
  std::vector<DvdAudioStream> out;
  for (const DvdAudioStream& a : disc) {
    if ((a.substreamId >= 0x80 && a.substreamId <= 0x8F) || (a.substreamId >= 0xA0 && a.substreamId <= 0xA7)) continue;
    // Keeps only the first stream for each id, so two titles declaring 0xC0 give one entry.
    if (std::none_of(out.begin(), out.end(), [&a](const DvdAudioStream& b) { return b.substreamId == a.substreamId; })) {
      out.push_back(a);
    }
  }
  std::sort(out.begin(), out.end(),
            [](const DvdAudioStream& x, const DvdAudioStream& y) { return x.substreamId < y.substreamId; });
  return out;
}

}  // namespace tavik
