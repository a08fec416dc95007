#pragma once
// The console reader: a page as text, its numbered links, and a prompt.
#include <string_view>

#include "reader/failure.h"

// Shows the page at path; with once set it returns after that page.
outcome showCLI(std::string_view path, bool once);
