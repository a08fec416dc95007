#include "app/run.h"

#include <cstdlib>

#include "address/reader_path.h"
#include "browser/browser_mode.h"
#include "console/console.h"
#include "console/terminal_reader.h"
#include "ssh/pinned_key.h"

namespace player {

namespace {

[[noreturn]] void endWithUsage(std::string_view line, std::string_view programName, int status) {
  std::string text;
  if (!line.empty()) text = std::string(line) + "\n";
  text += usageText(programName);
  (void)writeConsole(consoleStream::error, text);
  std::exit(status);
}

}  // namespace

result<runPlan> planRun(const commandLine& options) {
  // Before the address is looked at, in every mode.
  if (fingerprint().empty()) return fail("Die bestätigte Serverkennung fehlt.");

  const bool once = !options.get.empty();
  std::string path = "/";
  const std::string* address = once                         ? &options.get
                               : !options.positional.empty() ? &options.positional.front()
                                                             : nullptr;
  if (address != nullptr) {
    auto checked = target(*address);
    if (!checked) return fail("Diese Adresse gehört nicht zum öffentlichen Leser.");
    path = std::move(*checked);
  }

  const runMode mode = once               ? runMode::singleFetch
                       : options.terminal ? runMode::terminal
                                          : runMode::browser;
  return runPlan{mode, std::move(path), options.local ? browserStart::addressOnly : browserStart::launch};
}

outcome run(std::span<const std::string> arguments, std::string_view programName) {
  const parsedCommandLine parsed = parseCommandLine(arguments);
  if (std::holds_alternative<helpRequested>(parsed)) endWithUsage({}, programName, 0);
  if (const auto* fault = std::get_if<optionFault>(&parsed)) endWithUsage(fault->line, programName, 2);

  const auto plan = TRY(planRun(std::get<commandLine>(parsed)));
  switch (plan.mode) {
    case runMode::singleFetch:
      return showCLI(plan.path, pagesShown::once);
    case runMode::terminal:
      return showCLI(plan.path, pagesShown::untilEnd);
    case runMode::browser:
      break;
  }
  return browserMode(plan.path, plan.browser);
}

}  // namespace player
