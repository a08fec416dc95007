/*
 * Starts the demo reader on port 0 of the loopback address and takes the endpoint from the first
 * line it prints.
 */
#include "tests/support/demo_reader_process.h"

#include <chrono>

namespace player {

namespace {

using namespace std::chrono_literals;

std::vector<std::string> listenArguments(const std::vector<std::string>& moreArguments) {
  std::vector<std::string> arguments{"-listen", "127.0.0.1:0"};
  arguments.insert(arguments.end(), moreArguments.begin(), moreArguments.end());
  return arguments;
}

}  // namespace

demoReaderProcess::demoReaderProcess(const std::vector<std::string>& moreArguments)
    : process_(DEMO_READER_BINARY, listenArguments(moreArguments)) {
  // No line within ten seconds, or output that ends first, leaves endpoint_ empty.
  auto line = process_.readLine(10s);
  if (!line) return;
  // On Windows the C runtime ends the line with CR LF.
  if (line->ends_with('\r')) line->pop_back();
  endpoint_ = *line;
}

int demoReaderProcess::terminate() {
  if (!process_.askToEnd()) return -1;
  // A process still running after ten seconds also reads as -1.
  return process_.waitForExit(10s).value_or(-1);
}

}  // namespace player
