#pragma once
// The choice of mode and reader path from the command line, and the hand-over.
#include <span>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "browser/browser_mode.h"
#include "ground/failure.h"

namespace player {

enum class runMode { browser, terminal, singleFetch };

struct runPlan {
  runMode mode;
  std::string path;      // a checked reader path
  browserStart browser;  // browser mode only: -local prints the address alone
};

// The start-up check and the choice of reader path and mode.
result<runPlan> planRun(const commandLine& options);

// Parses the arguments after the program name (a help request or an option
// fault ends the process here, with status 0 or 2), plans and runs the mode.
outcome run(std::span<const std::string> arguments, std::string_view programName);

}  // namespace player
