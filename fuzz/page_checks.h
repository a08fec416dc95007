#pragma once
// Properties that every page shown to the user has, whatever the reader
// sent: the character rule, the size limits and reader paths as link targets.
#include <string_view>
#include <vector>

#include "ground/failure.h"
#include "page/reader_page.h"

namespace player {

outcome checkDisplayText(std::string_view text);
outcome checkLinks(const std::vector<readerLink>& links);
outcome checkPage(const readerPage& page);

}  // namespace player
