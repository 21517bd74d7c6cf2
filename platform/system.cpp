// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/log.h"

extern char** environ;

namespace tavik {

bool StartDetached(const std::string& program, const std::vector<std::string>& args) {
  // No shell: the arguments reach the program as they are. A detached
  // thread reaps the child so it leaves no zombie behind.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

namespace {
std::atomic<bool> g_openFolderEnabled{true};
}  // namespace

void SetOpenFolderEnabled(bool enabled) { g_openFolderEnabled = enabled; }

void OpenFolderInFileManager(const std::string& folder) {
  if (!g_openFolderEnabled) return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return;
  if (!StartDetached("xdg-open", {folder})) LogLine("cannot open the folder %s", folder.c_str());
}

std::string FindCompanionProgram(const std::string& name) {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  for (const auto& candidate : {self.parent_path() / name, self.parent_path() / ".." / "lib" / "tavik" / name}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
  }
  return {};
}

bool CreateFolderWithParents(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec);
}

void SetCurrentThreadIdlePriority() {
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

namespace {
std::atomic<int> g_jobThreadNice{0};
std::atomic<int> g_processNice{0};

pid_t CurrentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }
}  // namespace

void SetJobThreadNice(int steps) {
  if (steps < 0) steps = 0;
  if (steps > 19) steps = 19;
  errno = 0;
  const int level = ::getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
  g_processNice = errno == 0 ? level : 0;
  g_jobThreadNice = steps;
}

void ApplyJobThreadPriority() {
  // A thread inherits its creator's class: leave the idle or batch class a
  // caller may have put us in, then set the nice level as an absolute value.
  sched_param param{};
  param.sched_priority = 0;
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  int level = g_processNice.load() + g_jobThreadNice.load();
  if (level > 19) level = 19;
  // Raising a thread above the level it has needs a privilege a user does
  // not have; then the thread simply keeps the level it inherited.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), level);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace tavik
