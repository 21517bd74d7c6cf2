// SPDX-License-Identifier: GPL-3.0-or-later
// The title set's audio attribute table: each entry's fields, the sub-stream
// numbering and the bounds of the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/audio_streams.h"

namespace tavik {
namespace {

// One raw 8-byte attribute entry, the stream number handed with it, and every field the decode and
// the description must give; bits stays 0 where no bit depth is shown and language is empty where
// none is kept.
struct EntryCase {
  const char* name;
  uint8_t entry[8];
  unsigned number;
  DvdAudioFormat format;
  uint8_t substream;
  uint8_t channels;
  uint32_t rate;
  uint8_t bits;
  const char* language;
  const char* description;
};

TEST(DvdAudioAttributes, EntriesDecodeFieldByField) {
  const EntryCase cases[] = {
      {"AC-3 5.1 English", {0x04, 0x05, 'e', 'n', 0, 0, 0, 0}, 0, DvdAudioFormat::kAc3, 0x80, 6, 48000, 0, "en",
       "AC-3  6 ch  48000 Hz  en"},
      {"AC-3 stereo, no language type", {0x00, 0x01, 'd', 'e', 0, 0, 0, 0}, 3, DvdAudioFormat::kAc3, 0x83, 2, 48000, 0,
       "", "AC-3  2 ch  48000 Hz"},
      {"LPCM 16-bit 48 kHz stereo", {0x84, 0x01, 'f', 'r', 0, 0, 0, 0}, 0, DvdAudioFormat::kLpcm, 0xA0, 2, 48000, 16,
       "fr", "LPCM  2 ch  48000 Hz  16-bit  fr"},
      {"LPCM 20-bit 48 kHz mono", {0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1, DvdAudioFormat::kLpcm, 0xA1, 1, 48000, 20, "",
       "LPCM  1 ch  48000 Hz  20-bit"},
      {"LPCM 24-bit 96 kHz 8 ch", {0x80, 0x97, 0, 0, 0, 0, 0, 0}, 7, DvdAudioFormat::kLpcm, 0xA7, 8, 96000, 24, "",
       "LPCM  8 ch  96000 Hz  24-bit"},
      {"LPCM undefined quantization", {0x80, 0xC1, 0, 0, 0, 0, 0, 0}, 2, DvdAudioFormat::kLpcm, 0xA2, 2, 48000, 0, "",
       "LPCM (reserved quantization)  2 ch  48000 Hz"},
      {"DTS 5.1 (quantization field ignored)", {0xC4, 0xC5, 'j', 'a', 0, 0, 0, 0}, 1, DvdAudioFormat::kDts, 0x89, 6,
       48000, 0, "ja", "DTS  6 ch  48000 Hz  ja"},
      {"MPEG-1 stereo", {0x40, 0x01, 0, 0, 0, 0, 0, 0}, 2, DvdAudioFormat::kMpeg1, 0xC2, 2, 48000, 0, "",
       "MPEG-1  2 ch  48000 Hz"},
      {"MPEG-2 extended", {0x60, 0x05, 0, 0, 0, 0, 0, 0}, 0, DvdAudioFormat::kMpeg2, 0xC0, 6, 48000, 0, "",
       "MPEG-2  6 ch  48000 Hz"},
      {"coding mode 1 unknown", {0x20, 0x01, 0, 0, 0, 0, 0, 0}, 4, DvdAudioFormat::kUnknown, 0x84, 2, 48000, 0, "",
       "unknown  2 ch  48000 Hz"},
      {"coding mode 7 unknown", {0xE0, 0x01, 0, 0, 0, 0, 0, 0}, 0, DvdAudioFormat::kUnknown, 0x80, 2, 48000, 0, "",
       "unknown  2 ch  48000 Hz"},
      {"language of digits dropped", {0x04, 0x01, '1', '2', 0, 0, 0, 0}, 0, DvdAudioFormat::kAc3, 0x80, 2, 48000, 0, "",
       "AC-3  2 ch  48000 Hz"},
      {"rate codes 2 and 3 read as 48 kHz", {0x80, 0x21, 0, 0, 0, 0, 0, 0}, 0, DvdAudioFormat::kLpcm, 0xA0, 2, 48000,
       16, "", "LPCM  2 ch  48000 Hz  16-bit"},
      {"stream number taken modulo 8", {0x80, 0x01, 0, 0, 0, 0, 0, 0}, 9, DvdAudioFormat::kLpcm, 0xA1, 2, 48000, 16, "",
       "LPCM  2 ch  48000 Hz  16-bit"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DvdAudioStream s = DecodeDvdAudioAttributes(c.entry, c.number);
    EXPECT_EQ(s.format, c.format);
    EXPECT_EQ(s.substreamId, c.substream);
    // The stream number is kept modulo 8: the case with number 9 gives 9 & 7 = 1, so its LPCM
    // sub-stream is 0xA0 + 1 = 0xA1.
    EXPECT_EQ(s.streamNumber, c.number & 7);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.sampleRate, c.rate);
    EXPECT_EQ(s.bitsPerSample, c.bits);
    EXPECT_EQ(s.language, c.language);
    // The description joins the decoded fields with two spaces and leaves out the parts that are
    // absent, such as the bit depth of a non-LPCM stream or an empty language.
    EXPECT_EQ(DescribeDvdAudioStream(s), c.description);
  }
}

// Each format has its own base id and the stream number is added to it, so for the eight numbers
// the AC-3 ids 0x80..0x87 and the DTS ids 0x88..0x8F lie side by side without overlap.
TEST(DvdAudioAttributes, SubstreamRangesPerFormat) {
  for (unsigned n = 0; n < 8; ++n) {
    EXPECT_EQ(DvdAudioSubstreamId(DvdAudioFormat::kAc3, n), 0x80 + n);
    EXPECT_EQ(DvdAudioSubstreamId(DvdAudioFormat::kDts, n), 0x88 + n);
    EXPECT_EQ(DvdAudioSubstreamId(DvdAudioFormat::kLpcm, n), 0xA0 + n);
    EXPECT_EQ(DvdAudioSubstreamId(DvdAudioFormat::kMpeg1, n), 0xC0 + n);
  }
}

// An information file holding `count` in the count field and `entries`
// attribute entries (LPCM, channels = index + 1), cut to `size` bytes.
std::vector<uint8_t> AudioTable(uint16_t count, unsigned entries, size_t size) {
  // Room for the count field, eight 8-byte entries and 64 spare bytes; the resize at the end then
  // cuts the file to `size`, which may end inside the count or inside an entry.
  std::vector<uint8_t> ifo(kTitleSetAudioAttributes + 8 * 8 + 64, 0);
  // The count is stored high byte first, so 0xFFFF fills both bytes.
  ifo[kTitleSetAudioCountField] = static_cast<uint8_t>(count >> 8);
  ifo[kTitleSetAudioCountField + 1] = static_cast<uint8_t>(count);
  // The buffer holds only eight entries, so no more are written even if `entries` asks for more.
  for (unsigned i = 0; i < entries && i < 8; ++i) {
    ifo[kTitleSetAudioAttributes + 8 * i] = 0x80;
    ifo[kTitleSetAudioAttributes + 8 * i + 1] = static_cast<uint8_t>(i);
  }
  ifo.resize(size);
  return ifo;
}

TEST(DvdAudioAttributes, TableBounds) {
  struct Case {
    const char* name;
    uint16_t count;
    size_t size;
    size_t expected;
  };
  // A file that ends right after the eighth entry, with none of the spare bytes.
  const size_t full = kTitleSetAudioAttributes + 8 * 8;
  // The returned count is the smaller of the count field (capped at eight) and the number of
  // entries that fit whole: ending at kTitleSetAudioAttributes + 15 keeps one entry, because the
  // second lacks its last byte.
  const Case cases[] = {
      {"three streams", 3, full, 3},
      {"no streams", 0, full, 0},
      {"count above eight capped", 200, full, 8},
      {"count 0xFFFF capped", 0xFFFF, full, 8},
      {"file ends inside the count", 3, kTitleSetAudioCountField + 1, 0},
      {"file ends after the count", 3, kTitleSetAudioCountField + 2, 0},
      {"file ends inside the second entry", 3, kTitleSetAudioAttributes + 8 + 7, 1},
      {"file ends exactly after the second entry", 3, kTitleSetAudioAttributes + 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Eight entries are always written, so only the count field and the cut decide how many
    // streams come back.
    const auto ifo = AudioTable(c.count, 8, c.size);
    const auto streams = ReadTitleSetAudioStreams(ifo.data(), ifo.size());
    ASSERT_EQ(streams.size(), c.expected);
    for (size_t i = 0; i < streams.size(); ++i) {
      // Each stream keeps its position in the table, and entry i, read as LPCM with stream number
      // i, gets sub-stream 0xA0 + i and i + 1 channels.
      EXPECT_EQ(streams[i].index, i);
      EXPECT_EQ(streams[i].substreamId, 0xA0 + i);
      EXPECT_EQ(streams[i].channels, i + 1);
    }
  }
  // Null data gives an empty result even when a size is passed.
  EXPECT_TRUE(ReadTitleSetAudioStreams(nullptr, 4096).empty());
}

TEST(DvdAudioAttributes, StreamChoiceItemsShowTheDisc) {
  // Without a disc: the bare ids with the two hints.
  const auto bare = DvdStreamChoiceItems({});
  // Item 0 is "Auto", then item k for k = 1..16 is id 0x7F + k (0x80..0x8F), and items 17..24 are
  // the LPCM ids 0xA0..0xA7: 25 in all.
  ASSERT_EQ(bare.size(), 25u);
  EXPECT_EQ(bare[0], "Auto");
  EXPECT_EQ(bare[1], "0x80  (AC3)");
  EXPECT_EQ(bare[2], "0x81");
  EXPECT_EQ(bare[9], "0x88  (DTS)");
  EXPECT_EQ(bare[16], "0x8F");
  EXPECT_EQ(bare[17], "0xA0  (LPCM)");
  EXPECT_EQ(bare[24], "0xA7");
  // A disc with AC-3 0x80 and 0x82, DTS 0x89 and LPCM 0xA1 (listed twice, as
  // two titles would): items k = 0x7F + k describe what the disc has.
  const uint8_t ac3[8] = {0x04, 0x05, 'e', 'n', 0, 0, 0, 0};
  const uint8_t stereo[8] = {0x00, 0x01, 0, 0, 0, 0, 0, 0};
  const uint8_t dts[8] = {0xC0, 0x05, 0, 0, 0, 0, 0, 0};
  const uint8_t lpcm[8] = {0x80, 0x81, 0, 0, 0, 0, 0, 0};
  // The LPCM stream appears twice and the list is out of order; each id still gets one item. The
  // stereo entry has number 2, so it describes 0x82 while 0x81 stays bare.
  const std::vector<DvdAudioStream> disc = {
      DecodeDvdAudioAttributes(lpcm, 1), DecodeDvdAudioAttributes(ac3, 0), DecodeDvdAudioAttributes(stereo, 2),
      DecodeDvdAudioAttributes(dts, 1), DecodeDvdAudioAttributes(lpcm, 1)};
  const auto items = DvdStreamChoiceItems(disc);
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items[1], "0x80  AC-3  6 ch  48000 Hz  en");
  EXPECT_EQ(items[2], "0x81");
  EXPECT_EQ(items[3], "0x82  AC-3  2 ch  48000 Hz");
  EXPECT_EQ(items[9], "0x88  (DTS)");  // not on this disc: the hint stays
  EXPECT_EQ(items[10], "0x89  DTS  6 ch  48000 Hz");
  // LPCM streams are items 17..24 (0xA0..0xA7), as SubstreamIdForIndex
  // maps them.
  EXPECT_EQ(items[17], "0xA0  (LPCM)");
  // 0xA0 keeps its hint because no stream on this disc has that id, while 0xA1 shows the decoded
  // LPCM stream.
  EXPECT_EQ(items[18], "0xA1  LPCM  2 ch  48000 Hz  24-bit");
  // An MPEG stream stays outside the choice.
  const uint8_t mpeg[8] = {0x40, 0x01, 0, 0, 0, 0, 0, 0};
  std::vector<DvdAudioStream> withMpeg = disc;
  withMpeg.push_back(DecodeDvdAudioAttributes(mpeg, 0));
  // MPEG-1 number 0 maps to 0xC0, an id with no item in the choice, so it is the only stream
  // returned once it is added.
  EXPECT_TRUE(DvdStreamsOutsideChoice(disc).empty());
  const auto outside = DvdStreamsOutsideChoice(withMpeg);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0].substreamId, 0xC0);
}

}  // namespace
}  // namespace tavik
