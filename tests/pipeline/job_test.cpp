// SPDX-License-Identifier: GPL-3.0-or-later
// The job as an object: a request in, typed events out, a stop through the
// Job, the one job slot the front ends share.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "encode/item_file.h"
#include "pipeline/job.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records every event as a line, e.g. "start 2", "progress 2 40",
// "end 2 complete", "job 3 items".
class RecordingObserver : public JobObserver {
 public:
  void ItemStarted(int item, const std::string& basePath) override {
    Add("start " + std::to_string(item));
    std::lock_guard lock(mutex_);
    bases.push_back(basePath);
  }
  void ItemProgress(int item, unsigned percent) override {
    Add("progress " + std::to_string(item) + " " + std::to_string(percent));
  }
  void ItemEnded(const ItemOutcome& o) override {
    static const char* const kNames[] = {"complete", "partial", "stopped", "failed"};
    Add("end " + std::to_string(o.item) + " " + kNames[static_cast<int>(o.status)]);
  }
  void JobEnded(const JobReport& r) override {
    Add("job " + std::to_string(r.items.size()) + " items" + (r.stopped ? " stopped" : ""));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines;
  }
  // The lines without the progress events.
  std::vector<std::string> Milestones() {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      if (l.rfind("progress", 0) != 0) out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> bases;

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines.push_back(std::move(line));
  }
  std::mutex mutex_;
  std::vector<std::string> lines;
};

class JobObjectTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_pcmRing.storage == nullptr) {
      ASSERT_TRUE(g_pcmRing.Allocate(kRingMebibytes));
    }
    images = new test::TempDir;
    ASSERT_TRUE(test::CdLayout::Audio({150, 120, 90}).Write(images->path() / "disc.cue"));
  }
  static void TearDownTestSuite() {
    delete images;
    images = nullptr;
  }
  void SetUp() override {
    ResetSharedState();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string cue = (images->path() / "disc.cue").string();
    g_drives[0].path = cue;
    g_driveCount = 1;
    g_drivePath = cue;
    g_discKind = kDiscAudioCd;
    ASSERT_TRUE(ReadCdToc(0));
    g_settings.cdEncoders = 1;
    g_outputFolder = (dir.path() / "out").string() + "/";
    SetReplaceExistingFiles(false);
  }

  JobRequest Request(const std::vector<uint8_t>& formats) {
    g_itemFormat.fill(kFormatNone);
    for (size_t i = 0; i < formats.size(); ++i) g_itemFormat[i] = formats[i];
    return JobRequest::FromSharedState(JobKind::kCd);
  }

  static test::TempDir* images;
  test::TempDir dir;
};
test::TempDir* JobObjectTest::images = nullptr;

TEST_F(JobObjectTest, ACdJobReportsEachItemInOrderThenTheJob) {
  RecordingObserver seen;
  Job job(Request({kFormatWav, kFormatNone, kFormatOgg}), &seen);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(job.WaitFor(120s));
  EXPECT_FALSE(job.Running());
  EXPECT_EQ(seen.Milestones(),
            (std::vector<std::string>{"start 1", "end 1 complete", "start 3", "end 3 complete", "job 2 items"}));
  ASSERT_EQ(seen.bases.size(), 2u);
  EXPECT_EQ(seen.bases[1], (dir.path() / "out" / "Track 03").string());
  // Every item reached 100 before the job ended.
  const auto lines = seen.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress 1 100"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress 3 100"), lines.end());
  const JobReport report = job.Report();
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_TRUE(fs::exists(report.items[1].path));
  EXPECT_EQ(job.CdSummary().tracks.size(), 2u);
}

TEST_F(JobObjectTest, AStopRequestedThroughTheJobEndsItAsStopped) {
  RecordingObserver seen;
  Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
  ASSERT_TRUE(job.Start());
  job.RequestStop();
  EXPECT_TRUE(job.StopRequested());
  ASSERT_TRUE(job.WaitFor(120s));
  const JobReport report = job.Report();
  EXPECT_TRUE(report.stopped);
  EXPECT_LT(report.items.size(), 3u);
  ASSERT_FALSE(seen.Lines().empty());
  EXPECT_EQ(seen.Lines().back(), "job " + std::to_string(report.items.size()) + " items stopped");
}

TEST_F(JobObjectTest, ASecondJobIsRefusedWhileTheFirstHoldsTheSlot) {
  Job first(Request({kFormatOgg, kFormatOgg, kFormatOgg}), nullptr);
  ASSERT_TRUE(first.Start());
  Job second(first.request(), nullptr);
  EXPECT_EQ(second.Start().result, JobStartResult::kAnotherJobRunning);
  EXPECT_FALSE(second.Running());
  second.Wait();  // never started: returns at once
  EXPECT_EQ(first.Start().result, JobStartResult::kNoThread) << "a Job starts once";
  first.RequestStop();
  ASSERT_TRUE(first.WaitFor(120s));
  Job third(first.request(), nullptr);
  EXPECT_TRUE(third.Start()) << "the slot is free again once the first has ended";
}

TEST_F(JobObjectTest, DestroyingARunningJobStopsItAndWaits) {
  RecordingObserver seen;
  {
    Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
    ASSERT_TRUE(job.Start());
  }
  ASSERT_FALSE(seen.Lines().empty());
  EXPECT_EQ(seen.Lines().back().rfind("job ", 0), 0u) << "the job ended before the Job was gone";
  EXPECT_EQ(ActiveJobKind(), JobKind::kNone);
}

}  // namespace
}  // namespace tavik
