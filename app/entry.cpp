#include "app/entry.h"

#include <libssh/libssh.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "app/fatal_log.h"
#include "app/run.h"
#include "reader/reader_path.h"
#include "web/page_template.h"

int playerMain(int argc, char** argv) {
  // The constant parts come first, in every mode, before the command line.
  if (!pathPattern().ok()) {
    writeFatalLogLine(pathPattern().error());
    return 1;
  }
  if (const outcome prepared = preparePageTemplate(); !prepared) {
    writeFatalLogLine(prepared.error().message);
    return 1;
  }
  if (ssh_init() != SSH_OK) {
    writeFatalLogLine("Die sichere Verbindung konnte nicht vorbereitet werden.");
    return 1;
  }

  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string programName = argc > 0 ? argv[0] : "player";
  const outcome ran = run(arguments, programName);
  if (!ran) {
    writeFatalLogLine(ran.error().message);
    return 1;
  }
  return 0;
}
