#include "tests/support/started_player.h"

#include <chrono>
#include <stdexcept>

#include "tests/support/local_url.h"

namespace player {

namespace {

// The URL line comes once the listener is open, long before this.
constexpr auto urlLineWait = std::chrono::seconds(10);

}  // namespace

startedPlayer::startedPlayer(const std::string& program, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment)
    : process(program, arguments, environment) {
  const auto line = process.readLine(urlLineWait);
  if (!line) throw std::runtime_error("no local URL printed; stderr: " + process.errorOutput());
  url = *line;
  port = portOf(url);
}

}  // namespace player
