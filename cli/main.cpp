// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-rip: the command-line ripper. It drives the same engine as the GUI
// (drive table, table of contents, DVD information files, the CD and DVD
// jobs with their threads, rings and encoders); only the windows are
// replaced: progress is printed, errors go to stderr with a non-zero status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/sources.h"
#include "core/item_outcome.h"
#include "core/log.h"
#include "core/state.h"
#include "disc/drives.h"
#include "online/accuraterip_fetch.h"
#include "online/http_get.h"
#include "pipeline/accuraterip_db.h"
#include "pipeline/cd_job.h"
#include "pipeline/item_names.h"
#include "pipeline/rip_log.h"
#include "platform/output_file.h"
#include "platform/system.h"
#include "settings/settings_file.h"

namespace tavik::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitItemFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSource = 3;
constexpr int kExitSignalBase = 128;

// The signal that stopped the job (0: none). A lock-free atomic: stores
// from a signal handler are safe.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set by the main loop once it has asked the job to stop.
std::atomic<bool> g_stopPassedOn{false};

void OnStopSignal(int signo) {
  // The main loop sees it and asks the job to stop (WaitForJob).
  int none = 0;
  g_stopSignal.compare_exchange_strong(none, signo);
}

// After each event the printer handled, on the job's thread: once a stop
// signal has come, the job goes no further until the main loop has asked
// it to stop. A closed output pipe shows up on the thread that writes, in
// the middle of an event (the last line of one track, say); without the
// wait the job could begin the next track before the stop reaches it.
void HoldUntilStopPassedOn() {
  constexpr int kMaxWaitMs = 1000;
  if (g_stopSignal.load() == 0) return;
  for (int waited = 0; waited < kMaxWaitMs && !g_stopPassedOn.load(); ++waited) SleepMs(1);
}

// Ctrl-C, SIGTERM, a closed terminal (SIGHUP) and a closed output pipe
// (SIGPIPE) all stop the job as the Stop button does: the files written so
// far are finished properly and the exit status is 128 + the signal.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void SetHandler(int signo, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signo, &action, nullptr);
}

// Descriptors 0-2 that the caller closed are opened on /dev/null, so that
// no file the program opens takes their number and receives its messages.
// Whether standard output was closed when the program started (it is
// /dev/null from then on).
bool g_stdoutWasClosed = false;

void GuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) g_stdoutWasClosed = true;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// The engine's log on stderr, with runs of identical lines (a damaged image
// can make the same complaint thousands of times) folded into a count. The
// table of contents failure and the track limit are left out: the command
// reports them itself.
class CollapsingLog {
 public:
  void Line(const std::string& line) {
    if (line.rfind("cannot read the table of contents", 0) == 0) return;
    if (line.rfind("the disc has ", 0) == 0) return;  // said with the command's own words
    if (line == last_) {
      ++repeats_;
      return;
    }
    FlushRepeats();
    last_ = line;
    std::fprintf(stderr, "tavik: %s\n", line.c_str());
  }
  void FlushRepeats() {
    if (repeats_ > 0) std::fprintf(stderr, "tavik: (the line above %d more time%s)\n", repeats_, repeats_ == 1 ? "" : "s");
    repeats_ = 0;
  }

 private:
  std::string last_;
  int repeats_ = 0;
};

CollapsingLog g_log;

// Called where no job thread is logging any more (before and after a job).
void FlushLog() { g_log.FlushRepeats(); }

int Fail(int status, const std::string& message) {
  FlushLog();
  std::fprintf(stderr, "tavik-rip: %s\n", message.c_str());
  return status;
}

// Prepares the output folder: created with its parents, and writable.
bool PrepareOutputFolder(const std::string& dir, std::string& error) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (!made) made = ec ? ec : std::make_error_code(std::errc::not_a_directory);
    error = "cannot create the output folder '" + dir + "': " + made.message();
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write to the output folder '" + dir + "': " + std::strerror(errno);
    return false;
  }
  ec.clear();
  std::string absolute = std::filesystem::absolute(dir, ec).lexically_normal().string();
  if (ec) absolute = dir;
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  g_outputFolder = absolute;
  return true;
}

// The files a job would write, one path a line: the pattern's names in
// `dir`, and where a name is taken (and not to be replaced) the free name
// the file would get. Creates and reads nothing but the folder's names.
void PrintItemFileNames(const std::string& dir, bool dvd, bool replace) {
  std::string base = dir;
  if (!base.empty() && base.back() != '/') base += '/';
  const int items = dvd ? std::min<int>(g_clipCount.load(), kMaxItems) : std::min<int>(g_trackCount, kMaxItems);
  std::set<std::string> planned;
  for (int i = 0; i < items; ++i) {
    const uint8_t format = g_itemFormat[static_cast<size_t>(i)];
    if (*FormatExtension(format) == '\0') continue;
    const std::string path = base + ItemFileName(dvd, i + 1, format);
    std::string name = path;
    struct stat st {};
    for (int k = 2; !replace && (::lstat(name.c_str(), &st) == 0 || planned.count(name) != 0); ++k) {
      name = NumberedName(path, k);
    }
    planned.insert(name);
    std::printf("%s\n", name.c_str());
  }
}

// Runs a started job to its end, printing progress; Ctrl-C stops it.
// Waits for the job's end; a stop signal asks the job to stop.
void WaitForJob(TerminalProgress& progress, Job& job) {
  while (JobActive(job)) {
    if (g_stopSignal.load() != 0 && !g_stopPassedOn.load()) {
      job.RequestStop();
      g_stopPassedOn.store(true);
    }
    SleepMs(5);
  }
  progress.Finish();
}

// `extra`: what the job adds to the summary line (the AccurateRip count).
void PrintSummary(const JobReport& report, double seconds, bool quiet, const std::string& extra = "") {
  if (quiet) return;
  uint64_t total = 0;
  for (const ItemOutcome& item : report.items) {
    total += item.bytes;
    if (!item.path.empty()) {
      std::printf("  %s  %s%s%s\n", item.path.c_str(), FormatSize(item.bytes).c_str(),
                  item.status == ItemStatus::kComplete ? "" : "  ", item.status == ItemStatus::kComplete ? "" : ItemStatusText(item).c_str());
    } else if (!item.target.empty()) {
      std::printf("  %s  %s\n", item.target.c_str(), ItemStatusText(item).c_str());
    } else if (item.item > 0) {
      std::printf("  item %d  %s\n", item.item, ItemStatusText(item).c_str());
    }
  }
  std::printf("%s%s%s, %s, in %.1f s\n", JobSummaryLine(report).c_str(), extra.empty() ? "" : ", ", extra.c_str(),
              FormatSize(total).c_str(), seconds);
  std::fflush(stdout);
}

// verify-log: 0 when the log's seal matches its text, 1 otherwise.
int VerifyLogCommand(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Fail(kExitItemFailed, "cannot read '" + path + "': " + std::strerror(errno));
  std::string text;
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) return Fail(kExitItemFailed, "cannot read '" + path + "'");
  switch (VerifyRipLog(text)) {
    case RipLogCheck::kIntact:
      std::printf("%s: intact (the checksum matches)\n", path.c_str());
      return kExitOk;
    case RipLogCheck::kEdited:
      std::printf("%s: EDITED (the checksum does not match the text)\n", path.c_str());
      return kExitItemFailed;
    case RipLogCheck::kNotSealed:
      std::printf("%s: not a sealed rip log (no checksum line at the end)\n", path.c_str());
      return kExitItemFailed;
  }
  return kExitItemFailed;
}

int RunJob(const Options& o, bool dvd) {
  std::string error;
  // The AccurateRip check goes online from the job's thread: Qt's network
  // layer needs the application object for as long as the job runs.
  std::optional<online::ScopedCoreApplication> network;
  if (!dvd && o.settings.cdAccurateRip && !o.dryRun) {
    network.emplace();
    online::UseOnlineAccurateRip();
  }
  SourceInfo source;
  if (!OpenSource(o.sources[0], dvd ? kDiscDvd : kDiscAudioCd, source, error)) return Fail(kExitSource, error);
  // The name pattern: the option's, else the saved one (unless --defaults).
  SetItemNamePattern(o.namePattern         ? *o.namePattern
                     : o.ignoreSavedSettings ? std::string()
                                             : LoadSettingsFile(SettingsFilePath(), DefaultSettings()).namePattern);
  if (!(dvd ? PrepareDvdItems(o, source, error) : PrepareCdItems(o, source, error))) return Fail(kExitSource, error);
  if (o.dryRun) {
    PrintItemFileNames(o.outDir, dvd, o.settings.existingFiles == kExistingReplace);
    return kExitOk;
  }
  if (!PrepareOutputFolder(o.outDir, error)) return Fail(kExitSource, error);
  if (!CheckEncoders(o.format, error)) return Fail(kExitSource, error);

  TerminalProgress progress(stdout, isatty(STDOUT_FILENO) != 0, o.quiet, [dvd](int item) {
    return ItemSeconds(dvd, item);
  });
  progress.afterEvent = HoldUntilStopPassedOn;
  for (int signo : kStopSignals) SetHandler(signo, OnStopSignal);
  const auto start = std::chrono::steady_clock::now();
  const std::unique_ptr<Job> job = StartJob(dvd, progress, error);
  if (!job) return Fail(kExitSource, error);
  WaitForJob(progress, *job);
  const JobReport report = JobResult(*job);
  const CdJobSummary cd = dvd ? CdJobSummary{} : job->CdSummary();
  // The summary may still meet a closed pipe: that must not end the process.
  SetHandler(SIGPIPE, SIG_IGN);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) SetHandler(signo, SIG_DFL);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FlushLog();
  PrintSummary(report, seconds, o.quiet, dvd ? std::string() : AccurateRipSummaryText(cd));
  if (dvd && !o.quiet && (o.format == kFormatAc3 || o.format == kFormatDts)) {
    std::printf("note: the %s files hold the stream's whole frames: each begins up to one frame (%s) before its "
                "begin mark and ends up to one frame after its end mark\n",
                o.format == kFormatAc3 ? ".ac3" : ".dts", o.format == kFormatAc3 ? "32 ms" : "about 11 ms");
    std::fflush(stdout);
  }
  if (!dvd && !o.quiet && !cd.logPath.empty()) {
    std::printf("rip log: %s\n", cd.logPath.c_str());
    std::fflush(stdout);
  }
  if (!dvd && !o.quiet && !cd.cuePath.empty()) {
    std::printf("CUE sheet: %s\n", cd.cuePath.c_str());
    std::fflush(stdout);
  }

  if (g_stopSignal.load() != 0 || report.stopped) {
    Fail(0, "stopped; the files written so far are complete up to the stop");
    return kExitSignalBase + (g_stopSignal.load() != 0 ? g_stopSignal.load() : SIGINT);
  }
  if (report.aborted) return Fail(kExitItemFailed, report.abortReason.empty() ? "the job could not go on (see the log above)" : report.abortReason);
  if (!AllComplete(report)) {
    uint32_t incomplete = 0;
    for (const ItemOutcome& item : report.items) incomplete += item.status != ItemStatus::kComplete;
    return Fail(kExitItemFailed, std::to_string(incomplete) + " item" + (incomplete == 1 ? "" : "s") +
                                     " could not be made completely (see above)");
  }
  return kExitOk;
}

// For the commands whose product is what they print: their status after
// the output is written. A write error (a full disk, a closed standard
// output) is status 1 with a message on standard error, as in the usual
// command-line tools (a command that failed already keeps its own status).
int FinishOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int err = errno;
  if (flushed && !std::ferror(stdout) && !g_stdoutWasClosed) return status;
  const char* reason = g_stdoutWasClosed ? std::strerror(EBADF) : std::strerror(err != 0 ? err : EIO);
  std::fprintf(stderr, "tavik-rip: cannot write to standard output: %s\n", reason);
  return status != kExitOk ? status : kExitItemFailed;
}

}  // namespace

int Main(int argc, char** argv) {
  GuardStandardDescriptors();
  // Into a file or a pipe, the output of a listing goes out in one write at
  // the end, so a write error is seen with its reason.
  static char outputBuffer[1 << 16];
  if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
  // Over the file size limit a write fails (and the item says so) instead
  // of the process being killed.
  SetHandler(SIGXFSZ, SIG_IGN);
  SetLogSink([](const std::string& line) { g_log.Line(line); });
  Options o;
  std::string error;
  // The user's saved settings (the program's options) apply unless --defaults.
  const auto saved = [] { return LoadSettingsFile(SettingsFilePath(), DefaultSettings()).settings; };
  if (!ParseCommandLine(argc, argv, o, error, saved)) return Fail(kExitUsage, error);
  if (o.command == Command::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return FinishOutput(kExitOk);
  }
  if (o.command == Command::kVersion) {
    std::printf("tavik-rip %s\n", TAVIK_VERSION);
    return FinishOutput(kExitOk);
  }
  if (o.helpRequested) {
    std::fputs(CommandUsage(o.command).c_str(), stdout);
    return FinishOutput(kExitOk);
  }

  ResetSharedState();
  g_settings = o.settings;
  std::error_code ec;
  g_appFolder = std::filesystem::current_path(ec).string();
  g_outputFolder = g_appFolder + "/output/";
  SetOpenFolderEnabled(false);
  UseDiscProbe();

  switch (o.command) {
    case Command::kDrives: return FinishOutput(ListDrives(o.sources) ? kExitOk : kExitSource);
    case Command::kToc:
      return FinishOutput(PrintToc(o.sources[0], error) ? kExitOk : Fail(kExitSource, error));
    case Command::kTitles:
      return FinishOutput(PrintTitles(o.sources[0], error) ? kExitOk : Fail(kExitSource, error));
    case Command::kCd: return RunJob(o, false);
    case Command::kDvd: return RunJob(o, true);
    case Command::kVerifyLog: return VerifyLogCommand(o.sources[0]);
    default: return Fail(kExitUsage, "nothing to do");
  }
}

}  // namespace tavik::cli

int main(int argc, char** argv) {
  // Nothing the program throws ends it with an abort: running out of memory
  // is status 1 with a message.
  try {
    return tavik::cli::Main(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("tavik-rip: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavik-rip: %s\n", e.what());
  }
  return 1;
}
