/*
 * Builds its fixed page anew on each call, with no I/O.
 */
#include "tests/support/quick_page.h"

namespace player {

pageResult quickPage(std::string_view) { return readerPage{"Seite", "Text", {}}; }

}  // namespace player
