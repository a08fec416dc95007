#pragma once
// What the listener, the connections, the handler threads and the stopping
// threads of a localServer share, with the accept loop and the stop.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "app/http_date.h"
#include "app/local_server.h"

namespace player {

class serverConnection;

struct localServer::core : std::enable_shared_from_this<localServer::core> {
  explicit core(const serverLimits& settings) : limits(settings), handlerPool(settings.handlerThreads) {}

  // The accept loop, on the serving thread.
  void startAccepting();
  void accepted(const boost::beast::error_code& error, boost::asio::ip::tcp::socket socket);
  void forget(serverConnection* closed);

  // The stop, from any thread (see localServer::shutdown).
  void shutdown();
  void closeListenerAndIdleConnections();
  // Ends serving with a failure other than a stop.
  void fail(std::string message);

  const serverLimits limits;
  unsigned short port = 0;
  std::string localAddress;
  requestHandler handler;

  // Shared with the stopping threads, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t openConnections = 0;
  bool listenerClosed = false;
  bool firstStopReturned = false;
  std::optional<failure> serveFailure;

  std::atomic<bool> stopping{false};
  std::atomic<int> handlersInFlight{0};
  std::atomic<int> stopCallsInFlight{0};

  // The serving thread's own.
  currentHttpDate date;
  std::unordered_map<serverConnection*, std::weak_ptr<serverConnection>> connections;
  std::chrono::milliseconds acceptPause{0};

  // Declared after everything a connection uses, so that connections still
  // queued in it when it is destroyed find all of that alive.
  boost::asio::io_context io{1};
  boost::asio::ip::tcp::acceptor acceptor{io};
  boost::asio::steady_timer acceptRetry{io};
  // Destroyed first, so no handler is still running when the rest goes.
  boost::asio::thread_pool handlerPool;
};

}  // namespace player
