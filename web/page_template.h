#pragma once
// The one HTML page of the browser mode: the template web/page.html, named
// "player", with the compiled-in style sheet and logo.
#include "reader/failure.h"
#include "web/html_template.h"

namespace player {

// Parses web/page.html into the template "player". The entry calls it at
// start, before the command line is read; later calls give the same outcome.
outcome preparePageTemplate();

// The prepared template; only after preparePageTemplate succeeded.
const htmlTemplate& pageTemplate();

}  // namespace player
