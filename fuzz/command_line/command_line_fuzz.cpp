// The command line is whatever a shortcut, a script or a user passes. The
// parser must stop at the first positional argument, and a plan must always
// name a reader path and the mode its options ask for. The input's NUL bytes
// separate the arguments after the program name.
#include <algorithm>
#include <string>
#include <vector>

#include "address/reader_path.h"
#include "app/command_line.h"
#include "app/run.h"
#include "fuzz/fuzz_targets.h"

namespace player {

namespace {

// planRun's message is compared with these two texts byte for byte, so rewording a message there
// means changing it here too.
constexpr std::string_view keyMissing = "Die bestätigte Serverkennung fehlt.";
constexpr std::string_view foreignAddress = "Diese Adresse gehört nicht zum öffentlichen Leser.";

// An empty input means no arguments at all, while one NUL byte alone means two empty ones. "a",
// NUL, NUL, "b" gives "a", "" and "b".
std::vector<std::string> splitArguments(std::string_view input) {
  std::vector<std::string> arguments;
  if (input.empty()) return arguments;
  std::size_t start = 0;
  while (true) {
    const auto end = input.find('\0', start);
    // At the last argument end is npos; end - start is then still larger than what is left, and
    // substr cuts it to the rest.
    arguments.emplace_back(input.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return arguments;
}

bool looksLikeOption(std::string_view argument) { return argument.size() >= 2 && argument[0] == '-'; }

outcome checkParsed(const std::vector<std::string>& arguments, const commandLine& options) {
  const auto& positional = options.positional;
  // The size is compared first, because with more positionals than arguments the iterator in the
  // next condition would lie before begin().
  if (positional.size() > arguments.size() ||
      !std::equal(positional.begin(), positional.end(), arguments.end() - static_cast<std::ptrdiff_t>(positional.size()))) {
    return fail("positional arguments are no tail of the command line");
  }
  const std::size_t first = arguments.size() - positional.size();
  // With {"-x"} first is 0 and the option must not be positional; with {"--", "-x"} first is 1 and
  // the "--" before it permits that. A lone "-" counts as an address, as looksLikeOption wants two
  // characters.
  if (!positional.empty() && looksLikeOption(positional.front()) && (first == 0 || arguments[first - 1] != "--")) {
    return fail("an option was taken as the address: " + positional.front());
  }

  const auto plan = planRun(options);
  if (!plan) {
    const std::string& message = plan.error().message;
    if (message != keyMissing && message != foreignAddress) return fail("plan failed with another message");
    // With neither a get option nor an address there is nothing to refuse, so here even the two
    // accepted messages are a failure.
    if (options.get.empty() && positional.empty()) return fail("the overview was refused");
    return {};
  }
  if (!validPath(plan->path)) return fail("plan names no reader path: " + plan->path);
  // A get option wins over terminal, and browser is what remains when neither is set.
  const runMode expected = !options.get.empty() ? runMode::singleFetch
                           : options.terminal   ? runMode::terminal
                                                : runMode::browser;
  if (plan->mode != expected) return fail("plan chose another mode than the options ask for");
  // Checked in both directions and in every mode: addressOnly without the local option fails just
  // as the option without addressOnly does.
  if ((plan->browser == browserStart::addressOnly) != options.local) return fail("plan lost -local");
  if (options.get.empty() && positional.empty() && plan->path != "/") return fail("no address, yet not the overview");
  return {};
}

}  // namespace

outcome fuzzCommandLine(std::string_view input) {
  const std::vector<std::string> arguments = splitArguments(input);
  const parsedCommandLine parsed = parseCommandLine(arguments);
  if (const auto* options = std::get_if<commandLine>(&parsed)) return checkParsed(arguments, *options);
  // A fault that has a line passes, and so does any other kind of parse result.
  if (const auto* fault = std::get_if<optionFault>(&parsed); fault != nullptr && fault->line.empty()) {
    return fail("option fault without a line");
  }
  return {};
}

}  // namespace player
