// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-probe: finds out what one disc image or device holds, for Tavik and
// tavik-rip, which run it in a short-lived process so that a library that
// crashes or hangs on a hostile image takes down only this probe. Prints
// its log lines on standard output and exits with the kind found: 0 nothing
// readable, 9 a DVD-Video, 26 an audio CD, 31 anything else; 2 for a wrong
// command line.
#include <cstdio>
#include <string>

#include "core/log.h"
#include "disc/drives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: tavik-probe PATH\n", stderr);
    return 2;
  }
  tavik::SetLogSink([](const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
  });
  const int kind = tavik::DetectDiscHere(argv[1]);
  std::fflush(stdout);
  return kind;
}
