/*
 * Runs the start-up checks in a fixed order, then hands the arguments to run. The first failure is
 * logged and returns 1, so run starts only when every check has passed.
 */
#include "app/entry.h"

#include <re2/re2.h>

#include <string>
#include <vector>

#include "address/reader_path.h"
#include "app/fatal_log.h"
#include "app/run.h"
#include "console/console.h"
#include "html/page_template.h"
#include "ssh/ssh_handles.h"

namespace player {

int playerMain(std::span<const std::string> commandLine) {
  endProcessOnInterrupt();
  // The constant parts come first, in every mode, before the command line.
  if (!pathPattern().ok()) {
    writeFatalLogLine(pathPattern().error());
    return 1;
  }
  if (const outcome prepared = preparePageTemplate(); !prepared) {
    writeFatalLogLine(prepared.error().message);
    return 1;
  }
  if (const outcome ready = sshLibraryReady(); !ready) {
    writeFatalLogLine(ready.error().message);
    return 1;
  }

  const std::string programName = commandLine.empty() ? "player" : commandLine.front();
  // subspan(1) on an empty span would be undefined, so an empty command line is passed on as it
  // is.
  const outcome ran = run(commandLine.empty() ? commandLine : commandLine.subspan(1), programName);
  if (!ran) {
    writeFatalLogLine(ran.error().message);
    return 1;
  }
  return 0;
}

int playerMain(int argc, char** argv) {
  // The strings are copied into a vector that outlives the call, since the span only refers to
  // them.
  const std::vector<std::string> commandLine(argv, argv + (argc > 0 ? argc : 0));
  return playerMain(commandLine);
}

}  // namespace player
