#pragma once
// The default mode: a local web server on 127.0.0.1 for the user's browser.
#include <string_view>

#include "reader/failure.h"

// Serves until the server is shut down; local set: start no browser.
outcome browserMode(std::string_view path, bool local);
