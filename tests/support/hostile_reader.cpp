/*
 * Starts the Python server as a background process and takes its first output line as the
 * endpoint, so a constructed object has a server that has reported its address.
 */
#include "tests/support/hostile_reader.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/background_process.h"

namespace player {

namespace {

// Debian's own Python, which has python3-paramiko; a python3 earlier on the
// PATH may not.
constexpr auto python = "/usr/bin/python3";
constexpr auto startLimit = std::chrono::seconds(20);

}  // namespace

hostileReader::hostileReader(const std::string& behaviour)
    : process_(std::make_unique<backgroundProcess>(
          python, std::vector<std::string>{PLAYER_SOURCE_DIR "/tests/support/hostile_reader.py",
                                           DEMO_READER_HOST_KEY_FILE, behaviour})) {
  const auto line = process_->readLine(startLimit);
  if (!line) throw std::runtime_error("the hostile reader did not start: " + process_->errorOutput());
  // The port is known only from this line, because the server picks it.
  endpoint_ = *line;
}

// Defined here because the header only declares backgroundProcess, and unique_ptr needs the
// complete type to delete it.
hostileReader::~hostileReader() = default;

std::string hostileReader::errorOutput() const { return process_->errorOutput(); }

}  // namespace player
