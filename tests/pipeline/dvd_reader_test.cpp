// SPDX-License-Identifier: GPL-3.0-or-later
// The DVD job's reading loop and file walk over a synthetic title set whose
// every sector carries its own number: the exact sectors that reach the
// ring show the runs, the gaps and the moves between files.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/state.h"
#include "pipeline/dvd_job.h"
#include "support/test_support.h"

namespace tavik {
namespace {

// Files VTS_01_k.VOB of the given sizes in sectors, generated on demand.
// Byte 0..7 of every sector: its title-set sector number (64-bit).
class SyntheticFiles : public DiscFiles {
 public:
  explicit SyntheticFiles(std::vector<uint64_t> sectors) : sectors_(std::move(sectors)) {}
  std::unique_ptr<DiscFile> Open(const std::string& name) override {
    for (size_t k = 0; k < sectors_.size(); ++k) {
      if (name == TitleSetVobName(1, static_cast<unsigned>(k + 1))) {
        uint64_t before = 0;
        for (size_t j = 0; j < k; ++j) before += sectors_[j];
        return std::make_unique<File>(before, sectors_[k]);
      }
    }
    return nullptr;
  }
  std::string Describe() const override { return "synthetic"; }

 private:
  class File : public DiscFile {
   public:
    File(uint64_t first, uint64_t count) : first_(first), count_(count) {}
    uint64_t Size() const override { return count_ * kDvdSectorSize; }
    int64_t ReadAt(uint64_t offset, void* dst, size_t len) override {
      if (offset >= Size()) return 0;
      len = static_cast<size_t>(std::min<uint64_t>(len, Size() - offset));
      auto* out = static_cast<uint8_t*>(dst);
      for (size_t i = 0; i < len; ++i) {
        const uint64_t pos = offset + i;
        const uint64_t sector = first_ + pos / kDvdSectorSize;
        const size_t in = pos % kDvdSectorSize;
        out[i] = in < 8 ? static_cast<uint8_t>(sector >> (8 * in)) : 0xEE;
      }
      return static_cast<int64_t>(len);
    }

   private:
    uint64_t first_, count_;
  };
  std::vector<uint64_t> sectors_;
};

struct Runs {
  explicit Runs(const std::vector<std::pair<uint32_t, uint32_t>>& spans) {
    nodes.resize(spans.size());
    for (size_t i = 0; i < spans.size(); ++i) {
      nodes[i] = {spans[i].first, spans[i].second, i + 1 < spans.size() ? &nodes[i + 1] : nullptr};
    }
  }
  std::vector<SectorRun> nodes;
};

class DvdReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_jobRunning = 1;
  }
  void TearDown() override { ResetSharedState(); }

  // Reads the runs from the start the walk finds for the first run.
  DvdReadEnd Read(SyntheticFiles& files, const Runs& runs, std::vector<uint64_t>* got, size_t stopAfter = SIZE_MAX) {
    DvdClipStart start;
    EXPECT_TRUE(LocateDvdSector(files, 1, runs.nodes[0].firstSector, &start));
    return ReadDvdClipSectors(files, 1, &runs.nodes[0], start, 100, &progress, [&](const uint8_t* s) {
      uint64_t n = 0;
      for (int i = 0; i < 8; ++i) n |= static_cast<uint64_t>(s[i]) << (8 * i);
      got->push_back(n);
      if (got->size() == stopAfter) g_jobRunning = 0;
      return true;
    });
  }
  test::RecordingWindow progress;
};

TEST_F(DvdReaderTest, FileWalkFindsTheFileHoldingASector) {
  SyntheticFiles files({10, 10, 10});
  struct Case {
    uint32_t sector;
    bool found;
    unsigned file;
    uint64_t before;
  };
  const Case cases[] = {
      {0, true, 1, 0}, {9, true, 1, 0}, {10, true, 2, 10},  // exactly at the start of file 2
      {29, true, 3, 20}, {30, false, 0, 0},
  };
  for (const Case& c : cases) {
    DvdClipStart start;
    EXPECT_EQ(LocateDvdSector(files, 1, c.sector, &start), c.found) << c.sector;
    if (!c.found) continue;
    EXPECT_EQ(start.fileNumber, c.file) << c.sector;
    EXPECT_EQ(start.sectorsBefore, c.before) << c.sector;
  }
}

TEST_F(DvdReaderTest, RunsGapsAndFileMovesGiveExactlyTheRunSectors) {
  struct Case {
    const char* what;
    std::vector<uint64_t> files;
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    std::vector<uint64_t> expected;
    DvdReadEnd end = DvdReadEnd::kDataEnded;
  };
  const std::vector<Case> cases = {
      {"chapter at the start of file 2", {10, 10}, {{10, 13}}, {10, 11, 12, 13}},
      {"run ends at a file's last sector, next run at position 0 of the next file",
       {10, 10},
       {{7, 9}, {10, 11}},
       {7, 8, 9, 10, 11}},
      {"gap inside a file skipped", {20}, {{2, 4}, {8, 9}}, {2, 3, 4, 8, 9}},
      {"gap reaching into the next file", {10, 10}, {{6, 8}, {13, 14}}, {6, 7, 8, 13, 14}},
      {"run running on through a file boundary", {4, 4, 4}, {{2, 9}}, {2, 3, 4, 5, 6, 7, 8, 9}},
      // A cut-short disc: the files end inside the title's sectors.
      {"files ending before the runs", {10}, {{8, 12}}, {8, 9}, DvdReadEnd::kReadFailed},
      {"gap leading past the last file", {10}, {{2, 3}, {15, 16}}, {2, 3}, DvdReadEnd::kReadFailed},
  };
  for (const Case& c : cases) {
    SyntheticFiles files(c.files);
    Runs runs(c.runs);
    std::vector<uint64_t> got;
    EXPECT_EQ(Read(files, runs, &got), c.end) << c.what;
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(DvdReaderTest, ChapterBeyondFourGibibytes) {
  // Four 1 GiB files before the chapter: its byte position needs 64 bits.
  const uint64_t gib = (1ull << 30) / kDvdSectorSize;
  SyntheticFiles files({gib, gib, gib, gib, gib});
  const uint32_t first = static_cast<uint32_t>(4 * gib + 1000);
  DvdClipStart start;
  ASSERT_TRUE(LocateDvdSector(files, 1, first, &start));
  EXPECT_EQ(start.fileNumber, 5u);
  EXPECT_EQ(start.sectorsBefore, 4 * gib);
  Runs runs({{first, first + 2}, {first + 10, first + 10}});
  std::vector<uint64_t> got;
  Read(files, runs, &got);
  EXPECT_EQ(got, (std::vector<uint64_t>{first, first + 1ull, first + 2ull, first + 10ull}));
}

TEST_F(DvdReaderTest, EndMarkStopAndProgress) {
  SyntheticFiles files({100});
  Runs runs({{0, 99}});
  std::vector<uint64_t> got;
  // Decoded up to the span: one sector, then the end.
  g_decodedSeconds = 100;
  EXPECT_EQ(Read(files, runs, &got), DvdReadEnd::kEndMark);
  EXPECT_EQ(got.size(), 1u);
  // Past the span the percentage would pass 100: nothing more is read.
  got.clear();
  g_decodedSeconds = 120;
  EXPECT_EQ(Read(files, runs, &got), DvdReadEnd::kEndMark);
  EXPECT_TRUE(got.empty());
  for (const auto& m : progress.Messages()) EXPECT_LE(m.wParam, 100u);
  // A stop ends the reading at the next sector.
  got.clear();
  g_decodedSeconds = 0;
  EXPECT_EQ(Read(files, runs, &got, 3), DvdReadEnd::kStopped);
  EXPECT_EQ(got.size(), 3u);
}

}  // namespace
}  // namespace tavik
