/*
 * Starts a program with posix_spawn, gathers its two output streams through pipes until both end
 * or the time limit passes, then reaps it with wait4, whose rusage gives the CPU time and peak
 * memory. Both pipes are read side by side and before the wait, because a child that fills a pipe
 * nobody empties would block and never exit.
 */
#include "tests/support/measured_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace player {

namespace {

using steadyClock = std::chrono::steady_clock;

// Inherited entries whose name is in changes are left out first, so a changed name appears once:
// with A=1 inherited and {A: 2} asked for, only A=2 remains.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers lead into texts, which must outlive them unchanged; the closing nullptr marks the
// end of the list for posix_spawn.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

std::chrono::milliseconds millisecondsOf(const timeval& time) {
  return std::chrono::milliseconds(time.tv_sec * 1000 + time.tv_usec / 1000);
}

}  // namespace

measuredProcess measuredRun(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            std::chrono::milliseconds timeLimit) {
  int output[2], error[2];
  // Close-on-exec keeps these descriptors out of the child; the copies that dup2 makes on 1 and 2
  // do not inherit the flag and stay open there.
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, error[1], 2);
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  auto argv = pointersTo(argumentTexts);
  auto environmentTexts = environmentWith(environment);
  auto envp = pointersTo(environmentTexts);
  const auto started = steadyClock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent still held a write end, read would never report the end of the stream.
  close(output[1]);
  close(error[1]);
  if (spawned != 0) {
    close(output[0]);
    close(error[0]);
    throw std::runtime_error("cannot start " + program);
  }

  measuredProcess result;
  const auto limit = started + timeLimit;
  pollfd pipes[2] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}};
  bool killed = false;
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    // Rounded up, so that a rest of 0.4 ms still polls for 1 ms instead of counting as time run
    // out.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - steadyClock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    // A timeout or an interrupted poll goes back to the top, where the limit is checked again.
    if (poll(pipes, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t got = read(pipes[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        (i == 0 ? result.standardOutput : result.standardError).append(chunk, static_cast<std::size_t>(got));
      } else {
        close(pipes[i].fd);
        // poll ignores negative descriptors, and the loop ends once both are -1.
        pipes[i].fd = -1;
      }
    }
  }
  for (const auto& pipe : pipes) {
    if (pipe.fd >= 0) close(pipe.fd);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.wallTime = std::chrono::duration_cast<std::chrono::milliseconds>(steadyClock::now() - started);
  result.cpuTime = millisecondsOf(usage.ru_utime) + millisecondsOf(usage.ru_stime);
  result.peakResidentBytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
  // A child that a signal ended before the limit, as in a crash, gives -1 too.
  result.exitStatus = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace player
