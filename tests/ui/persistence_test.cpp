// SPDX-License-Identifier: GPL-3.0-or-later
// Settings that last: the whole program changes a setting in the options
// and quits; a new start has it, and so does a tavik-rip run, unless it is
// given --defaults or an option of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "support/cli_run.h"
#include "support/test_support.h"

namespace tavik::test {
namespace {

struct DriverRun {
  int exitCode;
  std::string out;
};

// Runs the driver in bin/ with its own configuration and runtime folders.
DriverRun Driver(const std::string& mode, const TempDir& config, const TempDir& runtime) {
  setenv("TAVIK_DRIVER_MODE", mode.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
  // The program runs in bin/, beside its data.
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(TAVIK_BINARY_DIR "/bin");
  const CommandResult r = RunCommand({TAVIK_BINARY_DIR "/tests/options_driver"});
  std::filesystem::current_path(here);
  return {r.exitCode, r.out};
}

std::map<std::string, std::string> ProbeAudio(const std::string& file) {
  return FfprobeValues({"-select_streams", "a:0", "-show_entries", "stream=sample_rate,channels"}, file,
                       {.lowerCase = false});
}

TEST(SettingsThatLast, ChangedInTheOptionsKeptAtTheNextStartAndUsedByTavikRip) {
  TempDir config, runtime, work;
  const DriverRun first = Driver("report", config, runtime);
  ASSERT_EQ(first.exitCode, 0) << first.out;
  EXPECT_NE(first.out.find("wavSampleRateIndex=1 lfeEnabled=1 lfeLevel=100"), std::string::npos) << first.out;

  const DriverRun change = Driver("change", config, runtime);
  ASSERT_EQ(change.exitCode, 0) << change.out;
  // The driver's steps in order (the program's log runs in between).
  const size_t opened = change.out.find("opened\n");
  const size_t ok = change.out.find("ok\n", opened == std::string::npos ? 0 : opened);
  const size_t quitting = change.out.find("quitting\n", ok == std::string::npos ? 0 : ok);
  EXPECT_TRUE(opened != std::string::npos && ok != std::string::npos && quitting != std::string::npos) << change.out;

  const DriverRun again = Driver("report", config, runtime);
  ASSERT_EQ(again.exitCode, 0) << again.out;
  EXPECT_NE(again.out.find("wavSampleRateIndex=0 lfeEnabled=0 lfeLevel=1000"), std::string::npos) << again.out;

  // The same choice in a tavik-rip run.
  if (!HaveTool("ffprobe") || !HaveTool("python3")) {
    if (std::getenv("CI") != nullptr) FAIL() << "ffprobe or python3 missing";
    GTEST_SKIP() << "ffprobe or python3 missing";
  }
  const std::string cue = (work / "disc.cue").string();
  const CommandResult made =
      RunCommand({"python3", TAVIK_TOOLS_DIR "/make-cd-image.py", "--content", "music", cue, "2s"});
  ASSERT_EQ(made.exitCode, 0) << made.out;
  struct Case {
    std::vector<std::string> extra;
    const char* rate;
  } cases[] = {{{}, "32000"}, {{"--defaults"}, "44100"}, {{"--wav-rate", "48000"}, "48000"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string out = (work / ("out" + std::to_string(n++))).string();
    std::vector<std::string> argv = {TAVIK_RIP, "cd", cue, "--format", "wav", "--quiet", "-o", out};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    const CommandResult rip = RunCommand(argv);
    ASSERT_EQ(rip.exitCode, 0) << rip.out;
    const auto probe = ProbeAudio(out + "/Track 01.wav");
    EXPECT_EQ(probe.count("sample_rate") ? probe.at("sample_rate") : "", c.rate) << (c.extra.empty() ? "" : c.extra[0]);
  }
}

}  // namespace
}  // namespace tavik::test
