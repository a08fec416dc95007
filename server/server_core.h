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
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "http/answer_budget.h"
#include "http/http_date.h"
#include "server/local_server.h"

namespace player {

class serverConnection;

// The stops under way on threads other than the owner's, counted until each
// has let go of the core: the owner waits for them, so that the core goes
// with the owner and not a moment later on another thread. Outlives the core.
class stopCalls {
 public:
  void enter() {
    const std::lock_guard lock(mutex_);
    ++running_;
  }
  void leave() {
    {
      const std::lock_guard lock(mutex_);
      --running_;
    }
    changed_.notify_all();
  }
  void waitForNone() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

struct localServer::core : std::enable_shared_from_this<localServer::core> {
  explicit core(const serverLimits& settings)
      : limits(settings), answers(settings.answerBytes), handlerPool(settings.handlerThreads) {}

  // The accept loop, on the serving thread.
  void startAccepting();
  void accepted(const boost::beast::error_code& error, boost::asio::ip::tcp::socket socket);
  // Makes room for one more connection when the cap is reached; false when
  // every connection is busy with a request.
  bool roomForAnother();
  void forget(serverConnection* closed);

  // The connections that a newcomer may push out: those waiting for a
  // request (or its header), for their client to read an answer, or for the
  // close, oldest first. A connection comes last when its phase begins and
  // leaves while its request is handled.
  using waitingList = std::list<serverConnection*>;
  void nowWaiting(serverConnection* connection, std::optional<waitingList::iterator>& place);
  void noLongerWaiting(std::optional<waitingList::iterator>& place);

  // The stop, from any thread (see localServer::shutdown).
  void shutdown();
  // shutdown for a caller that has entered it into stops and may outlive
  // the core; leaves stops once the core is let go.
  static void countedShutdown(const std::weak_ptr<core>& server, const std::shared_ptr<stopCalls>& stops);
  void closeListenerAndIdleConnections();
  // Ends serving with a failure other than a stop.
  void fail(std::string message);

  const serverLimits limits;
  // limits.maxConnections, or less where the descriptors would not suffice.
  std::size_t connectionCap = 0;
  answerBudget answers;
  unsigned short port = 0;
  std::string localAddress;
  requestHandler handler;

  // Shared with the stopping threads, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t openConnections = 0;
  bool listenerClosed = false;
  bool firstStopReturned = false;
  bool ownerGone = false;  // a stop then waits no more
  std::optional<failure> serveFailure;

  std::atomic<bool> stopping{false};
  std::atomic<int> handlersInFlight{0};
  const std::shared_ptr<stopCalls> stops = std::make_shared<stopCalls>();

  // The serving thread's own.
  currentHttpDate date;
  std::unordered_map<serverConnection*, std::weak_ptr<serverConnection>> connections;
  waitingList waiting;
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
