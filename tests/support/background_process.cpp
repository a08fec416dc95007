#include "tests/support/background_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using steadyClock = std::chrono::steady_clock;

std::vector<std::string> environmentFor(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int statusOf(int waited) {
  if (WIFEXITED(waited)) return WEXITSTATUS(waited);
  if (WIFSIGNALED(waited)) return 128 + WTERMSIG(waited);
  return -1;
}

}  // namespace

backgroundProcess::backgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment) {
  int output[2], error[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(error, O_CLOEXEC) != 0) {
    close(output[0]);
    close(output[1]);
    throw std::runtime_error("pipe");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, error[1], 2);

  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  auto argv = pointersTo(argumentTexts);
  auto environmentTexts = environmentFor(environment);
  auto envp = pointersTo(environmentTexts);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  close(error[1]);
  outputPipe_ = output[0];
  errorPipe_ = error[0];
  if (spawned != 0) {
    close(outputPipe_);
    close(errorPipe_);
    throw std::runtime_error("cannot start " + program);
  }
}

backgroundProcess::~backgroundProcess() {
  if (!exitStatus_) {
    kill(pid_, SIGKILL);
    int waited = 0;
    waitpid(pid_, &waited, 0);
  }
  if (outputPipe_ >= 0) close(outputPipe_);
  if (errorPipe_ >= 0) close(errorPipe_);
}

void backgroundProcess::drain(std::chrono::milliseconds timeout) {
  pollfd watched[2];
  nfds_t count = 0;
  if (outputPipe_ >= 0) watched[count++] = {outputPipe_, POLLIN, 0};
  if (errorPipe_ >= 0) watched[count++] = {errorPipe_, POLLIN, 0};
  if (count == 0) {
    std::this_thread::sleep_for(std::min(timeout, std::chrono::milliseconds(10)));
    return;
  }
  if (poll(watched, count, static_cast<int>(timeout.count())) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (watched[i].revents == 0) continue;
    char chunk[4096];
    const ssize_t got = read(watched[i].fd, chunk, sizeof chunk);
    int& pipe = watched[i].fd == outputPipe_ ? outputPipe_ : errorPipe_;
    std::string& into = watched[i].fd == outputPipe_ ? output_ : error_;
    if (got > 0) {
      into.append(chunk, static_cast<std::size_t>(got));
    } else {
      close(pipe);
      pipe = -1;
    }
  }
}

std::optional<std::string> backgroundProcess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = steadyClock::now() + timeout;
  for (;;) {
    if (const auto end = output_.find('\n'); end != std::string::npos) {
      std::string line = output_.substr(0, end);
      output_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steadyClock::now());
    if (left.count() <= 0 || outputPipe_ < 0) return std::nullopt;
    drain(left);
  }
}

std::optional<int> backgroundProcess::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = steadyClock::now() + timeout;
  while (!exitStatus_) {
    int waited = 0;
    if (waitpid(pid_, &waited, WNOHANG) == pid_) {
      exitStatus_ = statusOf(waited);
      break;
    }
    if (steadyClock::now() >= deadline) return std::nullopt;
    drain(std::chrono::milliseconds(10));
  }
  // What it wrote before it ended is still in the pipes; a child of its own
  // that holds them open must not keep the test waiting.
  const auto drained = steadyClock::now() + std::chrono::seconds(2);
  while ((outputPipe_ >= 0 || errorPipe_ >= 0) && steadyClock::now() < drained) drain(std::chrono::milliseconds(100));
  return exitStatus_;
}
