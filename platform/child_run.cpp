// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

// Passed to posix_spawn below, so the child inherits this process's environment unchanged.
extern char** environ;

namespace tavik {

namespace {

// Takes what the child has written so far; false once the pipe is at its end.
bool Drain(int fd, std::string& out, size_t maxOutput) {
  // Reads until read gives 0 (end of pipe) or an error; the caller's poll has already waited, so
  // this never blocks on the non-blocking descriptor.
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      const size_t room = maxOutput > out.size() ? maxOutput - out.size() : 0;
      // Bytes past maxOutput are still read and dropped, so a chatty child never stalls on a full
      // pipe; only the kept part is limited.
      out.append(buf, std::min(room, static_cast<size_t>(n)));
      continue;
    }
    if (n == 0) return false;
    // EAGAIN means the pipe is empty for now and still open, and EINTR is treated the same way.
    // Any other error counts as the end.
    return errno == EAGAIN || errno == EINTR;
  }
}

}  // namespace

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs,
                     size_t maxOutput) {
  ChildResult r;
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The dup2 actions below put the write end on
  // descriptors 1 and 2, and those copies do not carry the flag. On failure, r comes back with
  // started false.
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Standard output and error share one pipe, so their text interleaves in r.output in the order
  // the child wrote it.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return r;
  }
  r.started = true;
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool open = true;
  int status = 0;
  bool reaped = false;
  // Each pass waits at most 10 ms on the pipe, or sleeps 5 ms once it has closed, then reaps with
  // WNOHANG. Draining and the deadline are therefore both checked every few milliseconds.
  while (!reaped) {
    if (open) {
      pollfd p{fds[0], POLLIN, 0};
      ::poll(&p, 1, 10);
      open = Drain(fds[0], r.output, maxOutput);
    } else {
      ::usleep(5000);
    }
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) {
      reaped = true;
    } else if (w < 0 && errno != EINTR) {
      // A waitpid failure other than EINTR ends the loop with reaped false, and status is then
      // never decoded.
      break;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      // SIGKILL cannot be caught, so the blocking waitpid that follows returns. A timed-out child
      // ends with both timedOut and signal set.
      r.timedOut = true;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      reaped = true;
    }
  }
  // What the child wrote last (a grandchild holding the pipe is not waited for).
  if (open) Drain(fds[0], r.output, maxOutput);
  ::close(fds[0]);
  if (reaped && WIFEXITED(status)) {
    r.exited = true;
    r.exitCode = WEXITSTATUS(status);
  } else if (reaped && WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
  return r;
}

}  // namespace tavik
