#pragma once
#include <ctime>

// The current wall-clock time broken down in the local time zone.
std::tm localTimeNow();
