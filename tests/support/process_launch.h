#pragma once
// What the two process runners (child_process.h, background_process.h)
// share: a program started on Boost.Process with its standard streams on
// pipes or the null device, the test's own environment changed as asked, and
// its exit status read the way a shell shows it. The platform files hold
// what differs: the command line, the environment block, the status word.
#include <boost/asio/io_context.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/writable_pipe.hpp>
// Boost.Process 1.81 with std::filesystem relies on names that these bring.
#include <boost/optional.hpp>
#include <boost/type_traits.hpp>
// After them.
#include <boost/process/v2/process.hpp>
#include <boost/process/v2/stdio.hpp>

#include <map>
#include <string>
#include <vector>

namespace player {

namespace processLaunch {

namespace process = boost::process::v2;

struct request {
  std::string program;
  std::vector<std::string> arguments;          // UTF-8, without the program
  std::map<std::string, std::string> setting;  // added to or replacing the test's own
  std::vector<std::string> unsetting;
};

// Starts the program; throws std::runtime_error naming it when that fails.
process::process start(boost::asio::io_context& io, const request& asked, process::process_stdio& streams);

// The status as a shell shows it: the exit code, or 128 and the number of
// the signal that ended it (POSIX only; Windows has no signals, and a
// terminated process ends with the code it was given).
int shellStatus(const process::process& ended);
// False when a signal ended it.
bool exitedByItself(const process::process& ended);
// Asks it to end, as a service manager would: SIGTERM on POSIX. Windows has
// no such request for a console program started apart; false there.
bool askToEnd(process::process& running);

}  // namespace processLaunch

}  // namespace player
