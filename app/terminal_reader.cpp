/*
 * Answers every call with a failure, whatever the arguments, and prints nothing itself.
 */
#include "app/terminal_reader.h"

outcome showCLI(std::string_view, bool) { return fail("Der Terminal-Leser ist noch nicht eingebaut."); }
