#include "app/console.h"

#include <unistd.h>

#include <cerrno>

bool writeConsole(std::string_view utf8) {
  while (!utf8.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, utf8.data(), utf8.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    utf8.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::ptrdiff_t readConsole(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? -1 : got;
  }
}
