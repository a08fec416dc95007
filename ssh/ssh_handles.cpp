#include "ssh/ssh_handles.h"

#include "ssh/tcp_connection.h"

namespace player {

sshSession::~sshSession() {
  if (!session_) return;
  // The library leaves a socket it was given through its options open on a
  // clean disconnect, and forgets it; it closes it itself only on socket
  // errors, and always closes one that it accepted as a server.
  const socket_t left = socketGiven_ ? ssh_get_fd(session_) : SSH_INVALID_SOCKET;
  ssh_disconnect(session_);
  if (left != SSH_INVALID_SOCKET) closeSocket(left);
  ssh_free(session_);
}

bool sshSession::useSocket(socket_t socket) {
  if (ssh_options_set(session_, SSH_OPTIONS_FD, &socket) != SSH_OK) {
    closeSocket(socket);
    return false;
  }
  socketGiven_ = true;
  return true;
}

bool sshSession::broken() const { return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0; }

outcome sshLibraryReady() {
  static const bool ready = ssh_init() == SSH_OK;
  if (!ready) return fail(secureConnectionNotPrepared);
  return {};
}

}  // namespace player
