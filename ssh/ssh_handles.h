#pragma once
// Owning handles for the SSH library's objects, so that every one of them is
// released on every way out, in reverse order of declaration.
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <memory>
#include <type_traits>

#include "ground/failure.h"

namespace player {

namespace sshDetail {
template <auto release>
struct releaser {
  template <class T>
  void operator()(T* object) const {
    release(object);
  }
};
}  // namespace sshDetail

// ssh_key_free also overwrites the private part of a key.
using sshKey = std::unique_ptr<std::remove_pointer_t<ssh_key>, sshDetail::releaser<ssh_key_free>>;
using sshString = std::unique_ptr<char, sshDetail::releaser<ssh_string_free_char>>;
using sshEvent = std::unique_ptr<std::remove_pointer_t<ssh_event>, sshDetail::releaser<ssh_event_free>>;
using sshBind = std::unique_ptr<std::remove_pointer_t<ssh_bind>, sshDetail::releaser<ssh_bind_free>>;

// Closing a channel sends its close message before the channel is freed.
inline void closeAndFreeChannel(ssh_channel channel) {
  ssh_channel_close(channel);
  ssh_channel_free(channel);
}
using sshChannel =
    std::unique_ptr<std::remove_pointer_t<ssh_channel>, sshDetail::releaser<closeAndFreeChannel>>;

// One SSH connection, a client's or a server's. Releasing it sends the
// disconnect message and closes the connection's socket, however the
// library came by it.
class sshSession {
 public:
  sshSession() : session_(ssh_new()) {}
  sshSession(sshSession&& other) noexcept : session_(other.session_), socketGiven_(other.socketGiven_) {
    other.session_ = nullptr;
  }
  sshSession(const sshSession&) = delete;
  sshSession& operator=(const sshSession&) = delete;
  sshSession& operator=(sshSession&&) = delete;
  ~sshSession();

  ssh_session get() const { return session_; }
  explicit operator bool() const { return session_ != nullptr; }

  // Hands a client session the socket of a connection that the caller has
  // opened. The session owns it from here on, also when this fails.
  bool useSocket(socket_t socket);

  // Whether the connection has been closed or has broken down.
  bool broken() const;

 private:
  ssh_session session_;
  bool socketGiven_ = false;
};

// The message of every failure to prepare the secure connection, the SSH
// library's start among them.
inline constexpr auto secureConnectionNotPrepared =
    "Die sichere Verbindung konnte nicht vorbereitet werden.";

// Starts the SSH library once for the whole process. The library starts
// itself when it is a shared library, but not when it is linked statically;
// calling this first is harmless either way.
outcome sshLibraryReady();

}  // namespace player
