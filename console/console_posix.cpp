#include "console/console.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace player {

namespace {

// A write to a closed pipe ("player -terminal | head") must fail with EPIPE,
// so that the program ends with its log line and status 1, not silently by
// the signal. Set before main, in every program that writes through here;
// a started browser gets the default back (launch_posix.cpp).
[[maybe_unused]] const bool brokenPipeIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

}  // namespace

bool writeConsole(consoleStream stream, std::string_view utf8) {
  const int descriptor = stream == consoleStream::error ? STDERR_FILENO : STDOUT_FILENO;
  while (!utf8.empty()) {
    const ssize_t written = ::write(descriptor, utf8.data(), utf8.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    utf8.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool writeConsole(std::string_view utf8) { return writeConsole(consoleStream::output, utf8); }

std::ptrdiff_t readConsole(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : got;
  }
}

// SIGINT's default action is that outcome already. A SIGINT that the parent
// set to be ignored (a background job) stays ignored, as the convention is.
void endProcessOnInterrupt() {}

}  // namespace player
