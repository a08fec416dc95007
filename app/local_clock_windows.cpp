/*
 * Fills a std::tm through localtime_s, which takes the destination first.
 */
#include "app/local_clock.h"

namespace player {

std::tm localTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace player
