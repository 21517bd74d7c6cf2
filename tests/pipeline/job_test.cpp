// SPDX-License-Identifier: GPL-3.0-or-later
// The job as an object: a request in, typed events out, a stop through the
// Job, the one job slot the front ends share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "disc/cd_fixture.h"
#include "disc/toc.h"
#include "encode/item_file.h"
#include "pipeline/cd_encoder_pool.h"
#include "pipeline/job.h"
#include "platform/cd_access.h"
#include "support/cd_job_fixture.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records every event as a line, e.g. "start 2", "progress 2 40",
// "end 2 complete", "job 3 items".
class RecordingObserver : public JobObserver {
 public:
  // Two separate locked steps, so a reader could see the "start" line before its base path is
  // stored; `bases` stays in the order of the start events.
  void ItemStarted(int item, const std::string& basePath) override {
    Add("start " + std::to_string(item));
    std::lock_guard lock(mutex_);
    bases.push_back(basePath);
  }
  // A line such as "progress 2 40": item 2 at 40 percent.
  void ItemProgress(int item, unsigned percent) override {
    Add("progress " + std::to_string(item) + " " + std::to_string(percent));
  }
  // The status indexes `kNames`, so the names must stay in the order of the status values.
  void ItemEnded(const ItemOutcome& o) override {
    static const char* const kNames[] = {"complete", "partial", "stopped", "failed"};
    // An item that failed becomes "end 2 failed".
    Add("end " + std::to_string(o.item) + " " + kNames[static_cast<int>(o.status)]);
    std::lock_guard lock(mutex_);
    // The whole outcome is kept so a test can check fields the line leaves out, such as the
    // failure reason.
    ended.push_back(o);
  }
  // The line is "job 3 items", or "job 2 items stopped" when the report says stopped.
  void JobEnded(const JobReport& r) override {
    Add("job " + std::to_string(r.items.size()) + " items" + (r.stopped ? " stopped" : ""));
  }
  std::vector<std::string> Lines() {
    // Returns a copy taken under the lock, so the caller can walk it while the job goes on adding
    // lines.
    std::lock_guard lock(mutex_);
    return lines;
  }
  // The lines without the progress events.
  std::vector<std::string> Milestones() {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      // `rfind(x, 0)` can only match at position 0, so this is a prefix test.
      if (l.rfind("progress", 0) != 0) out.push_back(l);
    }
    return out;
  }
  // The lines that begin with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : Lines()) {
      // For example, Only("end") keeps "end 1 complete" and "end 2 failed" and drops "start 1".
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
  }
  // These two are public and filled under the lock but read without it, so tests read them only
  // after the job has ended.
  std::vector<std::string> bases;
  std::vector<ItemOutcome> ended;

 private:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines.push_back(std::move(line));
  }
  // Guards `lines`, `bases` and `ended` against events arriving while a test reads them.
  std::mutex mutex_;
  std::vector<std::string> lines;
};

// The whole suite shares one cue image of three audio tracks (lengths 150, 120 and 90). Each test
// gets its own output folder, and one encoder unless the test sets another count.
class JobObjectTest : public ::testing::Test {
 protected:
  // The image is made once and shared through the static `images`, because writing a disc image
  // for every test would repeat the same work.
  static void SetUpTestSuite() { test::SetUpSuiteImage(test::CdLayout::Audio({150, 120, 90}), images); }
  static void TearDownTestSuite() { test::TearDownSuiteImage(images); }
  void SetUp() override {
    test::ResetForCdTest();
    test::SelectCdImage((images->path() / "disc.cue").string());
    // SelectCdImage can fail an assertion. Returning here keeps the rest of the setup from running
    // against a drive that was never chosen.
    if (HasFatalFailure()) return;
    g_settings.cdEncoders = 1;
    g_outputFolder = (dir.path() / "out").string() + "/";
    // Existing files are not replaced, so each run that must make new files writes to a folder of
    // its own.
    SetReplaceExistingFiles(false);
  }

  JobRequest Request(const std::vector<uint8_t>& formats) {
    // The formats must be in the shared state before FromSharedState copies it. Later changes to
    // the shared values do not reach the request, as the two-jobs test checks.
    test::SetItemFormats(formats);
    return JobRequest::FromSharedState(JobKind::kCd);
  }

  static test::TempDir* images;
  test::TempDir dir;
};
test::TempDir* JobObjectTest::images = nullptr;

TEST_F(JobObjectTest, ACdJobReportsEachItemInOrderThenTheJob) {
  RecordingObserver seen;
  // Item 2 is kFormatNone, so it is skipped: only items 1 and 3 produce events and report entries.
  Job job(Request({kFormatWav, kFormatNone, kFormatOgg}), &seen);
  ASSERT_TRUE(job.Start());
  // WaitFor is true only if the job ended within the time given.
  ASSERT_TRUE(job.WaitFor(120s));
  EXPECT_FALSE(job.Running());
  EXPECT_EQ(seen.Milestones(),
            (std::vector<std::string>{"start 1", "end 1 complete", "start 3", "end 3 complete", "job 2 items"}));
  ASSERT_EQ(seen.bases.size(), 2u);
  // The base path has no extension; the format adds it. The second base belongs to track 3 because
  // track 2 was skipped.
  EXPECT_EQ(seen.bases[1], (dir.path() / "out" / "Track 03").string());
  // Every item reached 100 before the job ended.
  const auto lines = seen.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress 1 100"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress 3 100"), lines.end());
  // The report lists only the items that were worked on, so index 1 here is track 3.
  const JobReport report = job.Report();
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_TRUE(fs::exists(report.items[1].path));
  EXPECT_EQ(job.CdSummary().tracks.size(), 2u);
}

TEST_F(JobObjectTest, AStopRequestedThroughTheJobEndsItAsStopped) {
  RecordingObserver seen;
  Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
  ASSERT_TRUE(job.Start());
  // The stop comes right after Start. However far the job got, it must end as stopped with fewer
  // than all three items.
  job.RequestStop();
  EXPECT_TRUE(job.StopRequested());
  ASSERT_TRUE(job.WaitFor(120s));
  const JobReport report = job.Report();
  EXPECT_TRUE(report.stopped);
  EXPECT_LT(report.items.size(), 3u);
  ASSERT_FALSE(seen.Lines().empty());
  // The JobEnded line is always last, and its count matches the report.
  EXPECT_EQ(seen.Lines().back(), "job " + std::to_string(report.items.size()) + " items stopped");
}

TEST_F(JobObjectTest, ASecondJobIsRefusedWhileTheFirstHoldsTheSlot) {
  Job first(Request({kFormatOgg, kFormatOgg, kFormatOgg}), nullptr);
  ASSERT_TRUE(first.Start());
  // Same request, same shared slot: refused while `first` holds it.
  Job second(first.request(), nullptr);
  EXPECT_EQ(second.Start().result, JobStartResult::kAnotherJobRunning);
  EXPECT_FALSE(second.Running());
  // Waiting on a Job that never started must not block.
  second.Wait();  // never started: returns at once
  // A Job object runs at most once. A second Start on it fails with kNoThread rather than
  // kAnotherJobRunning.
  EXPECT_EQ(first.Start().result, JobStartResult::kNoThread) << "a Job starts once";
  first.RequestStop();
  ASSERT_TRUE(first.WaitFor(120s));
  Job third(first.request(), nullptr);
  // `third` is still running when the test returns. Its destructor stops it and waits, as the next
  // test checks.
  EXPECT_TRUE(third.Start()) << "the slot is free again once the first has ended";
}

TEST_F(JobObjectTest, DestroyingARunningJobStopsItAndWaits) {
  RecordingObserver seen;
  {
    Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
    // The Job goes out of scope while running. The destructor must request a stop and wait for the
    // thread, or the observer could be called after this block.
    ASSERT_TRUE(job.Start());
  }
  ASSERT_FALSE(seen.Lines().empty());
  EXPECT_EQ(seen.Lines().back().rfind("job ", 0), 0u) << "the job ended before the Job was gone";
  // The slot is released by the time destruction returns.
  EXPECT_EQ(ActiveJobKind(), JobKind::kNone);
}


// ---- the events of a CD job, item by item

struct Event {
  // `status` is filled only for "end"; `percent` only for "progress".
  std::string kind;  // "start", "progress", "end", "job"
  int item = 0;
  unsigned percent = 0;
  std::string status;
};

// Parses each line back into kind, item and third token. "progress 2 40" gives item 2 and percent
// 40. "end 3 failed" gives status "failed". "start 1" leaves the third token empty. For "job 3
// items", `item` holds the item count.
std::vector<Event> Parse(const std::vector<std::string>& lines) {
  std::vector<Event> out;
  for (const std::string& l : lines) {
    Event e;
    char word[16] = {};
    char status[16] = {};
    // The width of 15 keeps each token within its 16-byte buffer plus the terminator.
    std::sscanf(l.c_str(), "%15s %d %15s", word, &e.item, status);
    e.kind = word;
    if (e.kind == "progress") e.percent = static_cast<unsigned>(std::stoul(status));
    if (e.kind == "end") e.status = status;
    out.push_back(e);
  }
  return out;
}

// The observer's contract on one job's events: every item begun starts once
// and ends once, its percentages come between the two, JobEnded comes once
// and last. With `full`, every item's percentages reach 100 before its end.
void ExpectWellFormed(const std::vector<std::string>& lines, bool full) {
  const std::vector<Event> events = Parse(lines);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "job");
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.kind == "job"; }), 1);
  // `operator[]` inserts 0 for an item not seen before. A progress or end event for an unstarted
  // item therefore fails as "not in work".
  std::map<int, int> state;  // 0 not begun, 1 in work, 2 ended
  std::map<int, unsigned> highest;
  for (const Event& e : events) {
    if (e.kind == "start") {
      EXPECT_EQ(state[e.item], 0) << "item " << e.item << " started twice";
      state[e.item] = 1;
    } else if (e.kind == "progress") {
      EXPECT_EQ(state[e.item], 1) << "progress of item " << e.item << " outside its start and end";
      EXPECT_LE(e.percent, 100u);
      highest[e.item] = std::max(highest[e.item], e.percent);
    } else if (e.kind == "end") {
      EXPECT_EQ(state[e.item], 1) << "item " << e.item << " ended without being in work";
      state[e.item] = 2;
      // Only complete items must reach 100. Stopped or failed items may end lower, and with `full`
      // false nothing is checked.
      if (full && e.status == "complete") {
        EXPECT_EQ(highest[e.item], 100u) << "item " << e.item;
      }
    }
  }
  // Any item that appeared in an event, even a stray one, must have reached the ended state.
  for (const auto& [item, st] : state) EXPECT_EQ(st, 2) << "item " << item << " never ended";
}

TEST_F(JobObjectTest, CdJobEventsSequentialAndPooled) {
  struct Case {
    int encoders;
    std::vector<uint8_t> formats;
    std::vector<std::string> milestones;
  };
  const Case cases[] = {
      // One encoder: each item ends before the next one starts.
      {1, {kFormatOgg, kFormatWav, kFormatFlac},
       {"start 1", "end 1 complete", "start 2", "end 2 complete", "start 3", "end 3 complete", "job 3 items"}},
      // Two encoders: the pooled items end once the encoders have ended, in
      // track order, after every start.
      {2, {kFormatOgg, kFormatFlac, kFormatOgg},
       {"start 1", "start 2", "start 3", "end 1 complete", "end 2 complete", "end 3 complete", "job 3 items"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("encoders " + std::to_string(c.encoders));
    // Each case gets its own folder, so the second run does not meet the first run's files.
    g_settings.cdEncoders = static_cast<uint8_t>(c.encoders);
    g_outputFolder = (dir.path() / ("enc" + std::to_string(c.encoders))).string() + "/";
    RecordingObserver seen;
    Job job(Request(c.formats), &seen);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(job.WaitFor(120s));
    EXPECT_EQ(seen.Milestones(), c.milestones);
    // The milestones fix the order of starts and ends. ExpectWellFormed adds the per-item rules
    // for the progress lines between them.
    ExpectWellFormed(seen.Lines(), true);
    const JobReport report = job.Report();
    ASSERT_EQ(report.items.size(), 3u);
    // Each reported path exists on disk, with both one and two encoders.
    for (const ItemOutcome& o : report.items) EXPECT_TRUE(fs::exists(o.path)) << o.item;
    EXPECT_FALSE(report.stopped);
  }
}

// A layer over the image that asks the Job to stop at the first read of a
// given frame or later.
class StopAtFrameLayer : public CdAccess {
 public:
  // Atomic because Check runs on the job's reading thread while the test stores the pointer.
  std::atomic<Job*> job{nullptr};
  // UINT32_MAX means no read ever reaches the frame, so no stop is requested until a test lowers
  // it.
  std::atomic<uint32_t> stopAtFrame{UINT32_MAX};
  // `exchange(true)` lets exactly one read call RequestStop, even when later reads also pass the
  // frame.
  std::atomic<bool> stopped{false};
  // Every call except the two audio reads goes straight to the real access.
  std::vector<std::string> GetCDList(const std::vector<std::string>& s) override { return real().GetCDList(s); }
  CdHandle GetCDHandle(const std::string& d) override { return real().GetCDHandle(d); }
  int ModifyCDParms(CdHandle h, int p, int v) override { return real().ModifyCDParms(h, p, v); }
  int ReadTOC(CdHandle h, CdToc& t) override { return real().ReadTOC(h, t); }
  // The real read finishes first; its return code is passed back unchanged after the check.
  int ReadCDAudioLBA(CdHandle h, CdReadBlock& b) override { return Check(b, real().ReadCDAudioLBA(h, b)); }
  int ReadCDAudioLBAEx(CdHandle h, CdReadBlock& b, CdReadBlock& o) override {
    return Check(b, real().ReadCDAudioLBAEx(h, b, o));
  }
  void CloseCDHandle(CdHandle h) override { real().CloseCDHandle(h); }

 private:
  static CdAccess& real() { return LibcdioCdAccess(); }
  int Check(const CdReadBlock& b, int rc) {
    Job* j = job.load();
    // A read at or past the frame triggers the stop once, and only after a job pointer has been
    // set.
    if (b.startFrame >= stopAtFrame.load() && j != nullptr && !stopped.exchange(true)) j->RequestStop();
    return rc;
  }
};

TEST_F(JobObjectTest, AStoppedCdJobEndsItsItemAsStoppedAndBeginsNoOther) {
  for (const int encoders : {1, 2}) {
    SCOPED_TRACE("encoders " + std::to_string(encoders));
    g_settings.cdEncoders = static_cast<uint8_t>(encoders);
    g_outputFolder = (dir.path() / ("stop" + std::to_string(encoders))).string() + "/";
    StopAtFrameLayer layer;
    // A stop from inside track 2 must end item 2 as stopped and keep item 3 from ever starting.
    layer.stopAtFrame = g_trackSpans[2].startLba + 30;  // inside track 2
    SetCdAccess(&layer);
    RecordingObserver seen;
    Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
    // Set before Start, so the first read that reaches the frame already sees the Job.
    layer.job = &job;
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(job.WaitFor(120s));
    // Put back the default access so later tests read the image directly.
    SetCdAccess(nullptr);
    EXPECT_TRUE(layer.stopped.load());
    // With `full` false, a stopped item is not required to reach 100 percent.
    ExpectWellFormed(seen.Lines(), false);
    const std::vector<std::string> starts = seen.Only("start");
    EXPECT_EQ(starts, (std::vector<std::string>{"start 1", "start 2"})) << "nothing begun after the stop";
    const std::vector<std::string> ends = seen.Only("end");
    EXPECT_NE(std::find(ends.begin(), ends.end(), "end 2 stopped"), ends.end());
    EXPECT_EQ(seen.Lines().back(), "job 2 items stopped");
    EXPECT_TRUE(job.Report().stopped);
    EXPECT_EQ(ActiveJobKind(), JobKind::kNone);
  }
}

TEST_F(JobObjectTest, AFailedItemEndsFailedWithItsReasonAndTheOthersComplete) {
  for (const int encoders : {1, 2}) {
    SCOPED_TRACE("encoders " + std::to_string(encoders));
    g_settings.cdEncoders = static_cast<uint8_t>(encoders);
    const fs::path out = dir.path() / ("fail" + std::to_string(encoders));
    // A folder takes the name the item 2 file would have, so writing that file fails.
    fs::create_directories(out / "Track 02.ogg");  // a folder where the file would go
    // A file inside keeps the blocking folder non-empty.
    std::ofstream(out / "Track 02.ogg" / "keep") << "x";
    g_outputFolder = out.string() + "/";
    RecordingObserver seen;
    Job job(Request({kFormatOgg, kFormatOgg, kFormatOgg}), &seen);
    ASSERT_TRUE(job.Start());
    ASSERT_TRUE(job.WaitFor(120s));
    ExpectWellFormed(seen.Lines(), true);
    const std::vector<std::string> ends = seen.Only("end");
    // The failure stays with item 2. Items 1 and 3 still complete with either encoder count.
    EXPECT_EQ(ends, (std::vector<std::string>{"end 1 complete", "end 2 failed", "end 3 complete"}));
    ASSERT_EQ(seen.ended.size(), 3u);
    const ItemOutcome& failed = seen.ended[1];
    EXPECT_EQ(failed.item, 2);
    EXPECT_FALSE(failed.reason.empty());
    EXPECT_TRUE(fs::is_directory(out / "Track 02.ogg")) << "what held the name is untouched";
    EXPECT_TRUE(fs::exists(out / "Track 01.ogg"));
    EXPECT_TRUE(fs::exists(out / "Track 03.ogg"));
    // A failed item still counts in the report, and the job is not marked stopped.
    EXPECT_EQ(seen.Lines().back(), "job 3 items");
  }
}

// ---- two CD jobs at once in one process

// An Ogg stream with every page's serial number and checksum zeroed: what
// the encoder decides, without the serial number it draws at random.
std::vector<uint8_t> OggWithoutSerials(std::vector<uint8_t> bytes) {
  // ZeroOggSerials changes `bytes` in place. A false result fails the test but still returns the
  // bytes.
  EXPECT_TRUE(test::ZeroOggSerials(bytes)) << "not a whole Ogg stream";
  return bytes;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a folder by name, Ogg and Opus streams without their serials.
std::map<std::string, std::vector<uint8_t>> FolderFiles(const fs::path& folder) {
  // Maps each file name in the folder to its bytes, so two folders can be compared with ==.
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    // A log file is kept under its name with an empty vector, so only whether it exists is
    // compared.
    if (ext == ".log") {  // dated: compared by its presence only
      files[name].clear();
      continue;
    }
    std::vector<uint8_t> bytes = FileBytes(entry.path());
    if (ext == ".ogg" || ext == ".opus") bytes = OggWithoutSerials(std::move(bytes));
    files[name] = std::move(bytes);
  }
  return files;
}

TEST_F(JobObjectTest, TwoCdJobsAtOnceMakeTheFilesEachMakesAlone) {
  // Job A: the fixture's disc, three formats, two encoders, ReplayGain.
  g_settings.replayGain = true;
  g_settings.cdWriteLog = false;
  g_settings.flacCompressionLevel = 8;
  g_settings.cdEncoders = 2;
  // Request A is fixed here. The settings changed below for B must not reach it.
  JobRequest a = Request({kFormatFlac, kFormatOgg, kFormatOpus});
  // Job B: a disc of its own, other formats and settings, one encoder.
  const fs::path otherCue = dir.path() / "other" / "disc.cue";
  ASSERT_TRUE(test::CdLayout::Audio({110, 140}).Write(otherCue));
  // B needs its own disc: drive 0 is pointed at a second cue, and its table of contents is read
  // before B's request is built.
  g_drives[0].path = otherCue.string();
  g_drivePath = otherCue.string();
  ASSERT_TRUE(ReadCdToc(0));
  g_settings.flacCompressionLevel = 0;
  g_settings.cdEncoders = 1;
  g_settings.cdWriteLog = true;
  JobRequest b = Request({kFormatOgg, kFormatFlac});
  // The jobs read their requests only: the shared values say something else.
  ResetSharedState();
  g_outputFolder = "/nonexistent/";
  g_itemFormat.fill(kFormatMp3);

  auto folderOf = [this](const std::string& name) { return (dir.path() / name).string() + "/"; };
  struct Run {
    RecordingObserver seen;
    std::unique_ptr<Job> job;
  };
  // The request is taken by value, so `a` and `b` can each be used for both the lone run and the
  // run together.
  auto make = [&](JobRequest request, const std::string& folder, Run& run) {
    request.outputFolder = folderOf(folder);
    run.job = std::make_unique<Job>(std::move(request), &run.seen);
  };
  Run aloneA, aloneB, bothA, bothB;
  make(a, "aloneA", aloneA);
  make(b, "aloneB", aloneB);
  // The lone runs go one after the other. Their files and events are the reference for the run
  // together.
  for (Run* run : {&aloneA, &aloneB}) {
    ASSERT_TRUE(run->job->Start(JobSlot::kOwn));
    ASSERT_TRUE(run->job->WaitFor(120s));
  }
  make(a, "bothA", bothA);
  make(b, "bothB", bothB);
  // JobSlot::kOwn lets both start at once; with the shared slot the second would be refused.
  ASSERT_TRUE(bothA.job->Start(JobSlot::kOwn));
  ASSERT_TRUE(bothB.job->Start(JobSlot::kOwn));
  EXPECT_EQ(ActiveJobKind(), JobKind::kNone) << "jobs of their own take no slot";
  EXPECT_EQ(g_jobRunning.load(), 0) << "jobs of their own leave the shared flag alone";
  EXPECT_TRUE(bothA.job->WaitFor(120s));
  EXPECT_TRUE(bothB.job->WaitFor(120s));
  // Nor did any of them copy its request into the shared values.
  EXPECT_EQ(g_outputFolder, "/nonexistent/");
  EXPECT_EQ(g_itemFormat[0], kFormatMp3);
  // Neither job loaded its disc into the shared track table.
  EXPECT_EQ(g_trackCount, 0);

  const auto filesA = FolderFiles(dir.path() / "aloneA");
  const auto filesB = FolderFiles(dir.path() / "aloneB");
  // A has three formats and no log. B has two formats and writes a log, which also gives three
  // entries.
  EXPECT_EQ(filesA.size(), 3u) << "three files, no log";
  EXPECT_EQ(filesB.size(), 3u) << "two files and the log";
  // Ogg and Opus streams are compared without serial numbers, so equal maps mean the same output
  // apart from those.
  EXPECT_TRUE(filesA == FolderFiles(dir.path() / "bothA"));
  EXPECT_TRUE(filesB == FolderFiles(dir.path() / "bothB"));
  // Each observer heard its own job only, as when it ran alone.
  EXPECT_EQ(bothA.seen.Milestones(), aloneA.seen.Milestones());
  EXPECT_EQ(bothB.seen.Milestones(), aloneB.seen.Milestones());
  EXPECT_EQ(bothA.seen.Milestones().back(), "job 3 items");
  EXPECT_EQ(bothB.seen.Milestones().back(), "job 2 items");
  // Every base path of a job lies under that job's own output folder.
  for (const std::string& base : bothA.seen.bases) EXPECT_EQ(base.rfind(folderOf("bothA"), 0), 0u) << base;
  for (const std::string& base : bothB.seen.bases) EXPECT_EQ(base.rfind(folderOf("bothB"), 0), 0u) << base;
  ExpectWellFormed(bothA.seen.Lines(), true);
  ExpectWellFormed(bothB.seen.Lines(), true);
}

}  // namespace
}  // namespace tavik
