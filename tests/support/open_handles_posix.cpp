/*
 * Counts descriptors through /proc and raises the soft limit on them, at most up to the hard
 * limit.
 */
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "tests/support/open_handles.h"

namespace player {

std::size_t openHandleCount() {
  // Includes the descriptor that the iteration itself holds on the directory.
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

bool raiseOpenFileLimit(std::size_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

}  // namespace player
