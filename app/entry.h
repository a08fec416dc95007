#pragma once
// The program's entry: prepares the constant parts, calls run and turns its
// failure into the fatal log line and exit status 1.
int playerMain(int argc, char** argv);
