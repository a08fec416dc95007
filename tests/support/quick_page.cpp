#include "tests/support/quick_page.h"

pageResult quickPage(std::string_view) { return readerPage{"Seite", "Text", {}}; }
