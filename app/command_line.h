#pragma once
// The player's own option parser: single-dash options, as the usage text
// shows them.
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace player {

struct commandLine {
  bool terminal = false;
  std::string get;
  bool local = false;
  std::vector<std::string> positional;
};

struct helpRequested {};

// An option fault: the line to show above the usage text.
struct optionFault {
  std::string line;
};

using parsedCommandLine = std::variant<commandLine, helpRequested, optionFault>;

// The arguments after the program name.
parsedCommandLine parseCommandLine(std::span<const std::string> arguments);

std::string usageText(std::string_view programName);

}  // namespace player
