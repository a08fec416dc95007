#pragma once
// Owning handles for the SSH library's objects, so that every one of them is
// released on every way out, in reverse order of declaration.
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <memory>
#include <type_traits>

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
using sshMessage =
    std::unique_ptr<std::remove_pointer_t<ssh_message>, sshDetail::releaser<ssh_message_free>>;

// Closing a channel sends its close message before the channel is freed.
inline void closeAndFreeChannel(ssh_channel channel) {
  ssh_channel_close(channel);
  ssh_channel_free(channel);
}
using sshChannel =
    std::unique_ptr<std::remove_pointer_t<ssh_channel>, sshDetail::releaser<closeAndFreeChannel>>;

// The library initialises itself when it is a shared library, but not when
// it is linked statically; calling this first is harmless either way.
bool sshLibraryReady();
