#pragma once
// Runs a program of the build to its end and measures it: wall time, its own
// CPU time and its peak resident memory, beside what it wrote and returned.
// Linux only (wait4).
//
//   auto run = measuredRun(PLAYER_TEST_ENDPOINT_BINARY, {"-get", "/"}, {{"PLAYER_TEST_READER_ENDPOINT", endpoint}});
//   EXPECT_LT(run.peakResidentBytes, 32u << 20);
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace player {

struct measuredProcess {
  int exitStatus = -1;  // -1 when it was killed at the time limit
  std::string standardOutput;
  std::string standardError;
  std::chrono::milliseconds wallTime{0};
  std::chrono::milliseconds cpuTime{0};  // user and system
  std::size_t peakResidentBytes = 0;
};

// environment adds to or replaces the test's own; standard input is empty.
measuredProcess measuredRun(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment,
                            std::chrono::milliseconds timeLimit);

}  // namespace player
