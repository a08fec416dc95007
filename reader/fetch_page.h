#pragma once
// One complete reader exchange over SSH for one reader path.
#include <chrono>
#include <string>
#include <string_view>

#include "reader/reader_status.h"

// With the compiled-in endpoint, pinned key and the 30-second deadline.
pageResult fetchPage(std::string_view path);
