#pragma once
// The console reader: a page as text, its numbered links, and a prompt.
#include <string_view>

#include "ground/failure.h"

namespace player {

// One page (the single fetch), or page after page until the user ends it.
enum class pagesShown { once, untilEnd };

// Shows the page at path, and with pagesShown::untilEnd the pages the user
// picks after it.
outcome showCLI(std::string_view path, pagesShown pages);

}  // namespace player
