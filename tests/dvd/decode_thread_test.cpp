// SPDX-License-Identifier: GPL-3.0-or-later
// The decoder on its own thread against a sector writer and a PCM reader on
// others, as the DVD job runs them; every case with the frames decoded in
// line and with the two decoder workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/state.h"
#include "encode/item_file.h"
#include "dvd/ac3_decoder.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ps_parser.h"
#include "dvd/staging_buffer.h"
#include "core/ring_buffer.h"
#include "platform/system.h"
#include "support/test_support.h"

namespace tavik {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

class DecodeThreadTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    SetClipDecodeThreads(GetParam());
    SetReplaceExistingFiles(true);  // every decode is read back from one file name
    test::PrepareClip();
    if (g_sectorRing.storage == nullptr) g_sectorRing.Allocate(kRingMebibytes);
    if (g_pcmRing.storage == nullptr) g_pcmRing.Allocate(kRingMebibytes);
    g_sectorRing.Reset();
    g_pcmRing.Reset();
    std::string error;
    const std::string root = test::DvdFixture({"-d", "6", "-c", "3", "-a", "stereo"}, &error);
    ASSERT_FALSE(root.empty()) << error;
    sectors = test::ReadTitleSetVobs(root, 1);
    ASSERT_FALSE(sectors.empty());
  }
  void TearDown() override {
    SetReplaceExistingFiles(false);
    SetClipDecodeThreads(0);
    ReleaseStagingBuffer();
    ResetSharedState();
  }

  // Reference: the whole clip decoded on this thread from a filled ring.
  Bytes Reference() {
    const std::string path = (dir / "ref.wav").string();
    test::FeedSectorRing(sectors);
    DecodeClip(path);
    const auto wav = test::ReadDvdWav(path);
    test::PrepareClip();
    g_sectorRing.Reset();
    Bytes b(wav.samples.size() * 2);
    std::memcpy(b.data(), wav.samples.data(), b.size());
    return b;
  }

  // Writes the sectors from `from` on one at a time, pausing now and then.
  void WriteSectors(size_t count, size_t from = 0) {
    for (size_t i = from; i < from + count && (i + 1) * 2048 <= sectors.size(); ++i) {
      if (!g_sectorRing.Write(&sectors[i * 2048], 2048)) return;
      if (i % 50 == 0) SleepMs(2);
    }
  }

  Bytes sectors;
  test::TempDir dir;
};

TEST_P(DecodeThreadTest, WriterMarkingTheEndGetsEveryByteDecoded) {
  const Bytes reference = Reference();
  const std::string path = (dir / "clip.wav").string();
  test::TestThread decoder([&] { DecodeClip(path); });
  SleepMs(50);  // the decoder waits for the first sector
  WriteSectors(SIZE_MAX);
  g_sectorRing.endOfStream = 1;
  ASSERT_TRUE(decoder.JoinWithin(60)) << "the decoder did not end";
  const auto wav = test::ReadDvdWav(path);
  ASSERT_EQ(wav.samples.size() * 2, reference.size());
  EXPECT_EQ(std::memcmp(wav.samples.data(), reference.data(), reference.size()), 0);
}

TEST_P(DecodeThreadTest, SourceDoneStopsTheDecoderAndThePcmReachesTheEncoder) {
  const Bytes reference = Reference();
  g_pcmTarget = kPcmToMp3;
  Bytes received;
  test::TestThread decoder([&] { DecodeClip((dir / "unused.wav").string()); });
  test::TestThread encoder([&] {
    // As the MP3 encoder: wait for data, read until the ring is drained.
    g_pcmRing.WaitForFirstData();
    Bytes chunk(1152 * 4 * 256);
    int32_t n;
    while ((n = g_pcmRing.Read(chunk.data(), static_cast<uint32_t>(chunk.size()))) > 0) {
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
      if (g_pcmRing.drained.load()) break;
    }
    g_encoderDone = 1;
  });
  const size_t half = sectors.size() / 2048 / 2;
  WriteSectors(half);
  // The job's clip end once the decoder has passed the end mark (1 s here):
  // source done first, then the PCM ring's end once the decoder has finished.
  ASSERT_TRUE(test::WaitUntil([] { return g_decodedSeconds.load() >= 1; }, 60)) << "the decoder made no progress";
  g_sourceDone = 1;
  // The frame finder reads ahead of the output and may be waiting in the
  // ring for the next sector: the reader goes on writing, as a job's does
  // until it sees the end, and the decoder stops at the mark, not at the end.
  WriteSectors(sectors.size() / 2048 - half, half);
  ASSERT_TRUE(test::WaitUntil([] { return g_decoderDone.load() != 0; }, 60)) << "the decoder did not end";
  g_pcmRing.endOfStream = 1;
  ASSERT_TRUE(decoder.JoinWithin(60));
  ASSERT_TRUE(encoder.JoinWithin(60)) << "the encoder did not end";
  ASSERT_GT(received.size(), 0u);
  ASSERT_LT(received.size(), reference.size());
  EXPECT_EQ(std::memcmp(received.data(), reference.data(), received.size()), 0);
  EXPECT_EQ(received.size(), ClipOutputBytes());
}

TEST_P(DecodeThreadTest, StoppedJobEndsADecoderWaitingForItsFirstSector) {
  test::TestThread decoder([&] { DecodeClip((dir / "clip.wav").string()); });
  SleepMs(100);
  EXPECT_FALSE(decoder.Done());
  g_jobRunning = 0;
  ASSERT_TRUE(decoder.JoinWithin(60)) << "the stop did not end the decoder";
}

TEST_P(DecodeThreadTest, StoppedJobEndsADecoderWaitingForMoreSectors) {
  test::TestThread decoder([&] { DecodeClip((dir / "clip.wav").string()); });
  WriteSectors(40);
  SleepMs(100);  // the decoder has taken what there is and waits in the ring
  g_jobRunning = 0;
  ASSERT_TRUE(decoder.JoinWithin(60)) << "the stop did not end the decoder";
  EXPECT_GT(test::ReadDvdWav((dir / "clip.wav").string()).dataCount, 0u);
}

TEST_P(DecodeThreadTest, EncoderEndingEarlyEndsTheDecoderAndFreesTheWriter) {
  g_pcmTarget = kPcmToOgg;
  test::TestThread decoder([&] { DecodeClip((dir / "unused.wav").string()); });
  test::TestThread encoder([&] {
    g_pcmRing.WaitForFirstData();
    Bytes chunk(8192 * 2);
    g_pcmRing.Read(chunk.data(), static_cast<uint32_t>(chunk.size()));
    g_pcmRing.readerDone = 1;
    g_encoderDone = 1;  // gives up after one read
  });
  // Keep writing far more than the ring holds: must not hang once the
  // decoder has stopped taking sectors.
  for (int round = 0; round < 30 && g_jobRunning.load(); ++round) WriteSectors(SIZE_MAX);
  ASSERT_TRUE(encoder.JoinWithin(60));
  ASSERT_TRUE(decoder.JoinWithin(60)) << "the decoder did not end";
}

INSTANTIATE_TEST_SUITE_P(DecoderThreads, DecodeThreadTest, ::testing::Values(1u, 2u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param == 1 ? std::string("InLine") : std::string("TwoWorkers");
                         });

}  // namespace
}  // namespace tavik
