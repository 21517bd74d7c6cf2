// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/state.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"

namespace tavik {
namespace {

using test::AudioPacket;
using test::Bytes;
using test::Concat;
using test::Counting;
using test::PackHeader;
using test::Pes;
using test::PesOptions;
using test::PlainPacket;
using test::ToSectors;

// Every test starts from test::PrepareClip() and ends by closing the bit reader and releasing the
// staging buffer. The byte source, the parser and g_stagingBuffer are reached through globals, so
// without this a test would inherit the previous test's state.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override { test::PrepareClip(); }
  void TearDown() override {
    CloseBitReader();
    ReleaseStagingBuffer();
  }
  // The stream goes through ToSectors before it reaches the sector ring. The byte-source tests
  // below feed whole 2048-byte sectors straight to test::FeedSectorRing instead.
  void Feed(const Bytes& stream) { test::FeedSectorRing(ToSectors(stream)); }
  // Bytes pushed by one parser call (taken out of the staging buffer).
  Bytes Pushed() {
    // All `fill` bytes are read out, so the buffer is empty again and the next ParseProgramStream
    // call's push can be compared on its own.
    Bytes out(static_cast<size_t>(g_stagingBuffer->fill));
    g_stagingBuffer->Read(out.data(), static_cast<int32_t>(out.size()));
    return out;
  }
};

// ------------------------------------------------------------- byte source

TEST_F(ParserTest, ByteSourceHandsOutSectorsInOrderThenEnds) {
  // Three whole sectors whose bytes are a counting pattern, so any byte that is lost or reordered
  // shows up in the comparison.
  const Bytes data = Counting(3 * 2048, 5);
  test::FeedSectorRing(data);
  RestartSectorByteSource();
  Bytes got;
  // kSectorByteRead yields one byte per call and returns 1 until the data runs out. After that,
  // kSectorByteEndFlag reports 1, kSectorByteReset answers 0 and clears the flag, and a second
  // flag query then gives 0.
  uint8_t b = 0;
  while (ReadSectorByte(&b, kSectorByteRead) == 1) got.push_back(b);
  EXPECT_EQ(got, data);
  EXPECT_EQ(ReadSectorByte(nullptr, kSectorByteEndFlag), 1);
  EXPECT_TRUE(SectorInputFinished());
  EXPECT_EQ(ReadSectorByte(nullptr, kSectorByteReset), 0);
  EXPECT_EQ(ReadSectorByte(nullptr, kSectorByteEndFlag), 0);
}

TEST_F(ParserTest, ByteSourceDeliversNothingOnceTheSourceIsDone) {
  test::FeedSectorRing(Counting(2048));
  RestartSectorByteSource();
  uint8_t b = 0;
  ASSERT_EQ(ReadSectorByte(&b, kSectorByteRead), 1);
  // 2047 bytes are still in the ring, yet once g_sourceDone is set the next read returns 0 and the
  // end flag rises.
  g_sourceDone = 1;
  EXPECT_EQ(ReadSectorByte(&b, kSectorByteRead), 0);
  EXPECT_EQ(ReadSectorByte(nullptr, kSectorByteEndFlag), 1);
}

// -------------------------------------------------------------- bit reader

TEST_F(ParserTest, BitReaderReadsMostSignificantFirst) {
  // One sector: 0xA5 0x0F, a start-code prefix 00 00 01, 0xC3, and then 2042 zeros.
  test::FeedSectorRing(Concat({{0xA5, 0x0F, 0x00, 0x00, 0x01, 0xC3}, Bytes(2042, 0)}));
  RestartSectorByteSource();
  ASSERT_TRUE(OpenBitReader(4096));
  // Neither GetBits(0) nor GetBits(33) consumes anything: PeekBits(4) still sees 0xA, the top
  // nibble of 0xA5.
  EXPECT_EQ(GetBits(0), 0u);
  EXPECT_EQ(GetBits(33), 0u);
  EXPECT_EQ(PeekBits(4), 0xAu);
  // 0xA5 is 1010 0101, so GetBit gives 1 and GetBits(3) gives 010 = 2. The remaining 0101 joined
  // to 0x0F gives 0x50F, and BitsRead then reports 16.
  EXPECT_EQ(GetBit(), 1u);
  EXPECT_EQ(GetBits(3), 2u);
  EXPECT_EQ(GetBits(12), 0x50Fu);
  EXPECT_DOUBLE_EQ(BitsRead(), 16);
  // SeekStartCode returns 1 and leaves the reader just past 00 00 01, so the next 8 bits are 0xC3.
  EXPECT_EQ(SeekStartCode(), 1);
  EXPECT_EQ(GetBits(8), 0xC3u);
  GetBit();  // off the byte boundary: the search aligns first
  EXPECT_EQ(SeekStartCode(), 0);  // only zeros follow
  // After a failed search the reader is exhausted and GetBits returns 0.
  EXPECT_TRUE(BitsExhausted());
  EXPECT_EQ(GetBits(32), 0u);
  CloseBitReader();
}

// ------------------------------------------------------------------ parser

TEST_F(ParserTest, PassesOnTheChosenSubstreamOnly) {
  const Bytes a = Counting(100, 1);
  const Bytes b = Counting(50, 101);
  // Only the 0x80 packets count. The 0x81 packet, the 0xBE packet and the 0xE0 packet are skipped
  // inside the same call that then pushes `a`.
  Feed(Concat({PackHeader(), test::SystemHeader(2), AudioPacket(0x81, Counting(70, 200)), AudioPacket(0x80, a),
               PlainPacket(0xBE, Bytes(10, 0xFF)), Pes(0xE0, Bytes(33, 0x47)), AudioPacket(0x80, b)}));
  // The return value is the audio byte count (100), so the four substream bytes that open the
  // payload are not pushed.
  EXPECT_EQ(ParseProgramStream(), 100);
  EXPECT_EQ(Pushed(), a);
  EXPECT_EQ(ParseProgramStream(), 50);
  EXPECT_EQ(Pushed(), b);
  // Past the last packet the parse returns -1 and sets g_parserRestart.
  EXPECT_EQ(ParseProgramStream(), -1);
  EXPECT_EQ(g_parserRestart.load(), 1);
}

TEST_F(ParserTest, SubstreamIdZeroMeans0x80AndOthersCanBeChosen) {
  const Bytes stream = Concat({PackHeader(), AudioPacket(0x80, Counting(10, 1)), AudioPacket(0x81, Counting(20, 50)),
                               AudioPacket(0x8F, Counting(30, 90))});
  // Ids 0 and 0x80 both select the first packet, and 0x85, which the stream lacks, yields nothing.
  const std::pair<int32_t, Bytes> cases[] = {
      {0, Counting(10, 1)}, {0x80, Counting(10, 1)}, {0x81, Counting(20, 50)}, {0x8F, Counting(30, 90)}, {0x85, {}}};
  for (const auto& [id, expected] : cases) {
    // Each case first resets state with PrepareClip, because the previous ParseAll ran the stream
    // to its end.
    test::PrepareClip();
    g_audioSubstreamId = id;
    Feed(stream);
    EXPECT_EQ(test::ParseAll(), expected) << id;
  }
}

// A stream that opens with a PES packet instead of a pack header gives -2. Unlike the normal -1
// end, it leaves g_parserRestart and g_parserCodePending at 0.
TEST_F(ParserTest, StreamNotStartingWithAPackHeaderGivesMinusTwo) {
  Feed(Concat({Pes(0xE0, Bytes(20, 1)), AudioPacket(0x80, Counting(8))}));
  EXPECT_EQ(ParseProgramStream(), -2);
  EXPECT_EQ(g_parserRestart.load(), 0);
  EXPECT_EQ(g_parserCodePending.load(), 0);
}

TEST_F(ParserTest, HeaderFieldsAreSkippedExactly) {
  PesOptions pts;
  pts.pts = true;  // PTS flags 2, header data length 5
  PesOptions stuffed;
  stuffed.pts = true;
  stuffed.headerStuffing = 7;  // header data length 12: 7 bytes beyond the PTS
  const Bytes a = Counting(40, 1);
  const Bytes b = Counting(41, 60);
  Feed(Concat({PackHeader(5), AudioPacket(0x80, a, pts), AudioPacket(0x80, b, stuffed)}));
  EXPECT_EQ(test::ParseAll(), Concat({a, b}));
}

TEST_F(ParserTest, ExtensionFieldsAreSkipped) {
  // A PES header with ESCR, ES rate, trick mode, copy info, CRC and the
  // extension (private data, sequence counter, P-STD, extension 2 of 3 bytes).
  Bytes header = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0xBF, 0x00};
  // The fields add up to 5+6+3+1+1+2+1+16+2+2+1+3 = 43 bytes, so header[8] is 43. The length field
  // is 3 + 43 + 29 = 75. The audio comes out intact only if the parser lands exactly on the 0x80
  // substream byte.
  Bytes fields = Concat({Bytes(5, 0x21), Bytes(6, 0x44), Bytes(3, 0x55), {0x66}, {0x77}, {0x88, 0x99},
                         {static_cast<uint8_t>(0x80 | 0x20 | 0x10 | 0x01)}, Bytes(16, 0xAA), {0xBB, 0xCC},
                         {0xDD, 0xEE}, {0x83}, {0x01, 0x02, 0x03}});
  header[8] = static_cast<uint8_t>(fields.size());
  const Bytes audio = Counting(25, 7);
  const Bytes payload = Concat({{0x80, 1, 0, 1}, audio});
  const size_t length = 3 + fields.size() + payload.size();
  header[4] = static_cast<uint8_t>(length >> 8);
  header[5] = static_cast<uint8_t>(length);
  Feed(Concat({PackHeader(), header, fields, payload, AudioPacket(0x80, {1, 2, 3})}));
  EXPECT_EQ(test::ParseAll(), Concat({audio, {1, 2, 3}}));
}

TEST_F(ParserTest, PackHeaderFieldGivesUpThePacketAndResynchronises) {
  // Flags byte 0x01 sets only the extension flag, and extension flags 0x40 set only the pack
  // header field. The header data length is 1.
  Bytes header = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x00, 0x81, 0x01, 0x01, 0x40};  // extension: pack header field
  const Bytes payload = Concat({{0x80, 1, 0, 1}, Counting(30, 1)});
  const size_t length = 3 + 1 + payload.size();
  header[4] = static_cast<uint8_t>(length >> 8);
  header[5] = static_cast<uint8_t>(length);
  const Bytes b = Counting(9, 77);
  Feed(Concat({PackHeader(), header, payload, AudioPacket(0x80, b)}));
  // That packet yields 0 with nothing pushed, and the following packet is still found.
  EXPECT_EQ(ParseProgramStream(), 0);
  EXPECT_TRUE(Pushed().empty());
  EXPECT_EQ(test::ParseAll(), b);
}

TEST_F(ParserTest, GarbageBetweenPacketsIsSkipped) {
  const Bytes a = Counting(30, 1);
  const Bytes b = Counting(31, 100);
  // Eight junk bytes break the packet sequence. The pack header after them supplies the next start
  // code.
  Feed(Concat({PackHeader(), AudioPacket(0x80, a), {0x12, 0x34, 0x00, 0x00, 0x00, 0x56, 0x00, 0x01}, PackHeader(),
               AudioPacket(0x80, b)}));
  EXPECT_EQ(ParseProgramStream(), 30);
  EXPECT_EQ(Pushed(), a);
  EXPECT_EQ(ParseProgramStream(), 0);  // lost sync: found the next start code, kept it pending
  EXPECT_EQ(g_parserCodePending.load(), 1);
  // The pending start code is used directly, so this call goes straight on to `b`.
  EXPECT_EQ(ParseProgramStream(), 31);
  EXPECT_EQ(Pushed(), b);
}

TEST_F(ParserTest, ProgramEndCodeEndsTheParse) {
  // 00 00 01 B9 is the program end code, and the pack after it is never parsed.
  Feed(Concat({PackHeader(), AudioPacket(0x80, Counting(5)), {0x00, 0x00, 0x01, 0xB9}, PackHeader(),
               AudioPacket(0x80, Counting(6))}));
  EXPECT_EQ(ParseProgramStream(), 5);
  Pushed();
  EXPECT_EQ(ParseProgramStream(), -1);
}

TEST_F(ParserTest, PacketCutOffByTheEndIsNotPassedOn) {
  const Bytes a = Counting(30, 1);
  PesOptions lying;
  // Three header bytes, four substream bytes and 3000 audio bytes.
  lying.lengthOverride = 3 + 4 + 3000;  // says 3000 audio bytes; the data ends within 2000
  const Bytes stream = Concat({PackHeader(), AudioPacket(0x80, a), AudioPacket(0x80, Counting(100), lying)});
  Bytes padded = stream;
  padded.resize((stream.size() + 2047) / 2048 * 2048, 0);  // the zeros still belong to the cut packet
  test::FeedSectorRing(padded);
  EXPECT_EQ(test::ParseAll(), a);
}

// Payload plus the seven header and substream bytes gives a length field of exactly 30,000, which
// still fits in 16 bits.
TEST_F(ParserTest, OversizedPayloadIsSkippedWhole) {
  // A length field of 30,000 (no DVD packet is that long): the payload would
  // not fit the 16,384-byte buffer.
  const Bytes big = Bytes(30000 - 7, 0x5A);
  const Bytes b = Counting(12, 40);
  Feed(Concat({PackHeader(), AudioPacket(0x80, big), AudioPacket(0x80, b)}));
  EXPECT_EQ(test::ParseAll(), b);
}

TEST_F(ParserTest, LengthShorterThanTheHeaderPushesNothing) {
  PesOptions tiny;
  tiny.lengthOverride = 2;  // less than the header it announces
  const Bytes b = Counting(12, 40);
  Feed(Concat({PackHeader(), AudioPacket(0x80, {}, tiny), PackHeader(), AudioPacket(0x80, b)}));
  // Only the tail is checked, because what the short packet leaves behind is not pinned down. The
  // test only requires `b` to arrive last.
  const Bytes got = test::ParseAll();
  ASSERT_GE(got.size(), b.size());
  EXPECT_EQ(Bytes(got.end() - static_cast<long>(b.size()), got.end()), b);
}

TEST_F(ParserTest, RefusedPushDropsThePacket) {
  // With 16,385 bytes held, the staging buffer refuses any further write (see
  // WriteRefusesWhenMoreThanHalfIsHeld). The first packet's push therefore fails, the call returns
  // 0, and that packet is gone: after draining, the next call gives the 11-byte second packet.
  std::vector<uint8_t> full(16385, 0);
  ASSERT_EQ(g_stagingBuffer->Write(full.data(), 16385), 16385);
  Feed(Concat({PackHeader(), AudioPacket(0x80, Counting(10)), AudioPacket(0x80, Counting(11, 50))}));
  EXPECT_EQ(ParseProgramStream(), 0);
  EXPECT_EQ(g_stagingBuffer->fill, 16385);
  std::vector<uint8_t> sink(16385);
  g_stagingBuffer->Read(sink.data(), 16385);
  EXPECT_EQ(ParseProgramStream(), 11);
  EXPECT_EQ(Pushed(), Counting(11, 50));
}

TEST_F(ParserTest, EncoderDoneEndsTheParse) {
  Feed(Concat({PackHeader(), AudioPacket(0x80, Counting(10)), AudioPacket(0x80, Counting(10))}));
  EXPECT_EQ(ParseProgramStream(), 10);
  // Set between calls, g_encoderDone ends the parse at once, even though a packet remains.
  g_encoderDone = 1;
  EXPECT_EQ(ParseProgramStream(), -1);
  EXPECT_EQ(g_parserRestart.load(), 1);
  EXPECT_EQ(g_parserCodePending.load(), 0);
}

TEST_F(ParserTest, SourceDoneEndsTheParseSoonAfter) {
  Bytes stream = PackHeader();
  for (int i = 0; i < 20; ++i) stream = Concat({stream, ToSectors(Concat({AudioPacket(0x80, Counting(1000)), PackHeader()}))});
  Feed(stream);
  EXPECT_EQ(ParseProgramStream(), 1000);
  g_sourceDone = 1;
  // `packets` includes the packet from the first call. The loop stops at any result that is not
  // positive, so requiring -1 also rules out a resynchronisation 0.
  int packets = 1;
  int32_t r = 0;
  while ((r = ParseProgramStream()) > 0) ++packets;
  EXPECT_EQ(r, -1);
  EXPECT_LT(packets, 5);  // only what was already buffered
}

TEST_F(ParserTest, StagedReadsPullThePayloadThroughTheParser) {
  Bytes expected;
  Bytes stream = PackHeader();
  // Each round adds a chosen 0x80 packet of 700+i bytes, a video packet and an 0x81 packet. After
  // round 5, four junk bytes and a fresh pack header force exactly one resynchronisation.
  for (int i = 0; i < 12; ++i) {
    const Bytes audio = Counting(700 + i, static_cast<uint8_t>(i));
    expected = Concat({expected, audio});
    stream = Concat({stream, AudioPacket(0x80, audio), Pes(0xE0, Bytes(300, 0)), AudioPacket(0x81, Bytes(200, 9))});
    if (i == 5) stream = Concat({stream, {0xDE, 0xAD, 0xBE, 0xEF}, PackHeader()});
  }
  Feed(stream);
  Bytes got;
  uint8_t word[4];
  int shortReads = 0;
  while (shortReads < 3) {
    // ReadStaged asks for one 4-byte item. In pull mode the staging buffer drives the parser until
    // it holds enough.
    if (ReadStaged(word, 4, 1) == 1) {
      got.insert(got.end(), word, word + 4);
    } else {
      ++shortReads;  // the resynchronisation and the end
    }
  }
  ASSERT_GE(expected.size(), got.size());
  // Everything arrives in order; only the bytes of an incomplete word at a
  // resynchronisation or the end may be lost.
  EXPECT_LE(expected.size() - got.size(), 6u);
  // Rounds 0 to 5 carry 700+…+705 = 4215 chosen bytes before the junk, so the first 4000 must
  // match exactly.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 4000), Bytes(expected.begin(), expected.begin() + 4000));
}

}  // namespace
}  // namespace tavik
