#pragma once
// Runs a program of the build as a child process, the way a user would:
// arguments, standard input, and what it writes and returns.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace player {

struct processResult {
  int exitStatus = -1;  // -1 when it did not end by itself in time (it is killed)
  std::string standardOutput;
  std::string standardError;
};

struct processOptions {
  std::string standardInput;
  std::chrono::milliseconds timeout{20000};
  std::map<std::string, std::string> environment;  // added to or replacing the parent's
  std::vector<std::string> unsetEnvironment;
};

processResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const processOptions& options = {});

}  // namespace player
