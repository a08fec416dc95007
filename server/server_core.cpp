#include "server/server_core.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "server/server_connection.h"

namespace player {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

bool temporaryAcceptError(const boost::beast::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error == asio::error::connection_aborted ||
         error == std::errc::too_many_files_open_in_system;
}

}  // namespace

void localServer::core::startAccepting() {
  acceptor.async_accept(
      [this](const boost::beast::error_code& error, tcp::socket socket) { accepted(error, std::move(socket)); });
}

void localServer::core::accepted(const boost::beast::error_code& error, tcp::socket socket) {
  if (!acceptor.is_open() || stopping) return;  // the stop closed the listener; socket closes with itself
  if (error) {
    if (!temporaryAcceptError(error)) {
      return fail("Der lokale Server nimmt keine Verbindungen mehr an: " + error.message());
    }
    acceptPause = std::clamp(acceptPause * 2, limits.acceptPauseFirst, limits.acceptPauseLast);
    acceptRetry.expires_after(acceptPause);
    acceptRetry.async_wait([this](const boost::beast::error_code& cancelled) {
      if (!cancelled) startAccepting();
    });
    return;
  }
  acceptPause = std::chrono::milliseconds(0);
  boost::beast::error_code ignored;
  if (!roomForAnother()) {
    socket.close(ignored);
    return startAccepting();
  }
  socket.set_option(tcp::no_delay(true), ignored);  // answers go out at once, not after a delayed ack
  auto client = std::make_shared<serverConnection>(*this, std::move(socket));
  connections.emplace(client.get(), client);
  {
    const std::lock_guard lock(mutex);
    ++openConnections;
  }
  client->start();
  startAccepting();
}

// One program that holds every connection it can must not lock out the
// user's browser: the connection that has waited longest for its client
// makes room, and a browser's request, sent as soon as it has connected, is
// handled long before its connection could be the oldest.
bool localServer::core::roomForAnother() {
  if (connections.size() < connectionCap) return true;
  if (waiting.empty()) return false;
  const auto oldest = connections.find(waiting.front());
  if (oldest == connections.end()) return false;
  if (const auto connection = oldest->second.lock()) connection->close();
  return connections.size() < connectionCap;
}

void localServer::core::nowWaiting(serverConnection* connection, std::optional<waitingList::iterator>& place) {
  if (place) {
    waiting.splice(waiting.end(), waiting, *place);
  } else {
    place = waiting.insert(waiting.end(), connection);
  }
}

void localServer::core::noLongerWaiting(std::optional<waitingList::iterator>& place) {
  if (!place) return;
  waiting.erase(*place);
  place.reset();
}

void localServer::core::forget(serverConnection* closed) {
  connections.erase(closed);
  {
    const std::lock_guard lock(mutex);
    --openConnections;
  }
  changed.notify_all();
}

void localServer::core::closeListenerAndIdleConnections() {
  boost::beast::error_code ignored;
  acceptor.close(ignored);
  acceptRetry.cancel();
  {
    const std::lock_guard lock(mutex);
    listenerClosed = true;
  }
  changed.notify_all();
  std::vector<std::shared_ptr<serverConnection>> idle;
  for (const auto& [address, client] : connections) {
    if (auto alive = client.lock()) idle.push_back(std::move(alive));
  }
  for (const auto& client : idle) client->closeIfIdle();
}

void localServer::core::countedShutdown(const std::weak_ptr<core>& server, const std::shared_ptr<stopCalls>& stops) {
  if (const auto alive = server.lock()) alive->shutdown();
  stops->leave();
}

void localServer::core::shutdown() {
  const auto deadline = std::chrono::steady_clock::now() + limits.shutdownGrace;
  stopping = true;
  // Busy connections close themselves when their answer is out.
  asio::post(io, [this] { closeListenerAndIdleConnections(); });
  if (io.get_executor().running_in_this_thread()) {
    // Waiting here would hold up the very connections waited for.
    stops->enter();
    try {
      std::thread([self = weak_from_this(), stops = stops] { countedShutdown(self, stops); }).detach();
      return;
    } catch (const std::system_error&) {
      stops->leave();  // no thread to wait on: the stop then ends serving without grace
    }
  } else {
    std::unique_lock lock(mutex);
    changed.wait_until(lock, deadline, [this] {
      return (listenerClosed && openConnections == 0) || firstStopReturned || serveFailure.has_value() || ownerGone;
    });
  }
  {
    const std::lock_guard lock(mutex);
    firstStopReturned = true;
  }
  changed.notify_all();
  io.stop();
}

void localServer::core::fail(std::string message) {
  {
    const std::lock_guard lock(mutex);
    if (!serveFailure) serveFailure = failure{std::move(message)};
  }
  changed.notify_all();
  io.stop();
}

}  // namespace player
