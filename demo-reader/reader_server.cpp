#include "demo-reader/reader_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <libssh/callbacks.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "exchange/request_line.h"
#include "ssh/tcp_connection.h"

namespace player {

namespace {

constexpr auto readerUser = "tivra";
constexpr auto readerSubsystem = "tivra";
constexpr int flushMilliseconds = 10000;

// A connection that takes longer than this in all is dropped.
constexpr auto connectionLimit = std::chrono::seconds(60);

// One connection as the SSH library's callbacks see it: login, the session
// channel, the subsystem and the request bytes, in the order a client asks
// for them.
struct connectionState {
  explicit connectionState(const readerServerBehaviour& b) : behaviour(b) {
    ssh_callbacks_init(&serverCallbacks);
    serverCallbacks.userdata = this;
    serverCallbacks.auth_pubkey_function = onPublicKey;
    serverCallbacks.channel_open_request_session_function = onSessionChannel;
    ssh_callbacks_init(&channelCallbacks);
    channelCallbacks.userdata = this;
    channelCallbacks.channel_subsystem_request_function = onSubsystem;
    channelCallbacks.channel_data_function = onData;
    channelCallbacks.channel_eof_function = onEof;
  }

  // Any key will do: it is asked about first, then signed, and the library
  // has checked the signature by the time the state is valid.
  static int onPublicKey(ssh_session, const char* user, ssh_key key, char state, void* self) {
    auto& c = *static_cast<connectionState*>(self);
    if (c.behaviour.refuseLogin || user == nullptr || std::string_view(user) != readerUser) return SSH_AUTH_DENIED;
    if (state == SSH_PUBLICKEY_STATE_NONE) return SSH_AUTH_SUCCESS;
    if (state != SSH_PUBLICKEY_STATE_VALID) return SSH_AUTH_DENIED;
    c.loggedIn = true;
    if (c.behaviour.loggedIn) c.behaviour.loggedIn(key);
    return SSH_AUTH_SUCCESS;
  }

  static ssh_channel onSessionChannel(ssh_session session, void* self) {
    auto& c = *static_cast<connectionState*>(self);
    if (!c.loggedIn || c.channel) return nullptr;
    c.channel.reset(ssh_channel_new(session));
    if (c.channel) ssh_set_channel_callbacks(c.channel.get(), &c.channelCallbacks);
    return c.channel.get();
  }

  static int onSubsystem(ssh_session, ssh_channel, const char* name, void* self) {
    auto& c = *static_cast<connectionState*>(self);
    if (c.behaviour.refuseSubsystem || name == nullptr || std::string_view(name) != readerSubsystem) return 1;
    c.subsystem = true;
    return 0;
  }

  static int onData(ssh_session, ssh_channel, void* bytes, std::uint32_t length, int isStderr, void* self) {
    auto& c = *static_cast<connectionState*>(self);
    if (!isStderr && c.request.size() <= maxRequestLineBytes) {
      c.request.append(static_cast<const char*>(bytes), length);
    }
    return static_cast<int>(length);
  }

  static void onEof(ssh_session, ssh_channel, void* self) { static_cast<connectionState*>(self)->inputEnded = true; }

  // Once the client's input has ended (or passed the limit): the bytes up to
  // and including the first line feed, or all of them.
  std::optional<std::string> completeRequest() const {
    if (!subsystem || !(inputEnded || request.size() > maxRequestLineBytes)) return std::nullopt;
    if (const auto lineFeed = request.find('\n'); lineFeed != std::string::npos) return request.substr(0, lineFeed + 1);
    return request;
  }

  const readerServerBehaviour& behaviour;
  ssh_server_callbacks_struct serverCallbacks{};
  ssh_channel_callbacks_struct channelCallbacks{};
  bool loggedIn = false;
  sshChannel channel;
  bool subsystem = false;
  std::string request;
  bool inputEnded = false;
};

// Runs the session until it breaks down, the client leaves or the limit
// passes; false then.
bool processOnce(const sshSession& session, ssh_event event, std::chrono::steady_clock::time_point limit) {
  if (session.broken()) return false;
  if (std::chrono::steady_clock::now() >= limit) return false;
  return ssh_event_dopoll(event, 1000) != SSH_ERROR;
}

}  // namespace

namespace {

// Each write of the library ends by flushing what it queued; in pieces of
// this size, a page of 1 MiB stays far below what the library holds unsent
// before it gives up on a client that does not read (1 MiB).
constexpr std::size_t writePiece = 64 * 1024;

template <typename channelWrite>
bool writeInPieces(std::string_view bytes, channelWrite write) {
  while (!bytes.empty()) {
    const auto piece = bytes.substr(0, writePiece);
    if (write(piece.data(), static_cast<std::uint32_t>(piece.size())) != static_cast<int>(piece.size())) return false;
    bytes.remove_prefix(piece.size());
  }
  return true;
}

}  // namespace

bool readerChannel::write(std::string_view bytes) {
  return writeInPieces(bytes, [this](const char* data, std::uint32_t size) {
    return ssh_channel_write(channel_, data, size);
  });
}

bool readerChannel::writeStderr(std::string_view bytes) {
  return writeInPieces(bytes, [this](const char* data, std::uint32_t size) {
    return ssh_channel_write_stderr(channel_, data, size);
  });
}

bool readerChannel::exitStatus(std::uint32_t status) {
  return ssh_channel_request_send_exit_status(channel_, static_cast<int>(status)) == SSH_OK;
}

bool readerChannel::exitSignal(const char* signal) {
  return ssh_channel_request_send_exit_signal(channel_, signal, 0, "", "") == SSH_OK;
}

bool readerChannel::endOfFile() { return ssh_channel_send_eof(channel_) == SSH_OK; }

bool readerChannel::close() { return ssh_channel_close(channel_) == SSH_OK; }

bool readerChannel::keepAlive() { return ssh_send_keepalive(session_) == SSH_OK; }

bool readerChannel::channelRefused() {
  const sshChannel channel(ssh_channel_new(session_));
  return channel && ssh_channel_open_reverse_forward(channel.get(), "127.0.0.1", 4242, "127.0.0.1", 4242) == SSH_ERROR;
}

bool readerChannel::flush() { return ssh_blocking_flush(session_, flushMilliseconds) == SSH_OK; }

result<sshKey> loadHostKey(const std::string& path) {
  ssh_key key = nullptr;
  if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) {
    return fail("cannot read the host key " + path);
  }
  return sshKey(key);
}

struct readerServer::listener {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
  std::thread thread;
};

struct readerServer::connection {
  std::mutex mutex;
  socket_t socket = SSH_INVALID_SOCKET;
  bool finished = false;  // set before the session closes the socket
  std::thread thread;
};

readerServer::readerServer(sshBind bind, readerServerBehaviour behaviour)
    : bind_(std::move(bind)), behaviour_(std::move(behaviour)), listener_(std::make_unique<listener>()) {}

result<std::unique_ptr<readerServer>> readerServer::start(const std::string& address, std::uint16_t port,
                                                          std::vector<sshKey> hostKeys,
                                                          readerServerBehaviour behaviour) {
  TRY(sshLibraryReady());
  sshBind bind(ssh_bind_new());
  const bool no = false;
  if (!bind || ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK) {
    return fail("no SSH server");
  }
  for (auto& key : hostKeys) {
    // The server takes the key over.
    if (ssh_bind_options_set(bind.get(), SSH_BIND_OPTIONS_IMPORT_KEY, key.get()) != SSH_OK) {
      return fail("the host key is refused");
    }
    key.release();
  }

  std::unique_ptr<readerServer> server(new readerServer(std::move(bind), std::move(behaviour)));
  auto& acceptor = server->listener_->acceptor;
  boost::system::error_code error;
  const auto ip = boost::asio::ip::make_address_v4(address, error);
  if (error) return fail("not an IPv4 address: " + address);
  const boost::asio::ip::tcp::endpoint endpoint(ip, port);
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
  if (!error) server->port_ = acceptor.local_endpoint(error).port();
  if (error) return fail("cannot listen on " + address + ":" + std::to_string(port) + ": " + error.message());

  server->acceptNext();
  try {
    server->listener_->thread = std::thread([raw = server.get()] { raw->listener_->io.run(); });
  } catch (const std::system_error&) {
    return fail("no listener thread");
  }
  return server;
}

readerServer::~readerServer() { stop(); }

void readerServer::acceptNext() {
  listener_->acceptor.async_accept(
      [this](const boost::system::error_code& failed, boost::asio::ip::tcp::socket socket) {
        if (failed == boost::asio::error::operation_aborted || !listener_->acceptor.is_open()) return;
        if (!failed) {
          boost::system::error_code ignored;
          socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
          // The SSH library takes a socket of its own, which it closes; Asio
          // closes its one here. (Asio's release of the socket would spare
          // the copy, but on Windows it needs a call that Wine lacks.)
          if (const auto copy = duplicateSocket(socket.native_handle())) accepted(*copy);
        }
        acceptNext();
      });
}

void readerServer::accepted(socket_t socket) {
  ++connections_;
  sshSession session;
  if (!session) {
    closeSocket(socket);
    return;
  }
  const long idleSeconds = std::chrono::duration_cast<std::chrono::seconds>(connectionLimit).count();
  ssh_options_set(session.get(), SSH_OPTIONS_TIMEOUT, &idleSeconds);
  if (ssh_bind_accept_fd(bind_.get(), session.get(), socket) != SSH_OK) {
    // The session closes the socket once it holds it.
    if (ssh_get_fd(session.get()) != socket) closeSocket(socket);
    return;
  }
  auto record = std::make_shared<connection>();
  record->socket = socket;
  const std::lock_guard lock(mutex_);
  // Threads of connections that have ended are collected here.
  for (auto it = open_.begin(); it != open_.end();) {
    const bool finished = [&] {
      const std::lock_guard done((*it)->mutex);
      return (*it)->finished;
    }();
    if (!finished) {
      ++it;
      continue;
    }
    (*it)->thread.join();
    it = open_.erase(it);
  }
  try {
    record->thread = std::thread([this, record, session = std::move(session)]() mutable {
      const sshSession served = std::move(session);
      serve(served);
      // The channel went with serve; the session, released last, closes the
      // socket, which stop() leaves alone from here on.
      const std::lock_guard done(record->mutex);
      record->finished = true;
    });
  } catch (const std::system_error&) {
    return;
  }
  open_.push_back(std::move(record));
}

void readerServer::serve(const sshSession& served) {
  if (behaviour_.stallHandshake) {
    waitForStop();
    return;
  }
  const ssh_session session = served.get();
  connectionState state(behaviour_);
  ssh_set_auth_methods(session, SSH_AUTH_METHOD_PUBLICKEY);
  ssh_set_server_callbacks(session, &state.serverCallbacks);
  if (ssh_handle_key_exchange(session) != SSH_OK) return;
  const auto limit = std::chrono::steady_clock::now() + connectionLimit;
  const sshEvent event(ssh_event_new());
  if (!event || ssh_event_add_session(event.get(), session) != SSH_OK) return;

  std::optional<std::string> request;
  while (!(request = state.completeRequest())) {
    if (!processOnce(served, event.get(), limit)) break;
  }
  if (request) {
    {
      const std::lock_guard lock(mutex_);
      requests_.push_back(*request);
    }
    if (behaviour_.answer) {
      readerChannel answerChannel(session, state.channel.get());
      behaviour_.answer(answerChannel, *request);
    }
  }
  // Until the client has gone, the server is stopped or the limit passes.
  while (processOnce(served, event.get(), limit)) {
  }
  ssh_event_remove_session(event.get(), session);
}

void readerServer::waitForStop() {
  std::unique_lock lock(mutex_);
  stopWake_.wait(lock, [this] { return stopping_; });
}

void readerServer::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopWake_.notify_all();
  if (listener_ && listener_->thread.joinable()) {
    boost::asio::post(listener_->io, [this] {
      boost::system::error_code ignored;
      listener_->acceptor.close(ignored);
    });
    listener_->thread.join();
  }
  std::list<std::shared_ptr<connection>> open;
  {
    const std::lock_guard lock(mutex_);
    open.swap(open_);
  }
  for (const auto& record : open) {
    const std::lock_guard lock(record->mutex);
    if (!record->finished) shutdownSocket(record->socket);
  }
  for (const auto& record : open) record->thread.join();
}

std::vector<std::string> readerServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace player
