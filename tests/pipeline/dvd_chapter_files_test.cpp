// SPDX-License-Identifier: GPL-3.0-or-later
// Every chapter of a title as its own file, and the whole title as one: the
// chapter files, joined, are the whole title's file sample for sample, on a
// DVD folder, an ISO image and a folder whose title is split over two video
// object files, across cell and file boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "core/state.h"
#include "dvd/chapter_clips.h"
#include "dvd/disc_files.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/dvd_job.h"
#include "pipeline/item_names.h"
#include "core/ring_buffer.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// 8 s in four chapters (0, 2, 4 and 6 s; each chapter is its own cell),
// stereo tones of 500 and 600 Hz.
const std::vector<std::string> kDisc = {"-d", "8", "-c", "4", "-a", "stereo"};

class DvdChapterFilesTest : public test::DvdJobTest {
 protected:
  // The decoder's levels as they are by default.
  DvdChapterFilesTest() : DvdJobTest(false) {}
  void SetUp() override {
    std::string error;
    root_ = test::DvdFixture(kDisc, &error);
    if (root_.empty()) TAVIK_SKIP_OR_FAIL(error);
    DvdJobTest::SetUp();
  }

  // A copy of the disc whose VTS_01_1.VOB is cut at an odd sector in the
  // middle (inside a chapter) into VTS_01_1.VOB + VTS_01_2.VOB.
  fs::path SplitFolder() { return test::SplitVobFolder(root_, dir_.path() / "split"); }
  std::string MakeIso() { return test::MakeDvdIso(root_, (dir_.path() / "disc.iso").string()); }

  // Lists every chapter of title 1 and then the whole title, as WAV, and
  // runs the job on the disc at `path`.
  std::vector<ClipMark> RipChaptersAndTitle(const std::string& path) {
    g_drivePath = path;
    ScanTitleSets();
    std::vector<ClipMark> clips;
    std::string error;
    EXPECT_TRUE(ReadDvdTitleClips(path, 1, false, &clips, &error)) << error;
    std::vector<ClipMark> whole;
    EXPECT_TRUE(ReadDvdTitleClips(path, 1, true, &whole, &error)) << error;
    clips.insert(clips.end(), whole.begin(), whole.end());
    SetClipTable(clips, kFormatWav);
    StartAndWait();
    return clips;
  }

  std::string root_;
};

TEST_F(DvdChapterFilesTest, ChapterFilesJoinToTheWholeTitleOnFolderImageAndSplitFiles) {
  struct Source {
    const char* name;
    std::string path;
  };
  const Source sources[] = {{"folder", root_}, {"iso", MakeIso()}, {"split", SplitFolder().string()}};
  std::vector<int16_t> folderTitle;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    fs::remove_all(out_);
    const std::vector<ClipMark> clips = RipChaptersAndTitle(s.path);
    ASSERT_EQ(clips.size(), 5u);
    const ClipMark& title = clips.back();
    EXPECT_EQ(title.beginMs, 0u);
    EXPECT_NEAR(title.endMs, 8000, 40);
    const test::DvdWav whole = test::ReadDvdWav((out_ / "Title 01.wav").string());
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.samples.size() / 2, size_t{title.endMs} * 48);
    std::vector<int16_t> joined;
    for (int c = 1; c <= 4; ++c) {
      const ClipMark& m = clips[static_cast<size_t>(c - 1)];
      EXPECT_EQ(m.chapter, c);
      EXPECT_EQ(m.beginMs, c == 1 ? 0u : clips[static_cast<size_t>(c - 2)].endMs) << "chapters must tile";
      EXPECT_NEAR(m.beginMs, (c - 1) * 2000, 40);
      char name[48];
      std::snprintf(name, sizeof name, "Title 01 - Chapter %02d.wav", c);
      const test::DvdWav w = test::ReadDvdWav((out_ / name).string());
      ASSERT_TRUE(w.ok) << name;
      EXPECT_EQ(w.samples.size() / 2, size_t{m.endMs - m.beginMs} * 48) << name;
      joined.insert(joined.end(), w.samples.begin(), w.samples.end());
    }
    ASSERT_EQ(joined.size(), whole.samples.size());
    size_t firstDiff = 0;
    while (firstDiff < joined.size() && joined[firstDiff] == whole.samples[firstDiff]) ++firstDiff;
    EXPECT_EQ(firstDiff, joined.size()) << "the joined chapters differ from the title at frame " << firstDiff / 2;
    // The title is not silence (a join of silences would match too), and
    // every source gives the same audio.
    int peak = 0;
    for (int16_t v : whole.samples) peak = std::max(peak, std::abs(int{v}));
    EXPECT_GT(peak, 8000);
    if (folderTitle.empty()) folderTitle = whole.samples;
    else EXPECT_TRUE(folderTitle == whole.samples) << "the title's audio differs from the folder's";
    const DvdJobSummary summary = LastDvdJobSummary();
    EXPECT_EQ(summary.itemsAttempted, 5u);
    EXPECT_EQ(summary.itemsFailed, 0u);
    FreeTitleSetRuns();
  }
}

// The chapters of a row are made in one pass: each file is still announced
// and reported as its own item, and where the disc's data ends inside the
// row, the chapters before are complete, the one it ends in partial and the
// ones after fail.
TEST_F(DvdChapterFilesTest, ARowOfChaptersIsAnnouncedAndReportedPerFile) {
  const fs::path cut = dir_.path() / "cut";
  fs::create_directories(cut / "VIDEO_TS");
  for (const auto& e : fs::directory_iterator(fs::path(root_) / "VIDEO_TS")) {
    fs::copy_file(e.path(), cut / "VIDEO_TS" / e.path().filename());
  }
  // Chapter 3 runs from 4 to 6 s of the 8 s title: cut at 5/8 of the file.
  const fs::path vob = cut / "VIDEO_TS" / "VTS_01_1.VOB";
  fs::resize_file(vob, fs::file_size(vob) * 5 / 8 / 2048 * 2048);
  struct Case {
    const char* name;
    std::string path;
    std::vector<ItemStatus> statuses;
  };
  const Case cases[] = {
      {"whole disc", root_, {ItemStatus::kComplete, ItemStatus::kComplete, ItemStatus::kComplete, ItemStatus::kComplete}},
      {"cut in chapter 3", cut.string(),
       {ItemStatus::kComplete, ItemStatus::kComplete, ItemStatus::kPartial, ItemStatus::kFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out_);
    window_.captureText = true;
    g_drivePath = c.path;
    ScanTitleSets();
    std::vector<ClipMark> clips;
    std::string error;
    ASSERT_TRUE(ReadDvdTitleClips(c.path, 1, false, &clips, &error)) << error;
    ASSERT_EQ(clips.size(), 4u);
    SetClipTable(clips, kFormatWav);
    const size_t before = window_.Messages().size();
    ASSERT_NO_FATAL_FAILURE(StartAndWait());
    FreeTitleSetRuns();
    // The announcements: each item once, in order, with its own name.
    std::vector<std::string> announced;
    const auto messages = window_.Messages();
    for (size_t m = before; m < messages.size(); ++m) {
      if (messages[m].msg == MSG_PROGRESS && messages[m].wParam >= 1000 && messages[m].wParam % 1000 == 0) {
        announced.push_back(std::to_string(messages[m].wParam / 1000) + " " +
                            fs::path(messages[m].text).filename().string());
      }
    }
    const std::vector<std::string> expected = {"1 Title 01 - Chapter 01", "2 Title 01 - Chapter 02",
                                               "3 Title 01 - Chapter 03", "4 Title 01 - Chapter 04"};
    if (c.statuses.back() == ItemStatus::kComplete) {
      EXPECT_EQ(announced, expected);
    } else {
      EXPECT_EQ(announced, std::vector<std::string>(expected.begin(), expected.begin() + 3));
    }
    const DvdJobSummary summary = LastDvdJobSummary();
    ASSERT_EQ(summary.report.items.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
      const ItemOutcome& o = summary.report.items[k];
      EXPECT_EQ(o.item, static_cast<int>(k + 1));
      EXPECT_EQ(o.status, c.statuses[k]) << "item " << k + 1 << ": " << o.reason;
      char name[48];
      std::snprintf(name, sizeof name, "Title 01 - Chapter %02zu.wav", k + 1);
      EXPECT_EQ(fs::path(o.target).filename(), name);
      EXPECT_EQ(fs::exists(out_ / name), c.statuses[k] != ItemStatus::kFailed) << name;
      if (c.statuses[k] == ItemStatus::kComplete) {
        const test::DvdWav w = test::ReadDvdWav((out_ / name).string());
        EXPECT_EQ(w.samples.size() / 2, size_t{clips[k].endMs - clips[k].beginMs} * 48) << name;
      }
    }
    if (c.statuses[2] == ItemStatus::kPartial) {
      EXPECT_GT(summary.report.items[2].secondsLost, 0.5);  // about 1 s of chapter 3
    }
  }
}

// The clips of a chapter range: bounds from the disc's tables, each chapter
// ending where the next begins, and the refusals.
TEST_F(DvdChapterFilesTest, ChapterRangesAndTheirRefusals) {
  std::unique_ptr<DiscFiles> files = OpenDiscFiles(root_);
  ASSERT_TRUE(files);
  const std::vector<DvdTitleInfo> titles = ListDvdTitles(*files);
  ASSERT_FALSE(titles.empty());
  const DvdTitleInfo& t = titles[0];
  struct Case {
    uint16_t first, last;
    bool ok;
    std::vector<uint16_t> chapters;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {1, 0, true, {1, 2, 3, 4}, ""},  {2, 3, true, {2, 3}, ""},
      {4, 4, true, {4}, ""},           {3, 0, true, {3, 4}, ""},
      {5, 0, false, {}, "no chapter"}, {2, 5, false, {}, "has no chapter 5"},
      {3, 2, false, {}, "no chapters from 3 to 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    std::vector<ClipMark> clips;
    std::string error;
    ASSERT_EQ(DvdChapterClips(t, c.first, c.last, &clips, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(clips.size(), c.chapters.size());
    for (size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(clips[i].chapter, c.chapters[i]);
      EXPECT_EQ(clips[i].whole, kClipWholeChapter);
      EXPECT_EQ(clips[i].playStartMs, 0u);
      EXPECT_NEAR(clips[i].beginMs, (c.chapters[i] - 1) * 2000, 40);
      if (i > 0) {
        EXPECT_EQ(clips[i].beginMs, clips[i - 1].endMs);
      }
    }
  }
  ClipMark title;
  std::string error;
  ASSERT_TRUE(DvdWholeTitleClip(t, &title, &error)) << error;
  std::vector<ClipMark> all;
  ASSERT_TRUE(DvdChapterClips(t, 1, 0, &all, &error));
  EXPECT_EQ(title.beginMs, all.front().beginMs);
  EXPECT_EQ(title.endMs, all.back().endMs);
  EXPECT_EQ(title.whole, kClipWholeTitle);
  std::vector<ClipMark> none;
  EXPECT_FALSE(ReadDvdTitleClips(root_, 7, false, &none, &error));
  EXPECT_NE(error.find("no title 7"), std::string::npos) << error;
}

TEST(DvdClipNames, ByWhatTheClipCovers) {
  struct Case {
    ClipMark mark;
    int item;
    const char* name;
  };
  const Case cases[] = {
      {{2, 3, 0, 1000, 2000, kClipWholeChapter}, 1, "Title 02 - Chapter 03"},
      {{12, 114, 0, 1000, 2000, kClipWholeChapter}, 9, "Title 12 - Chapter 114"},
      {{2, 1, 0, 0, 2000, kClipWholeTitle}, 4, "Title 02"},
      {{2, 3, 0, 1000, 2000, kClipMarked}, 7, "DVD Clip 07"},
  };
  for (const Case& c : cases) EXPECT_EQ(DvdClipBaseName(c.mark, c.item), c.name);
}

}  // namespace
}  // namespace tavik
