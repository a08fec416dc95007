// The wide command line: main's arguments would come in the ANSI code page,
// which turns umlauts into other letters and the rest into "?".
#include <string>
#include <vector>

#include "app/entry.h"
#include "console/wide_text.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> commandLine;
  for (int i = 0; i < argc; ++i) commandLine.push_back(player::toUtf8(argv[i]));
  return player::playerMain(commandLine);
}
