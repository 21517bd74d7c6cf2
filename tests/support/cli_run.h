// SPDX-License-Identifier: GPL-3.0-or-later
// For the end-to-end tests of tavik-rip: an empty settings folder for the
// whole test program, CD images made with tools/make-cd-image.py, ffprobe's
// answers as a map, reading a running program's output up to a line, and
// (where TAVIK_RIP names the built program) running it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tavik::test {

// tavik-rip reads the user's saved settings: registers a test environment
// that points XDG_CONFIG_HOME at an empty folder of its own before the first
// test, so the built-in defaults apply. Returns true (for a static initialiser).
bool UseEmptyConfigFolder();

// Writes `dir`/`name`.cue and its BIN with the generator: `options` first,
// then the CUE path, then the track lengths. Records a test failure when the
// generator fails. Returns the CUE path.
std::string MakeCdImage(const TempDir& dir, const std::string& name, const std::vector<std::string>& options,
                        const std::vector<std::string>& lengths);

struct ProbeKeys {
  bool lowerCase = true;       // keys in lower case
  bool dropTagPrefix = false;  // "TAG:title" read as "title"
};

// Runs `ffprobe -v error <query...> -of default=nw=1 <file>` and returns its
// key=value lines, plus "exit": ffprobe's exit status.
std::map<std::string, std::string> FfprobeValues(const std::vector<std::string>& query,
                                                 const std::filesystem::path& file, ProbeKeys keys = {});

// Reads `fd` into `text` until `text` holds `needle` or the stream ends.
// True when `needle` was found.
bool ReadUntil(int fd, const std::string& needle, std::string& text);
// Reads `fd` into `text` until the stream ends.
void ReadToEnd(int fd, std::string& text);

#ifdef TAVIK_RIP
// Runs the built tavik-rip with `args`.
inline CommandResult Rip(std::vector<std::string> args) {
  args.insert(args.begin(), TAVIK_RIP);
  return RunCommand(args);
}

// tavik-rip ripping `cue` to MP3 into `out`, its standard output and error
// on a pipe, read up to its announcement of the first track's file.
struct Mp3RipOnPipe {
  int pid = 0;              // 0 when it could not be started
  int out = -1;             // the pipe's reading end
  std::string text;         // what it printed so far
  bool announced = false;   // it named "Track 01.mp3"
};
inline Mp3RipOnPipe StartMp3Rip(const std::string& cue, const std::filesystem::path& out) {
  Mp3RipOnPipe rip;
  const SpawnedProcess p = SpawnWithPipe({TAVIK_RIP, "cd", cue, "--format", "mp3", "--out", out.string()});
  rip.pid = p.pid;
  rip.out = p.out;
  if (rip.pid != 0) rip.announced = ReadUntil(rip.out, "Track 01.mp3", rip.text);
  return rip;
}
#endif

}  // namespace tavik::test
