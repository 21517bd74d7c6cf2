// Helpers shared by the tests: temporary folders, running outside tools and
// capturing their output, and a window that records the messages it gets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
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

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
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
