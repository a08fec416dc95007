#pragma once
// A page fetch that answers at once with a small page, for tests of what
// lies around the fetch (the server, the handler, the browser mode).
//
//   parts.fetchPage = quickPage;
#include <string_view>

#include "answer/reader_status.h"

namespace player {

// The page "Seite" with the text "Text" and no links, whatever the path.
pageResult quickPage(std::string_view path);

}  // namespace player
