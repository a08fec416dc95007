#pragma once
// A reader server on the SSH library's server API: host keys, the user
// "tivra" admitted with any public key, the subsystem "tivra", one request
// line in, and whatever the behaviour answers. The bundled demo reader and
// the tests' fault servers are both made of it.
//
//   readerServerBehaviour demo;
//   demo.answer = [](readerChannel& channel, std::string_view request) {
//     channel.write(demoReaderAnswer(request) + "\n");
//     channel.exitStatus(0);
//     channel.endOfFile();
//     channel.close();
//   };
//   auto server = readerServer::start("127.0.0.1", 0, std::move(keys), demo);
//   // ... fetch from 127.0.0.1:(*server)->port() ...
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ground/failure.h"
#include "ssh/ssh_handles.h"

namespace player {

// The session channel of one reader connection, as the answer sees it. Every
// call tells whether the SSH library took it.
class readerChannel {
 public:
  readerChannel(ssh_session session, ssh_channel channel) : session_(session), channel_(channel) {}

  bool write(std::string_view bytes);
  bool writeStderr(std::string_view bytes);
  bool exitStatus(std::uint32_t status);
  bool exitSignal(const char* signal);
  bool endOfFile();
  bool close();
  // Sends what is still buffered; without it, packets that are not followed
  // by anything else may wait in the library.
  bool flush();
  // A keep-alive request to the client, and a channel opened towards it;
  // true when the client refused the channel.
  bool keepAlive();
  bool channelRefused();

 private:
  ssh_session session_;
  ssh_channel channel_;
};

// The request as it arrived once the client's input has ended: the bytes up
// to and including the first line feed, or all of them.
using readerAnswer = std::function<void(readerChannel& channel, std::string_view request)>;

struct readerServerBehaviour {
  bool stallHandshake = false;   // accept, then never run the key exchange
  bool refuseLogin = false;      // refuse every login
  bool refuseSubsystem = false;  // refuse the subsystem "tivra"
  readerAnswer answer;           // nothing: the request is never answered
  // Told each client key that logged in (tests look for its private half).
  std::function<void(ssh_key)> loggedIn;
};


// The ed25519 private key in OpenSSH form, as ssh-keygen writes it.
result<sshKey> loadHostKey(const std::string& path);

class readerServer {
 public:
  // Listens on an IPv4 address; port 0 lets the system pick one. Each
  // connection is served on a thread of its own.
  static result<std::unique_ptr<readerServer>> start(const std::string& address, std::uint16_t port,
                                                     std::vector<sshKey> hostKeys,
                                                     readerServerBehaviour behaviour);
  ~readerServer();  // stops
  readerServer(const readerServer&) = delete;
  readerServer& operator=(const readerServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Stops accepting, breaks every open connection and waits for their threads.
  void stop();

  // What the server has seen so far.
  std::size_t connectionCount() const { return connections_.load(); }
  std::vector<std::string> requests() const;

  struct listener;

 private:
  struct connection;
  readerServer(sshBind bind, readerServerBehaviour behaviour);
  void acceptNext();
  void accepted(socket_t socket);
  void serve(const sshSession& served);
  void waitForStop();

  sshBind bind_;
  const readerServerBehaviour behaviour_;
  std::unique_ptr<listener> listener_;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable stopWake_;
  bool stopping_ = false;
  std::list<std::shared_ptr<connection>> open_;
  std::vector<std::string> requests_;
};

}  // namespace player
