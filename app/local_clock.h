#pragma once
#include <ctime>

namespace player {

// The current wall-clock time broken down in the local time zone.
std::tm localTimeNow();

}  // namespace player
