#pragma once
// The one HTML page of the browser mode: the template html/page.html, named
// "player", with the compiled-in style sheet and logo.
#include <cstddef>

#include "ground/failure.h"
#include "html/html_template.h"

namespace player {

// The most a page for one reader page takes: the main text with its labels
// and paths (at most 512 KiB) and the title, each byte at most five once
// escaped ("&amp;"), their break opportunities, the address and the search
// box from a request target of at most 2048 bytes, and the template's own
// text, with room to spare.
inline constexpr std::size_t largestPageAnswer = 3 * 1024 * 1024;

// Parses html/page.html into the template "player". The entry calls it at
// start, before the command line is read; later calls give the same outcome.
outcome preparePageTemplate();

// The prepared template; only after preparePageTemplate succeeded.
const htmlTemplate& pageTemplate();

}  // namespace player
