#include "app/console.h"

#include <unistd.h>

#include <cerrno>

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
