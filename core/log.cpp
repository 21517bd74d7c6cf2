// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace tavik {
namespace {
std::mutex g_logMutex;
LogSink g_sink;
}  // namespace

void LogLine(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::lock_guard lock(g_logMutex);
  if (g_sink) {
    // A sink that cannot take the line (out of memory) must not end the
    // program from a thread: the line goes to standard error as it is.
    try {
      g_sink(buf);
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "tavik: %s\n", buf);
}

LogSink SetLogSink(LogSink sink) {
  std::lock_guard lock(g_logMutex);
  LogSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

}  // namespace tavik
