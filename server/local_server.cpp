#include "server/local_server.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "server/descriptor_limit.h"
#include "server/server_core.h"

namespace player {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Cores whose handlers were still running when their server went; they end
// with the process. Reachable, so that leak checkers see no loss.
void keepUntilExit(std::shared_ptr<localServer::core> server) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<localServer::core>>;
  const std::lock_guard lock(mutex);
  kept->push_back(std::move(server));
}

}  // namespace

result<localServer> localServer::open(const serverLimits& limits) {
  auto server = std::make_shared<core>(limits);
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  boost::beast::error_code error;
  server->acceptor.open(loopback.protocol(), error);
  if (!error) server->acceptor.bind(loopback, error);
  if (!error) server->acceptor.listen(asio::socket_base::max_listen_connections, error);
  tcp::endpoint bound;
  if (!error) bound = server->acceptor.local_endpoint(error);
  if (error) return fail("Die lokale Adresse konnte nicht geöffnet werden: " + error.message());
  // What a connection cannot have: the listener, the fetches' connections,
  // the standard streams and a browser start.
  constexpr std::size_t otherDescriptors = 64;
  server->connectionCap = limits.maxConnections;
  if (const auto descriptors = raiseDescriptorLimit()) {
    const std::size_t usable = *descriptors > 2 * otherDescriptors ? *descriptors - otherDescriptors : *descriptors / 2;
    server->connectionCap = std::min(server->connectionCap, usable);
  }
  server->port = bound.port();
  server->localAddress = "127.0.0.1:" + std::to_string(server->port);
  return localServer(std::move(server));
}

localServer::~localServer() {
  if (!core_) return;
  {
    const std::lock_guard lock(core_->mutex);
    core_->ownerGone = true;
  }
  core_->changed.notify_all();
  // No stop waits any more, so each has only to return.
  core_->stops->waitForNone();
  if (core_->handlersInFlight > 0) keepUntilExit(std::move(core_));
}

const std::string& localServer::localAddress() const { return core_->localAddress; }

unsigned short localServer::port() const { return core_->port; }

void localServer::install(requestHandler handler) { core_->handler = std::move(handler); }

outcome localServer::serve() {
  core& server = *core_;
  server.startAccepting();
  // A connection whose handler runs on the pool has nothing pending here;
  // serving ends by io.stop alone.
  const auto keepRunning = asio::make_work_guard(server.io);
  try {
    server.io.run();
  } catch (const std::exception& fault) {
    server.fail(std::string("Der lokale Server ist ausgefallen: ") + fault.what());
  }
  std::unique_lock lock(server.mutex);
  server.changed.wait(lock, [&] { return server.firstStopReturned || server.serveFailure.has_value(); });
  if (server.firstStopReturned) return {};
  return std::unexpected(*server.serveFailure);
}

void localServer::shutdown() const { core_->shutdown(); }

bool localServer::handlersRunning() const { return core_->handlersInFlight > 0; }

std::function<void()> localServer::shutdownFunction() const {
  return [weak = std::weak_ptr<core>(core_), stops = core_->stops] {
    stops->enter();
    core::countedShutdown(weak, stops);
  };
}

}  // namespace player
