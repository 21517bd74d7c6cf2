// SPDX-License-Identifier: GPL-3.0-or-later
// A DVD job as a Job object: it works from its request (the shared clip
// table, formats and output folder may change under it), reports each clip
// and each chapter file of a row through the observer in order, stops
// through the Job, reports a failed clip and goes on, and writes neither a
// window nor the clip table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/state.h"
#include "dvd/chapter_clips.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_reader.h"
#include "pipeline/job.h"
#include "support/dvd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every event as a line: "start 2", "progress 2 40", "end 2 complete",
// "job 3 items" (+ " stopped"). With holdAt set, the observer waits at
// that progress line until Release() (a test's way to act at a known point
// of the job; a real observer returns at once).
class EventLog : public JobObserver {
 public:
  void ItemStarted(int item, const std::string& basePath) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("start " + std::to_string(item));
    bases_.push_back(basePath);
  }
  void ItemProgress(int item, unsigned percent) override {
    const std::string line = "progress " + std::to_string(item) + " " + std::to_string(percent);
    std::unique_lock lock(mutex_);
    lines_.push_back(line);
    if (line == holdAt && !held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
  }
  void ItemEnded(const ItemOutcome& o) override {
    static const char* const kNames[] = {"complete", "partial", "stopped", "failed"};
    std::lock_guard lock(mutex_);
    lines_.push_back("end " + std::to_string(o.item) + " " + kNames[static_cast<int>(o.status)]);
  }
  void JobEnded(const JobReport& r) override {
    std::lock_guard lock(mutex_);
    lines_.push_back("job " + std::to_string(r.items.size()) + " items" + (r.stopped ? " stopped" : ""));
  }

  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> Bases() {
    std::lock_guard lock(mutex_);
    return bases_;
  }
  std::vector<std::string> Milestones() {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      if (l.rfind("progress", 0) != 0) out.push_back(l);
    }
    return out;
  }
  bool WaitHeld(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  std::string holdAt;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::string> bases_;
  bool held_ = false;
  bool released_ = false;
};

// Every progress line lies between its item's start and end, at most 100,
// and the item's last one before its end is `last` (-1: no check).
void ExpectProgressInsideItems(const std::vector<std::string>& lines, int item, int last) {
  const std::string start = "start " + std::to_string(item);
  const std::string prefix = "progress " + std::to_string(item) + " ";
  const auto begin = std::find(lines.begin(), lines.end(), start);
  ASSERT_NE(begin, lines.end()) << start;
  const auto end = std::find_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.rfind("end " + std::to_string(item) + " ", 0) == 0; });
  ASSERT_NE(end, lines.end()) << "end " << item;
  int lastSeen = -1;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it->rfind(prefix, 0) != 0) continue;
    EXPECT_TRUE(it > begin && it < end) << *it << " outside its item";
    lastSeen = std::stoi(it->substr(prefix.size()));
    EXPECT_LE(lastSeen, 100) << *it;
  }
  if (last >= 0) {
    EXPECT_EQ(lastSeen, last) << "item " << item;
  }
}

class DvdJobEventsTest : public test::DvdJobOnSuiteDiscTest {
 protected:
  // The decoder's levels as they are by default.
  DvdJobEventsTest() : DvdJobOnSuiteDiscTest(false) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DvdJobOnSuiteDiscTest::SetUp());
    g_drivePath = Root();
    ScanTitleSets();
    ASSERT_GT(g_chapterEntryCount, 0);
    g_mainWnd = &mainWnd;
    g_trackListWnd = &listWnd;
    g_progressWnd = &progressWnd;
  }
  void TearDown() override {
    g_progressWnd = nullptr;
    DvdJobOnSuiteDiscTest::TearDown();
  }

  // A request for `clips` (marks in ms) with their formats, made from the
  // shared tables as a front end makes it; then the shared tables are
  // changed, so that a job reading them instead of its request would fail.
  JobRequest Request(const std::vector<ClipMark>& clips, const std::vector<uint8_t>& formats) {
    SetClipTable(clips, formats);
    g_outputFolder = out_.string() + "/";
    JobRequest r = JobRequest::FromSharedState(JobKind::kDvd);
    g_clipCount = 1;
    g_clips[0] = ClipMark{1, 1, 0, 0, 1000, kClipMarked};
    g_itemFormat.fill(kFormatOgg);
    g_outputFolder = (dir_.path() / "elsewhere").string() + "/";
    sharedClips = g_clips;
    return r;
  }

  // The shared clip table and the windows are as the test left them.
  void ExpectSharedStateUntouched() {
    EXPECT_EQ(g_clipCount.load(), 1);
    for (size_t i = 0; i < g_clips.size(); ++i) {
      EXPECT_EQ(g_clips[i].endMs, sharedClips[i].endMs) << i;
      EXPECT_EQ(g_clips[i].beginMs, sharedClips[i].beginMs) << i;
      EXPECT_EQ(g_clips[i].chapter, sharedClips[i].chapter) << i;
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere"));
    EXPECT_TRUE(mainWnd.Messages().empty());
    EXPECT_TRUE(listWnd.Messages().empty());
    EXPECT_TRUE(progressWnd.Messages().empty());
  }

  test::RecordingWindow mainWnd;
  test::RecordingWindow listWnd;
  test::RecordingWindow progressWnd;
  std::array<ClipMark, kMaxItems> sharedClips{};
};

TEST_F(DvdJobEventsTest, TwoClipsAreReportedInOrderFromTheRequest) {
  EventLog seen;
  Job job(Request({{1, 1, 0, 1000, 3000, kClipMarked}, {1, 3, 4000, 4000, 6000, kClipMarked}},
                  {kFormatWav, kFormatMp3}),
          &seen);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.WaitFor(120s));
  EXPECT_EQ(seen.Milestones(),
            (std::vector<std::string>{"start 1", "end 1 complete", "start 2", "end 2 complete", "job 2 items"}));
  const auto lines = seen.Lines();
  ExpectProgressInsideItems(lines, 1, 100);
  ExpectProgressInsideItems(lines, 2, 100);
  // Located: 5 and 10 come first.
  const auto first = std::find(lines.begin(), lines.end(), "start 1");
  ASSERT_GE(lines.end() - first, 3);
  EXPECT_EQ(*(first + 1), "progress 1 5");
  EXPECT_EQ(*(first + 2), "progress 1 10");
  EXPECT_EQ(seen.Bases(), (std::vector<std::string>{(out_ / "DVD Clip 01").string(), (out_ / "DVD Clip 02").string()}));

  const JobReport report = job.Report();
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].path, (out_ / "DVD Clip 01.wav").string());
  EXPECT_EQ(report.items[1].path, (out_ / "DVD Clip 02.mp3").string());
  const test::DvdWav wav = test::ReadDvdWav(report.items[0].path);
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.samples.size(), 2u * 48000 * 2) << "the request's marks, not the shared table's";
  EXPECT_TRUE(fs::exists(report.items[1].path));
  EXPECT_EQ(job.DvdSummary().itemsAttempted, 2u);
  ExpectSharedStateUntouched();
}

TEST_F(DvdJobEventsTest, ARowOfChapterFilesReportsEachFileOnce) {
  std::vector<ClipMark> clips;
  std::string error;
  ASSERT_TRUE(ReadDvdTitleClips(Root(), 1, false, &clips, &error)) << error;
  ASSERT_EQ(clips.size(), 4u);
  EventLog seen;
  Job job(Request(clips, std::vector<uint8_t>(4, kFormatWav)), &seen);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.WaitFor(120s));
  // The files begin as the one pass reaches them; their outcomes are
  // settled when the pass has ended.
  EXPECT_EQ(seen.Milestones(),
            (std::vector<std::string>{"start 1", "start 2", "start 3", "start 4", "end 1 complete", "end 2 complete",
                                      "end 3 complete", "end 4 complete", "job 4 items"}));
  const auto lines = seen.Lines();
  for (int item = 1; item <= 4; ++item) ExpectProgressInsideItems(lines, item, 100);
  const auto bases = seen.Bases();
  ASSERT_EQ(bases.size(), 4u);
  EXPECT_EQ(bases[2], (out_ / "Title 01 - Chapter 03").string());
  for (const ItemOutcome& o : job.Report().items) EXPECT_TRUE(fs::exists(o.path)) << o.item;
  ExpectSharedStateUntouched();
}

TEST_F(DvdJobEventsTest, AStopThroughTheJobEndsTheClipAsStopped) {
  for (uint8_t format : {kFormatWav, kFormatOgg}) {
    SCOPED_TRACE(static_cast<int>(format));
    fs::remove_all(out_);
    EventLog seen;
    seen.holdAt = "progress 1 10";
    Job job(Request({{1, 1, 0, 0, 8000, kClipMarked}, {1, 2, 2000, 2000, 8000, kClipMarked}}, {format, format}),
            &seen);
    ASSERT_TRUE(job.Start());
    // The job waits in the observer, located and about to read: the stop
    // comes before any data.
    ASSERT_TRUE(seen.WaitHeld(120s));
    job.RequestStop();
    EXPECT_TRUE(job.StopRequested());
    seen.Release();
    ASSERT_TRUE(job.WaitFor(120s));
    EXPECT_EQ(seen.Milestones(), (std::vector<std::string>{"start 1", "end 1 stopped", "job 1 items stopped"}));
    ExpectProgressInsideItems(seen.Lines(), 1, -1);
    const JobReport report = job.Report();
    EXPECT_TRUE(report.stopped);
    EXPECT_TRUE(job.DvdSummary().stopped);
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].status, ItemStatus::kStopped);
    EXPECT_FALSE(fs::exists(out_ / (std::string("DVD Clip 02") + (format == kFormatWav ? ".wav" : ".ogg"))));
    EXPECT_EQ(ActiveJobKind(), JobKind::kNone);
    ExpectSharedStateUntouched();
  }
}

TEST_F(DvdJobEventsTest, AFailedClipIsReportedAndTheJobGoesOn) {
  // A folder where clip 1's file would go; clip 2 is made.
  fs::create_directories(out_ / "DVD Clip 01.wav");
  EventLog seen;
  Job job(Request({{1, 1, 0, 0, 2000, kClipMarked}, {1, 2, 2000, 2000, 4000, kClipMarked}}, {kFormatWav, kFormatWav}),
          &seen);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.WaitFor(120s));
  EXPECT_EQ(seen.Milestones(),
            (std::vector<std::string>{"start 1", "end 1 failed", "start 2", "end 2 complete", "job 2 items"}));
  ExpectProgressInsideItems(seen.Lines(), 2, 100);
  const JobReport report = job.Report();
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.items[0].status, ItemStatus::kFailed);
  EXPECT_FALSE(report.items[0].reason.empty());
  EXPECT_TRUE(report.items[0].path.empty());
  EXPECT_TRUE(fs::is_directory(out_ / "DVD Clip 01.wav")) << "the folder in the way is left alone";
  EXPECT_EQ(report.items[1].status, ItemStatus::kComplete);
  EXPECT_EQ(job.DvdSummary().itemsFailed, 1u);
  EXPECT_FALSE(report.stopped);
  ExpectSharedStateUntouched();
}

}  // namespace
}  // namespace tavik
