#pragma once
// The default mode: a local web server on 127.0.0.1 for the user's browser.
#include <functional>
#include <string_view>

#include "browser/activity_clock.h"
#include "browser/idle_watchdog.h"
#include "ground/failure.h"
#include "handler/request_handler.h"
#include "server/local_server.h"

namespace player {

// Whether the browser is started on the local URL; with -local the URL line
// is all the user gets.
enum class browserStart { launch, addressOnly };

// Serves until the server is shut down.
outcome browserMode(std::string_view path, browserStart start);

// What the browser mode is made of. The player uses the defaults; tests
// replace the times, the clock, the browser start, the output or the fetch.
struct browserModeParts {
  serverLimits limits;
  watchdogTimes watchdog;
  wallClock clock = wallClockSeconds;
  // Empty: the platform's launch. Its second argument is for a browser start
  // that fails after it has begun (see launch.h).
  std::function<outcome(std::string_view url, std::function<void()> whenItFails)> launch;
  std::function<bool(std::string_view text)> print;  // false: not written; empty: standard output
  pageFetcher fetchPage;                             // empty: the reader exchange
  // A fetch still running when serving has ended goes on inside the
  // process; ending the process normally would run the exit handlers (the
  // crypto library's cleanup, static destructors) under it. The program
  // therefore ends at once then, with status 0; tests keep their process.
  bool endProcessWhileFetching = false;
};

outcome browserModeWith(std::string_view path, browserStart start, const browserModeParts& parts);

}  // namespace player
