/*
 * Checks the command line at two levels. The first test passes arguments through parseCommandLine
 * and planRun in this process and compares the resulting mode, path and browser start. The second
 * starts the built programs and compares exit status and both streams, so it also covers the
 * refusals that the first table leaves out. Both are tables whose failures print the arguments of
 * the row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "tests/support/child_process.h"
#include "tests/support/regex_match.h"

using namespace player;

namespace {


// The program name is part of the text because the usage repeats the path it was started with,
// which differs between the two binaries.
const std::string usageFor(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -get string\n"
         "    \tEine Seite abrufen und beenden\n"
         "  -local\n"
         "    \tNur lokale Adresse ausgeben\n"
         "  -terminal\n"
         "    \tIm Terminal lesen\n";
}

// Flags end at the first argument that is not one: in "Hallo -terminal" the mode stays browser. A
// lone "-" is such an argument, while "--" ends the flags and is dropped. "-get" takes the next
// argument whatever it looks like, so "-get -terminal" searches for "-terminal". When a flag is
// repeated, the last value counts.
TEST(CommandLine, ChoosesModeAndReaderPath) {
  const struct {
    std::vector<std::string> arguments;
    // A non-empty "-get" value selects the single fetch; an empty one counts as not given, so
    // "-get= -terminal" reads in the terminal.
    runMode mode;
    // The value of "-get" goes before a free argument. Text without a leading slash becomes a
    // search, as "Hallo" becomes "/search?q=Hallo", and no argument at all means "/".
    std::string path;
    bool local;
  } cases[] = {
      {{}, runMode::browser, "/", false},
      {{"-get", "/pages"}, runMode::singleFetch, "/pages", false},
      {{"--get=/pages"}, runMode::singleFetch, "/pages", false},
      {{"-terminal", "Hallo"}, runMode::terminal, "/search?q=Hallo", false},
      {{"-get", "/pages", "/guestbook"}, runMode::singleFetch, "/pages", false},
      {{"Hallo", "-terminal"}, runMode::browser, "/search?q=Hallo", false},
      {{"-get=", "-terminal"}, runMode::terminal, "/", false},
      {{"-get", "", "/pages"}, runMode::browser, "/pages", false},
      {{"-local", "-get", "/"}, runMode::singleFetch, "/", true},
      {{"-get", "-terminal"}, runMode::singleFetch, "/search?q=-terminal", false},
      {{"-get", "/", "-terminal"}, runMode::singleFetch, "/", false},
      {{"-get", "/guestbook", "-get", "/pages"}, runMode::singleFetch, "/pages", false},
      {{"-terminal", "-terminal=false", "/pages"}, runMode::browser, "/pages", false},
      {{"-terminal=T", "--local=1"}, runMode::terminal, "/", true},
      {{"--", "-terminal"}, runMode::browser, "/search?q=-terminal", false},
      {{"-", "-terminal"}, runMode::browser, "/search?q=-", false},
      {{"-local"}, runMode::browser, "/", true},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.arguments);
    const parsedCommandLine parsed = parseCommandLine(c.arguments);
    // Has to stop the test here, since std::get on another alternative would throw.
    ASSERT_TRUE(std::holds_alternative<commandLine>(parsed)) << shown;
    const auto plan = planRun(std::get<commandLine>(parsed));
    ASSERT_TRUE(plan) << shown << ": " << plan.error().message;
    EXPECT_EQ(plan->mode, c.mode) << shown;
    EXPECT_EQ(plan->path, c.path) << shown;
    EXPECT_EQ(plan->browser, c.local ? browserStart::addressOnly : browserStart::launch) << shown;
  }
}

// The real program, as a user starts it: arguments in, streams and status out.
TEST(CommandLine, ProgramAnswersWithStreamsAndStatus) {
  const std::string player = PLAYER_BINARY;
  const std::string unpinned = PLAYER_UNPINNED_BINARY;
  // The time differs from run to run, so log lines are compared by expression and usage texts
  // exactly.
  const std::string logLine = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    // 0 for help, 2 for arguments that cannot be parsed, 1 for a run that is refused afterwards.
    // Help ends the parsing at once: "-help=1 -x" gives 0 although "-x" is unknown. The foreign
    // address gives a different message in the unpinned program, so the missing key is reported
    // ahead of the address.
    int status;
    std::string standardError;  // exact text, or a regular expression for log lines
    bool isLogLine;
  } cases[] = {
      {player, {"-h"}, 0, usageFor(player), false},
      {player, {"--help"}, 0, usageFor(player), false},
      {player, {"-help=1", "-x"}, 0, usageFor(player), false},
      {player, {"-x"}, 2, "flag provided but not defined: -x\n" + usageFor(player), false},
      {player, {"-get"}, 2, "flag needs an argument: -get\n" + usageFor(player), false},
      {player, {"-terminal=ja"}, 2, "invalid boolean value \"ja\" for -terminal: parse error\n" + usageFor(player), false},
      {player, {"---x"}, 2, "bad flag syntax: ---x\n" + usageFor(player), false},
      {player, {"-=x"}, 2, "bad flag syntax: -=x\n" + usageFor(player), false},
      {player, {"ssh://andere:22/"}, 1, logLine + "Diese Adresse gehört nicht zum öffentlichen Leser\\.\n", true},
      {player, {"", "-terminal"}, 1, logLine + "Diese Adresse gehört nicht zum öffentlichen Leser\\.\n", true},
      {player, {"-get", std::string(101, 'x')}, 1, logLine + "Diese Adresse gehört nicht zum öffentlichen Leser\\.\n", true},
      {unpinned, {"ssh://andere:22/"}, 1, logLine + "Die bestätigte Serverkennung fehlt\\.\n", true},
      {unpinned, {"-get", "/"}, 1, logLine + "Die bestätigte Serverkennung fehlt\\.\n", true},
      {unpinned, {"-h"}, 0, usageFor(unpinned), false},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.arguments);
    const processResult ran = runProcess(c.program, c.arguments);
    EXPECT_EQ(ran.exitStatus, c.status) << shown;
    // Holds for help as well: the usage text goes to standard error.
    EXPECT_EQ(ran.standardOutput, "") << shown;
    if (c.isLogLine) {
      EXPECT_THAT(ran.standardError, matchesWhole(c.standardError)) << shown;
    } else {
      EXPECT_EQ(ran.standardError, c.standardError) << shown;
    }
  }
}

}  // namespace
