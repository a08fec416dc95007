// Output into a pipe whose reader has gone ("player -terminal | head -c 100"
// once head has ended): in every mode the real program ends with the log
// line and status 1, never silently by SIGPIPE.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/reader_servers.h"

using namespace player;

// The C library's own environment array, ended by a null pointer; runIntoClosedPipe copies its
// entries for the child.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using steadyClock = std::chrono::steady_clock;

struct endedProcess {
  int status = -1;  // 128 and the number for a signal; -1 when it had to be killed
  std::string standardError;
};

// Descriptors closed on every way out.
struct ownedPipe {
  // -1 marks an end that is already closed, which closeEnd passes over.
  int ends[2] = {-1, -1};
  ownedPipe() {
    // Close-on-exec keeps these descriptors out of the started program; the copies that dup2 makes
    // as 1 and 2 lose the flag and stay open there.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  }
  ~ownedPipe() {
    closeEnd(0);
    closeEnd(1);
  }
  // May be called twice for the same end: the reset to -1 keeps the destructor from closing a
  // number that has since been given to another descriptor.
  void closeEnd(int which) {
    if (ends[which] >= 0) ::close(ends[which]);
    ends[which] = -1;
  }
};

// Runs the program with its standard output on a pipe whose reading end is
// closed before it starts, no standard input, and SIGPIPE at its default,
// as a shell leaves it; collects standard error.
endedProcess runIntoClosedPipe(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment) {
  ownedPipe output, error;
  // Closed before the start, so the program's first write already finds no reader and the result
  // does not depend on timing.
  output.closeEnd(0);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output.ends[1], 1);
  posix_spawn_file_actions_adddup2(&actions, error.ends[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, pipeSignal;
  sigemptyset(&none);
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // A blocked or ignored signal stays so across exec. Without the empty mask and the default
  // action, a test runner that ignores SIGPIPE would hide the very death this test looks for.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> texts{program};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    // An inherited variable that the caller also sets is left out, so its name does not appear
    // twice with two values.
    if (!environment.contains(text.substr(0, text.find('=')))) environmentTexts.push_back(text);
  }
  for (const auto& [name, value] : environment) environmentTexts.push_back(name + "=" + value);
  // The result points into the strings themselves, so texts and environmentTexts must stay
  // unchanged until posix_spawn has returned.
  const auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };
  auto argv = pointers(texts);
  auto envp = pointers(environmentTexts);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  output.closeEnd(1);
  // While this process held the writing end, read would never report the end of the stream and the
  // loop below would run until its deadline.
  error.closeEnd(1);

  endedProcess ended;
  // One deadline of 20 seconds covers both reading the error stream and waiting for the exit.
  const auto deadline = steadyClock::now() + 20s;
  for (;;) {
    pollfd watched{error.ends[0], POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steadyClock::now());
    if (left <= 0ms || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(error.ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    ended.standardError.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  // The end of the error stream can come before the exit, so the status is polled every 10 ms.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (steadyClock::now() >= deadline) {
      kill(child, SIGKILL);
      // The killed child is still reaped; ended.status stays -1, which no exit status or signal
      // can give.
      waitpid(child, &status, 0);
      return ended;
    }
    std::this_thread::sleep_for(10ms);
  }
  // Death by SIGPIPE, signal 13, gives 128 + 13 = 141 and so cannot pass for the expected 1.
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ended;
}

TEST(ClosedOutput, EveryModeEndsWithTheLogLineAndStatusOne) {
  const auto reader = startDemoReader(pinnedDemoHostKey());
  struct row {
    std::string mode;
    std::vector<std::string> arguments;
  };
  const std::vector<row> rows{
      {"single fetch", {"-get", "/pages"}},
      {"terminal reader", {"-terminal", "/pages"}},
      {"browser mode's URL line", {"-local"}},
  };
  for (const auto& [mode, arguments] : rows) {
    SCOPED_TRACE(mode);
    const auto ended = runIntoClosedPipe(PLAYER_TEST_ENDPOINT_BINARY, arguments,
                                         {{"PLAYER_TEST_READER_ENDPOINT", reader.endpoint()}});
    EXPECT_EQ(ended.status, 1);
    // The expression has to match the whole error stream, so a second line or a missing line feed
    // fails too.
    EXPECT_THAT(ended.standardError,
                ::testing::MatchesRegex("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                                        "Die Ausgabe konnte nicht geschrieben werden\\.\n"));
  }
}

}  // namespace
