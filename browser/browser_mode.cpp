#include "browser/browser_mode.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "browser/launch.h"
#include "console/console.h"
#include "exchange/fetch_page.h"
#include "handler/fetch_slots.h"

namespace player {

namespace {

using printer = std::function<bool(std::string_view text)>;

constexpr std::string_view fallbackLine = "Öffne die lokale Adresse oben oder starte mit -terminal.\n";

// What the handler's functions share; a fetch still running at the end keeps
// it alive until it ends.
struct sharedState {
  explicit sharedState(wallClock clock) : activity(std::move(clock)) {}
  activityClock activity;
  fetchSlots slots;
};

// The line that tells the user how to go on when the browser does not open:
// written once, when the start fails, or later from the thread that waits
// for the URL opener when that one ends with a failure. The reason stays
// unsaid: the user can open the address by hand. It is a hint beside the
// URL line, which has been written; when it cannot be written, serving goes
// on all the same. Once browser mode ends, no late line is written: the
// destructor waits for one being written and lets none through after it.
class launchFallback {
 public:
  explicit launchFallback(printer print) : state_(std::make_shared<state>(std::move(print))) {}
  ~launchFallback() {
    const std::lock_guard lock(state_->mutex);
    state_->done = true;
  }
  launchFallback(const launchFallback&) = delete;
  launchFallback& operator=(const launchFallback&) = delete;

  void write() const { state_->write(); }
  // For the waiting thread, which may outlive browser mode.
  std::function<void()> lateWrite() const {
    return [shared = state_] { shared->write(); };
  }

 private:
  struct state {
    explicit state(printer output) : print(std::move(output)) {}
    void write() {
      const std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      (void)print(fallbackLine);
    }
    std::mutex mutex;
    bool done = false;
    const printer print;
  };
  std::shared_ptr<state> state_;
};

}  // namespace

outcome browserModeWith(std::string_view path, browserStart start, const browserModeParts& parts) {
  const printer print = parts.print ? parts.print : [](std::string_view text) { return writeConsole(text); };

  auto server = TRY(localServer::open(parts.limits));
  const std::string& localAddress = server.localAddress();

  auto state = std::make_shared<sharedState>(parts.clock);
  const std::function<void()> shutdownServer = server.shutdownFunction();
  server.install(handler(
      localAddress, shutdownServer, state->slots, [state] { state->activity.touchActivity(); },
      parts.fetchPage ? parts.fetchPage
                      : pageFetcher([](std::string_view readerPath) { return fetchPage(readerPath); })));

  const idleWatchdog watchdog(state->activity, shutdownServer, parts.watchdog);

  const std::string url = "http://" + localAddress + std::string(path);
  // Without the URL line nobody learns where the server is.
  if (!print(url + "\n")) return fail(std::string(outputFailed));
  const launchFallback fallback(print);
  if (start == browserStart::launch) {
    const outcome launched = parts.launch ? parts.launch(url, fallback.lateWrite()) : launch(url, fallback.lateWrite());
    if (!launched) fallback.write();
  }
  outcome served = server.serve();
  if (served && parts.endProcessWhileFetching && server.handlersRunning()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return served;
}

outcome browserMode(std::string_view path, browserStart start) {
  browserModeParts parts;
  parts.endProcessWhileFetching = true;
  return browserModeWith(path, start, parts);
}

}  // namespace player
