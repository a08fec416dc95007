#pragma once
// What the connection and its session channel deliver during a fetch,
// filled in by the SSH library's callbacks inside the thread that reads: the
// pin check at every key exchange, the data stream in one buffer, the
// bounded error stream and the exit verdict. A broken connection ends the
// data stream and the channel's requests after what had already arrived.
//
//   channelWatch watch(connection.shutdownFunction(), pinned);
//   watch.watchSession(session.get());  // before it connects
//   watch.watchChannel(channel.get());  // before it opens: what comes with the
//                                       // confirmation is processed in the same call
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <functional>
#include <string>

#include "exchange/reader_error_sink.h"
#include "ssh/pinned_key.h"

namespace player {

struct channelWatch {
  channelWatch(std::function<void()> closeConnection, const sshPublicKey& pinned);
  channelWatch(const channelWatch&) = delete;
  channelWatch& operator=(const channelWatch&) = delete;

  // Sets the callbacks on the session and on its channel; the watch
  // outlives both. The session's global requests, the channels the server
  // tries to open and the channel requests the library does not handle
  // itself are refused.
  bool watchSession(ssh_session watched);
  bool watchChannel(ssh_channel channel);

  void connectionBroken();
  // A request that makes the exit unclean: a signal, or an exit request the
  // library could not take apart.
  void exitUnclean();

  ssh_session session = nullptr;
  // Closes the TCP connection and ends the streams and the requests.
  std::function<void()> shutdown;

  // Every key exchange of the connection must present the pinned key; the
  // first one that does not ends the connection, and nothing that arrives
  // after it counts.
  const sshPublicKey& pinned;
  int keyExchanges = 0;
  bool foreignKey = false;
  bool trusted() const { return keyExchanges > 0 && !foreignKey; }

  // The data stream in one buffer, as the frame reader takes it. The
  // library is always told that every byte was taken, so it keeps none;
  // what lies past the read limit is dropped here.
  std::string data;
  bool dataEnded = false;

  readerErrorSink errorSink;
  bool errorStreamEnded = false;

  // The exit verdict: exactly one exit status 0 and no signal before the
  // requests end.
  bool exitSeen = false;
  bool exitClean = true;
  bool requestsClosed = false;
  bool verdict() const { return exitSeen && exitClean; }

 private:
  ssh_callbacks_struct sessionCallbacks_{};
  ssh_channel_callbacks_struct channelCallbacks_{};
};

}  // namespace player
