#pragma once
// A program of the build running beside the test, the way a user starts it:
// its standard output read line by line while it runs, its exit awaited
// with a time limit. A process still running at the end is killed.
//
//   backgroundProcess player(PLAYER_BINARY, {"-local"});
//   auto url = player.readLine(std::chrono::seconds(5));
//   ...
//   EXPECT_EQ(player.waitForExit(std::chrono::seconds(5)), 0);
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace player {

class backgroundProcess {
 public:
  // environment adds to or replaces the test's own; standard input is empty.
  backgroundProcess(const std::string& program, const std::vector<std::string>& arguments,
                    const std::map<std::string, std::string>& environment = {});
  ~backgroundProcess();
  backgroundProcess(const backgroundProcess&) = delete;
  backgroundProcess& operator=(const backgroundProcess&) = delete;

  // The next line of standard output without its line feed; nothing when
  // the output ended or the time ran out first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Asks the process to end as a service manager would: SIGTERM on POSIX;
  // false where there is no such request (Windows) or it could not be sent.
  bool askToEnd();
  // The exit status once the process has ended within the timeout; nothing
  // while it still runs. On POSIX a signal reads as 128 and its number.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // Standard output not yet taken by readLine, and all of standard error,
  // as far as they have arrived.
  std::string unreadOutput() const { return output_; }
  std::string errorOutput() const { return error_; }

  // The system's process id (on Windows too, though pid_t is the C
  // runtime's type there).
  pid_t pid() const { return pid_; }

  struct running;

 private:
  // Lets the pipes and the exit watch run until the condition holds or the
  // time is up; true when it holds.
  template <class Condition>
  bool runUntil(std::chrono::steady_clock::time_point deadline, Condition done);

  std::unique_ptr<running> running_;
  pid_t pid_ = -1;
  std::string output_;
  std::string error_;
  std::optional<int> exitStatus_;
};

}  // namespace player
