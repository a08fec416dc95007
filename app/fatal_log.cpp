#include "app/fatal_log.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "app/local_clock.h"

void writeFatalLogLine(std::string_view message) {
  const std::tm local = localTimeNow();
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::string line = stamp;
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
