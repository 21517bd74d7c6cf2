// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the tests: temporary folders, running outside tools and
// capturing their output, and a window that records the messages it gets.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"

namespace tavik::test {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct CommandResult {
  int exitCode = -1;
  std::string out;  // stdout and stderr together
};

// Runs a program with arguments (no shell) and captures its output.
CommandResult RunCommand(const std::vector<std::string>& argv);

// True when the program is on PATH.
bool HaveTool(const std::string& name);

// True under continuous integration (the environment variable CI is set).
bool InCi();

// Ends the current test because something it needs is missing (a tool, a
// generated fixture): skipped on a developer's machine, failed under CI,
// where everything a test needs must be there.
#define TAVIK_SKIP_OR_FAIL(why)                                     \
  do {                                                              \
    if (::tavik::test::InCi()) GTEST_FAIL() << why;                 \
    GTEST_SKIP() << why;                                            \
  } while (0)

// Bounded wait for a thread's result: polls `done` every 2 ms for up to
// `seconds`; false on time-out.
template <typename Pred>
bool WaitUntil(Pred done, double seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Starts `args` (args[0] a program path) with its standard output and error
// on one pipe, without waiting: the process id and the pipe's reading end, or
// pid 0 when it could not be started.
struct SpawnedProcess {
  int pid = 0;
  int out = -1;
};
SpawnedProcess SpawnWithPipe(const std::vector<std::string>& args);

// For tests that stop a rip in the middle of an item: waits (up to
// `seconds`) until a file in `folder` whose name starts with `itemName` (the
// item's temporary file or its final one) holds more than `bytes` bytes, so
// the stop has audio to keep however slowly the machine runs.
bool WaitForItemBytes(const std::filesystem::path& folder, const std::string& itemName, uint64_t bytes = 8192,
                      double seconds = 30);

// A thread of a test whose end is waited for with a time limit. A thread
// still running when the object goes away ends the test program with a
// message (it may still use the test's data), instead of hanging it.
class TestThread {
 public:
  template <typename Fn>
  explicit TestThread(Fn fn)
      : thread_([this, fn = std::move(fn)]() mutable {
          fn();
          done_.store(true);
        }) {}
  ~TestThread();
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  // Joins the thread if it ends within `seconds`; false on time-out.
  bool JoinWithin(double seconds = 60);
  bool Done() const { return done_.load(); }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);

// Zeroes every Ogg page's serial number and checksum: what an encoder
// decides, without the serial number it draws at random per stream. False
// when `bytes` is not a whole run of Ogg pages.
bool ZeroOggSerials(std::vector<uint8_t>& bytes);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// A window that records every message; answers `reply`.
class RecordingWindow : public Window {
 public:
  struct Message {
    uint32_t msg;
    WParam wParam;
    LParam lParam;
    // With captureText: lParam read as a C string for announcements
    // (wParam >= 999, as MSG_PROGRESS sends them).
    std::string text;
  };
  MsgResult HandleMessage(uint32_t msg, WParam wParam, LParam lParam) override;
  std::vector<Message> Messages();
  bool captureText = false;
  MsgResult reply = 0;

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
};

}  // namespace tavik::test
