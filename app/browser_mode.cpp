#include "app/browser_mode.h"

outcome browserMode(std::string_view, bool) { return fail("Der Browser-Modus ist noch nicht eingebaut."); }
