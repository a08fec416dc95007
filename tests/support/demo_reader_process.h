#pragma once
// The demo reader program running beside the test on a port the system
// picks, until the test stops it or the object goes.
//
//   const demoReaderProcess reader;
//   ASSERT_FALSE(reader.endpoint().empty()) << reader.errorOutput();
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/background_process.h"

namespace player {

class demoReaderProcess {
 public:
  // moreArguments follow "-listen 127.0.0.1:0".
  explicit demoReaderProcess(const std::vector<std::string>& moreArguments = {});

  // "127.0.0.1:PORT", as the program printed it; empty if it did not start.
  const std::string& endpoint() const { return endpoint_; }
  std::string errorOutput() const { return process_.errorOutput(); }

  // The exit status after SIGTERM (POSIX only), or -1.
  int terminate();
  // The exit status once the program has ended by itself within the time.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout) { return process_.waitForExit(timeout); }

 private:
  backgroundProcess process_;
  std::string endpoint_;
};

}  // namespace player
