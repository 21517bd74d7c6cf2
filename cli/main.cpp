// tavik-rip: the command-line ripper. It drives the same engine as the GUI
// (drive table, table of contents, DVD information files, the CD and DVD
// jobs with their threads, rings and encoders); only the windows are
// replaced: progress is printed, errors go to stderr with a non-zero status.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/sources.h"
#include "core/log.h"
#include "core/state.h"
#include "platform/system.h"
#include "settings/settings_file.h"

namespace tavik::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitItemFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSource = 3;
constexpr int kExitStopped = 130;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
  // The job threads poll this flag; an atomic byte store is signal-safe.
  g_jobRunning.store(0);
}

int Fail(int status, const std::string& message) {
  std::fprintf(stderr, "tavik-rip: %s\n", message.c_str());
  return status;
}

// Prepares the output folder: created with its parents, and writable.
bool PrepareOutputFolder(const std::string& dir, std::string& error) {
  if (!CreateFolderWithParents(dir)) {
    error = "cannot create the output folder '" + dir + "'";
    return false;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    error = "cannot write to the output folder '" + dir + "': " + std::strerror(errno);
    return false;
  }
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(dir, ec).lexically_normal().string();
  if (ec) absolute = dir;
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  g_outputFolder = absolute;
  return true;
}

// Runs a started job to its end, printing progress; Ctrl-C stops it.
template <typename ActiveFn>
void WaitForJob(TerminalProgress& progress, ActiveFn active) {
  while (active()) SleepMs(20);
  progress.Finish();
}

void PrintSummary(const TerminalProgress& progress, double seconds, bool quiet) {
  if (quiet) return;
  uint64_t total = 0;
  int files = 0;
  for (const auto& item : progress.items()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(item.path, ec);
    if (ec) continue;
    ++files;
    total += size;
    std::printf("  %s  %s\n", item.path.c_str(), FormatSize(size).c_str());
  }
  std::printf("%d file%s, %s, in %.1f s\n", files, files == 1 ? "" : "s", FormatSize(total).c_str(), seconds);
}

int RunJob(const Options& o, bool dvd) {
  std::string error;
  SourceInfo source;
  if (!OpenSource(o.sources[0], dvd ? kDiscDvd : kDiscAudioCd, source, error)) return Fail(kExitSource, error);
  if (!(dvd ? PrepareDvdItems(o, source, error) : PrepareCdItems(o, source, error))) return Fail(kExitSource, error);
  if (!PrepareOutputFolder(o.outDir, error)) return Fail(kExitSource, error);
  if (!CheckEncoders(o.format, error)) return Fail(kExitSource, error);

  TerminalProgress progress(stdout, isatty(STDOUT_FILENO) != 0, o.quiet, [dvd](int item) {
    return ItemSeconds(dvd, item);
  });
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  const auto start = std::chrono::steady_clock::now();
  JobOutcome outcome;
  if (!StartJob(dvd, &progress, error)) return Fail(kExitSource, error);
  WaitForJob(progress, [dvd] { return JobActive(dvd); });
  outcome = JobResult(dvd);
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PrintSummary(progress, seconds, o.quiet);

  if (g_interrupted || outcome.stopped) return Fail(kExitStopped, "stopped; the files written so far are complete up to the stop");
  if (outcome.aborted) return Fail(kExitItemFailed, "the job could not go on (see the log above)");
  if (outcome.failed > 0) {
    return Fail(kExitItemFailed, std::to_string(outcome.failed) + " item" + (outcome.failed == 1 ? "" : "s") +
                                     " could not be made completely (see the log above)");
  }
  return kExitOk;
}

}  // namespace

int Main(int argc, char** argv) {
  Options o;
  std::string error;
  // The user's saved settings (the program's options) apply unless --defaults.
  const auto saved = [] { return LoadSettingsFile(SettingsFilePath(), DefaultSettings()).settings; };
  if (!ParseCommandLine(argc, argv, o, error, saved)) return Fail(kExitUsage, error);
  if (o.command == Command::kHelp) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (o.command == Command::kVersion) {
    std::printf("tavik-rip %s\n", TAVIK_VERSION);
    return kExitOk;
  }
  if (o.helpRequested) {
    std::fputs(CommandUsage(o.command).c_str(), stdout);
    return kExitOk;
  }

  ResetSharedState();
  g_settings = o.settings;
  std::error_code ec;
  g_appFolder = std::filesystem::current_path(ec).string();
  g_outputFolder = g_appFolder + "/output/";
  SetOpenFolderEnabled(false);

  switch (o.command) {
    case Command::kDrives: return ListDrives(o.sources) ? kExitOk : kExitSource;
    case Command::kToc: return PrintToc(o.sources[0], error) ? kExitOk : Fail(kExitSource, error);
    case Command::kTitles: return PrintTitles(o.sources[0], error) ? kExitOk : Fail(kExitSource, error);
    case Command::kCd: return RunJob(o, false);
    case Command::kDvd: return RunJob(o, true);
    default: return Fail(kExitUsage, "nothing to do");
  }
}

}  // namespace tavik::cli

int main(int argc, char** argv) { return tavik::cli::Main(argc, argv); }
