// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

// POSIX environ is passed to posix_spawn, so children inherit this process's environment,
// including the service URLs set before main.
extern char** environ;

namespace tavik::test {

TempDir::TempDir() {
  std::random_device rd;
  // The name joins the pid and a random number. create_directory returns false when the name
  // exists, so up to 100 names are tried before aborting.
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("tavik-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout and stderr both go to the pipe's write end, so their output interleaves in one string.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // stdin comes from /dev/null, so a tool that reads input gets end-of-file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0].
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end before reading; otherwise read would never see end-of-file.
  close(fds[1]);
  // On a spawn failure exitCode stays -1.
  if (rc != 0) {
    close(fds[0]);
    result.out = "cannot start " + argv[0];
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number. For example, signal 9 gives
  // 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TestThread::~TestThread() {
  if (!thread_.joinable()) return;
  // Aborting beats returning: the thread may still use the test's data, and destroying a joinable
  // std::thread terminates anyway.
  if (!JoinWithin(60)) {
    std::fprintf(stderr, "a test thread did not end within 60 s\n");
    std::abort();
  }
}

bool TestThread::JoinWithin(double seconds) {
  if (!thread_.joinable()) return true;
  // std::thread::join has no timeout, so the done_ flag, set after fn returns, is polled first.
  if (!WaitUntil([this] { return done_.load(); }, seconds)) return false;
  thread_.join();
  return true;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  // A CI variable that is set but empty does not count.
  return ci != nullptr && *ci != '\0';
}

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string p = path;
  size_t start = 0;
  // The `<=` lets the entry after the last ':' be checked. Empty entries are skipped, not read as
  // the current folder.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string dir = p.substr(start, end - start);
    // X_OK asks whether this process may execute the file.
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool ZeroOggSerials(std::vector<uint8_t>& bytes) {
  size_t at = 0;
  // Each page header is 27 bytes starting with "OggS". Byte 26 is the segment count, followed by
  // that many lacing bytes whose sum is the body length.
  while (at + 27 <= bytes.size() && std::equal(bytes.begin() + at, bytes.begin() + at + 4, "OggS")) {
    const size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    // Bytes 14..17 hold the serial number and bytes 22..25 the checksum; both are zeroed.
    std::fill(bytes.begin() + at + 14, bytes.begin() + at + 18, 0);
    std::fill(bytes.begin() + at + 22, bytes.begin() + at + 26, 0);
    // For example, 2 segments with lacing 255 and 10 make a page of 27+2+265 = 294 bytes.
    at += 27 + segments + body;
  }
  // The result is true only when the pages end exactly at the end of the buffer, and true for
  // empty input. A partial or non-Ogg tail stops the walk short.
  return at == bytes.size();
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives an empty vector, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

MsgResult RecordingWindow::HandleMessage(uint32_t msg, WParam wParam, LParam lParam) {
  Message m{msg, wParam, lParam, {}};
  // lParam is read as a C string only with captureText, a nonzero lParam and wParam >= 999. The
  // text is copied before the handler returns.
  if (captureText && lParam != 0 && wParam >= 999) m.text = reinterpret_cast<const char*>(lParam);
  // messages_ is guarded by mutex_, shared with Messages, which returns a copy so callers read it
  // without the lock.
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(m));
  return reply;
}

std::vector<RecordingWindow::Message> RecordingWindow::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool WaitForItemBytes(const std::filesystem::path& folder, const std::string& itemName, uint64_t bytes,
                      double seconds) {
  return WaitUntil(
      [&] {
        std::error_code ec;
        // With the error_code overload, a missing folder yields no entries and the wait simply
        // retries until the timeout.
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
          std::error_code sizeError;
          // rfind(itemName, 0) == 0 is a prefix test. The size must be strictly above `bytes`, and
          // entries whose size cannot be read are skipped.
          if (e.path().filename().string().rfind(itemName, 0) == 0 && e.file_size(sizeError) > bytes && !sizeError)
            return true;
        }
        return false;
      },
      seconds);
}

SpawnedProcess SpawnWithPipe(const std::vector<std::string>& args) {
  SpawnedProcess result;
  int fds[2];
  if (::pipe(fds) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // posix_spawn takes non-const char*, so the copy gives writable strings that live until the
  // spawn returns. Unlike RunCommand there is no PATH search, so args[0] must be a path.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    // On failure pid stays 0 and out stays -1.
    return result;
  }
  result.pid = pid;
  result.out = fds[0];
  return result;
}

}  // namespace tavik::test
