#include "app/browser_mode.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/console.h"
#include "app/launch.h"
#include "reader/fetch_page.h"
#include "web/fetch_slots.h"

namespace {

constexpr std::string_view launchFallback = "Öffne die lokale Adresse oben oder starte mit -terminal.\n";

// What the handler's functions share; a fetch still running at the end keeps
// it alive until it ends.
struct sharedState {
  explicit sharedState(wallClock clock) : activity(std::move(clock)) {}
  activityClock activity;
  fetchSlots slots;
};

}  // namespace

outcome browserModeWith(std::string_view path, bool local, const browserModeParts& parts) {
  const auto print = parts.print ? parts.print : [](std::string_view text) { return writeConsole(text); };

  auto server = localServer::open(parts.limits);
  if (!server) return std::unexpected(server.error());
  const std::string& localAddress = server->localAddress();

  auto state = std::make_shared<sharedState>(parts.clock);
  const std::function<void()> shutdownServer = server->shutdownFunction();
  server->install(handler(
      localAddress, shutdownServer, state->slots, [state] { state->activity.touchActivity(); },
      parts.fetchPage ? parts.fetchPage
                      : pageFetcher([](std::string_view readerPath) { return fetchPage(readerPath); })));

  const idleWatchdog watchdog(state->activity, shutdownServer, parts.watchdog);

  const std::string url = "http://" + localAddress + std::string(path);
  // Without the URL line nobody learns where the server is.
  if (!print(url + "\n")) return fail(std::string(outputFailed));
  if (!local) {
    const outcome launched = parts.launch ? parts.launch(url) : launch(url);
    // The reason stays unsaid: the user can open the address by hand. The
    // line is a hint beside the URL line, which has been written; when it
    // cannot be written, serving goes on all the same.
    if (!launched) (void)print(launchFallback);
  }
  outcome served = server->serve();
  if (served && parts.endProcessWhileFetching && server->handlersRunning()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return served;
}

outcome browserMode(std::string_view path, bool local) {
  browserModeParts parts;
  parts.endProcessWhileFetching = true;
  return browserModeWith(path, local, parts);
}
