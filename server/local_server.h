#pragma once
// The loopback HTTP server of the browser mode: one listener on 127.0.0.1
// with a port the system picks, every request handed to one handler, the
// time and size limits of the local web front, and the graceful stop.
//
//   auto server = localServer::open();          // the listener
//   server->install(handler(...));              // before serving
//   std::thread stopper([&] { server->shutdown(); });
//   outcome served = server->serve();           // until the stop returned
//
// One thread (the caller of serve) runs every connection and never waits for
// a fetch: the handler runs on a small pool of its own, writing into a
// buffered answer that the connection then sends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ground/failure.h"
#include "handler/request_handler.h"

namespace player {

// Every limit of the server, in one place.
// Each time limit runs on the connection's own clock, set once when its
// phase begins; no completed read or write moves it.
struct serverLimits {
  // The request line and header must have arrived this long after the
  // request began (for a new connection: after it was accepted).
  std::chrono::milliseconds headerTime = std::chrono::seconds(5);
  // The whole request, body included.
  std::chrono::milliseconds readTime = std::chrono::seconds(8);
  // The answer must be written this long after the end of the request
  // header: room for a page fetch, whose own deadline is 30 s.
  std::chrono::milliseconds writeTime = std::chrono::seconds(40);
  // A persistent connection without a request is closed after this.
  std::chrono::milliseconds idleTime = std::chrono::seconds(30);
  // Request line and header together: 8192 bytes and an allowance of 4096.
  // A header that has not ended within them is answered with 431. It is
  // also the most a connection holds of what the client sent and the server
  // has not yet taken: a chunk line with its extensions, or a trailer, that
  // does not fit into it ends the connection.
  std::size_t headerBytes = 8192 + 4096;
  // No route takes a body. One of up to this size is read and dropped after
  // the answer, so that the connection can go on; a larger one closes it.
  std::uint64_t droppedBodyBytes = 256 * 1024;
  // Everything read to drop one body: its octets and, when chunked, the
  // chunk lines, extensions and trailer. Reaching it ends the connection, so
  // that many small chunks with long extensions cannot keep it busy.
  std::uint64_t droppedReadBytes = 256 * 1024 + 64 * 1024;
  // What the answers waiting to be written may take, all connections
  // together: a page request that would pass it is refused with 429 before
  // its fetch, as when both fetch slots are taken. Room for ten of the
  // largest pages, far more than a browser leaves waiting, and with the
  // connections' input, two fetches and the program itself well within
  // 64 MiB.
  std::size_t answerBytes = 24 * 1024 * 1024;
  // Connections served at once (fewer when the system's limit on open
  // descriptors leaves less room). Past it, a new connection closes the one
  // that has waited longest for its request or for its client to read, or
  // is itself closed when every other one is busy with a request.
  std::size_t maxConnections = 1024;
  // After a last answer the server stops sending and reads what the client
  // still sends, so that closing does not reset the connection before the
  // answer was read.
  std::chrono::milliseconds lingerTime = std::chrono::milliseconds(500);
  // How long a stop waits for connections that are still busy.
  std::chrono::milliseconds shutdownGrace = std::chrono::seconds(3);
  // Pauses after a failed accept for lack of descriptors or memory, growing
  // from the first to the last.
  std::chrono::milliseconds acceptPauseFirst = std::chrono::milliseconds(5);
  std::chrono::milliseconds acceptPauseLast = std::chrono::seconds(1);
  // Threads that run the handler: room for the two fetches that the fetch
  // slots allow and for the quick answers beside them.
  int handlerThreads = 4;
};

class localServer {
 public:
  // Opens the listener on 127.0.0.1, port 0. Connections that arrive before
  // serve wait in the listener's queue.
  static result<localServer> open(const serverLimits& limits = {});

  localServer(localServer&&) noexcept = default;
  localServer& operator=(localServer&&) = delete;
  // A handler still running then (a fetch cannot be cancelled) keeps what it
  // uses alive until it ends, with the process at the latest. A stop still
  // under way is told to wait no more and waited for, so that everything
  // else the server held is given back here.
  ~localServer();

  // "127.0.0.1:" and the port in decimal; fixed for the server's life.
  const std::string& localAddress() const;
  unsigned short port() const;

  // The one handler of every request; install it before serve.
  void install(requestHandler handler);

  // Serves on the calling thread until the first shutdown call has returned
  // (success), or until accepting fails for another reason (that failure).
  outcome serve();

  // The graceful stop: closes the listener at once, closes idle connections
  // and each busy one when it has finished its request, and returns when no
  // connection is left or shutdownGrace after the call. Safe from any thread
  // and more than once; a call on the serving thread only starts the stop.
  void shutdown() const;

  // shutdown as a function that may outlive the server (it then does
  // nothing); this is the shutdownServer that the handler gets.
  std::function<void()> shutdownFunction() const;

  // Whether a handler is still running or waiting to run (a page fetch
  // cannot be cancelled, so one may outlast serving).
  bool handlersRunning() const;

  struct core;

 private:
  explicit localServer(std::shared_ptr<core> state) : core_(std::move(state)) {}
  std::shared_ptr<core> core_;
};

}  // namespace player
