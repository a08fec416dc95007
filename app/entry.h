#pragma once
// The program's entry: prepares the constant parts, calls run and turns its
// failure into the fatal log line and exit status 1.
#include <span>
#include <string>

namespace player {

// The command line as UTF-8, the program's first word included.
int playerMain(std::span<const std::string> commandLine);
int playerMain(int argc, char** argv);

}  // namespace player
