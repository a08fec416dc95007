#include "exchange/channel_watch.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "exchange/reader_frame.h"
#include "ground/base64.h"
#include "ssh/ssh_handles.h"

namespace player {

namespace {

channelWatch& watchOf(void* user) { return *static_cast<channelWatch*>(user); }

int onChannelData(ssh_session, ssh_channel, void* bytes, std::uint32_t length, int isStderr, void* user) {
  auto& watch = watchOf(user);
  const std::span<const char> chunk(static_cast<const char*>(bytes), length);
  if (isStderr) {
    if (!watch.errorStreamEnded && !watch.errorSink.Write(chunk)) watch.errorStreamEnded = true;
    return static_cast<int>(length);
  }
  if (watch.dataEnded) return static_cast<int>(length);
  // One allocation for the whole answer; pages nobody touches cost nothing.
  if (watch.data.capacity() < readerFrameReadLimit) watch.data.reserve(readerFrameReadLimit);
  const std::size_t kept = std::min<std::size_t>(length, readerFrameReadLimit - watch.data.size());
  watch.data.append(chunk.data(), kept);
  return static_cast<int>(length);
}

void onChannelEof(ssh_session, ssh_channel, void* user) { watchOf(user).dataEnded = true; }

void onChannelClose(ssh_session, ssh_channel, void* user) {
  auto& watch = watchOf(user);
  watch.dataEnded = true;
  watch.requestsClosed = true;
}

void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  auto& watch = watchOf(user);
  if (watch.requestsClosed) return;
  if (watch.exitSeen || status != 0) watch.exitClean = false;
  watch.exitSeen = true;
}

void onExitSignal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* user) {
  watchOf(user).exitUnclean();
}

// The library has checked the server's signature over the exchange with the
// key it presented; that key must be the pinned one, byte for byte.
bool presentsPinnedKey(ssh_session session, const sshPublicKey& pinned) {
  ssh_key presented = nullptr;
  if (ssh_get_server_publickey(session, &presented) != SSH_OK) return false;
  const sshKey key(presented);
  char* text = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &text) != SSH_OK) return false;
  const sshString base64(text);
  const auto wire = decodeBase64(base64.get(), base64Form::strict);
  return wire && *wire == pinned.wire;
}

// The library reports 1.0 at the end of every key exchange, the first and
// each re-key alike, from within the call that processed the server's
// NEWKEYS and before any packet under the new keys is looked at.
void onConnectStatus(void* user, float status) {
  auto& watch = watchOf(user);
  if (status < 1.0f || watch.foreignKey) return;
  ++watch.keyExchanges;
  if (presentsPinnedKey(watch.session, watch.pinned)) return;
  watch.foreignKey = true;
  watch.shutdown();
}

// Global requests of the server, keep-alives included, are refused.
void onGlobalRequest(ssh_session, ssh_message message, void*) { ssh_message_reply_default(message); }

// Channels the server tries to open and channel requests the library does not
// handle itself: returning 1 makes the library answer them with failure.
int refuseMessage(ssh_session, ssh_message, void*) { return 1; }

}  // namespace

channelWatch::channelWatch(std::function<void()> closeConnection, const sshPublicKey& pinnedKey)
    : pinned(pinnedKey) {
  shutdown = [this, closeConnection = std::move(closeConnection)] {
    closeConnection();
    connectionBroken();
  };
  errorSink.close = shutdown;

  ssh_callbacks_init(&sessionCallbacks_);
  sessionCallbacks_.userdata = this;
  sessionCallbacks_.global_request_function = onGlobalRequest;
  sessionCallbacks_.connect_status_function = onConnectStatus;
  ssh_callbacks_init(&channelCallbacks_);
  channelCallbacks_.userdata = this;
  channelCallbacks_.channel_data_function = onChannelData;
  channelCallbacks_.channel_eof_function = onChannelEof;
  channelCallbacks_.channel_close_function = onChannelClose;
  channelCallbacks_.channel_exit_status_function = onExitStatus;
  channelCallbacks_.channel_exit_signal_function = onExitSignal;
}

bool channelWatch::watchSession(ssh_session watched) {
  session = watched;
  if (ssh_set_callbacks(session, &sessionCallbacks_) != SSH_OK) return false;
  ssh_set_message_callback(session, refuseMessage, nullptr);
  return true;
}

bool channelWatch::watchChannel(ssh_channel channel) {
  return ssh_set_channel_callbacks(channel, &channelCallbacks_) == SSH_OK;
}

void channelWatch::connectionBroken() {
  dataEnded = true;
  requestsClosed = true;
}

void channelWatch::exitUnclean() {
  if (!requestsClosed) exitClean = false;
}

}  // namespace player
