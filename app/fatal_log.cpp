/*
 * Builds the whole line first, so stamp and message go to standard error in one writeConsole call.
 */
#include "app/fatal_log.h"

#include <ctime>
#include <string>

#include "app/local_clock.h"
#include "console/console.h"

namespace player {

void writeFatalLogLine(std::string_view message) {
  const std::tm local = localTimeNow();
  // The stamp takes 20 characters plus the terminator.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  line += '\n';
  (void)writeConsole(consoleStream::error, line);
}

}  // namespace player
