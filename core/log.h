// SPDX-License-Identifier: GPL-3.0-or-later
// The program's log: one line per event, to stderr by default. Jobs log
// what they skip or cannot do (no message boxes); tests and front ends may
// install their own sink.
#pragma once

#include <functional>
#include <string>

namespace tavik {

using LogSink = std::function<void(const std::string& line)>;

// printf-style; the line gets no trailing newline from the caller.
void LogLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty function restores stderr. Returns the old one.
LogSink SetLogSink(LogSink sink);

}  // namespace tavik
