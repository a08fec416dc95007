#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace {

std::vector<std::string> childEnvironment(const processOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (options.environment.contains(name)) continue;
    if (std::find(options.unsetEnvironment.begin(), options.unsetEnvironment.end(), name) !=
        options.unsetEnvironment.end()) {
      continue;
    }
    entries.push_back(text);
  }
  for (const auto& [name, value] : options.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

processResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const processOptions& options) {
  int input[2], output[2], error[2];
  if (pipe(input) != 0 || pipe(output) != 0 || pipe(error) != 0) throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, error[1], 2);
  for (int fd : {input[0], input[1], output[0], output[1], error[0], error[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
  auto argv = pointers(argumentTexts);
  auto environmentTexts = childEnvironment(options);
  auto envp = pointers(environmentTexts);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  close(error[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);

  signal(SIGPIPE, SIG_IGN);
  fcntl(input[1], F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  if (options.standardInput.empty()) {
    close(input[1]);
    input[1] = -1;
  }

  processResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  bool outputOpen = true, errorOpen = true;
  while (outputOpen || errorOpen) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{output[0], POLLIN, 0}, {error[0], POLLIN, 0}, {input[1], POLLOUT, 0}};
    if (!outputOpen) fds[0].fd = -1;
    if (!errorOpen) fds[1].fd = -1;
    poll(fds, 3, static_cast<int>(left.count()));
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? outputOpen : errorOpen) = false;
      } else {
        (i == 0 ? result.standardOutput : result.standardError).append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (input[1] >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(input[1], options.standardInput.data() + written,
                              options.standardInput.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == options.standardInput.size()) {
        close(input[1]);
        input[1] = -1;
      }
    }
  }
  if (input[1] >= 0) close(input[1]);
  close(output[0]);
  close(error[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  const bool endedInTime = std::chrono::steady_clock::now() < deadline;
  result.exitStatus = WIFEXITED(status) && endedInTime ? WEXITSTATUS(status) : -1;
  return result;
}
