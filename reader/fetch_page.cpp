#include "reader/fetch_page.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <thread>

#include "reader/base64.h"
#include "reader/build_constants.h"
#include "reader/pinned_key.h"
#include "reader/reader_document.h"
#include "reader/reader_frame.h"
#include "reader/reader_path.h"
#include "reader/request_line.h"
#include "reader/ssh_handles.h"
#include "reader/ssh_peer_log.h"
#include "reader/tcp_connection.h"

namespace {

using clock = std::chrono::steady_clock;

constexpr auto pathRefused = "Diese Leseradresse ist nicht erlaubt.";
constexpr auto notPrepared = "Die sichere Verbindung konnte nicht vorbereitet werden.";
constexpr auto requestTooLarge = "Die Leseranfrage ist zu groß.";
constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";
constexpr auto noSingleAnswer = "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.";

constexpr auto readerUser = "tivra";
constexpr auto readerSubsystem = "tivra";

// The design's preferences in order, less what the SSH library lacks: host-key
// certificates, ML-DSA, mlkem768x25519-sha256 and hmac-sha1-96.
constexpr auto hostKeyAlgorithms =
    "ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
    "rsa-sha2-256,rsa-sha2-512,ssh-rsa,ssh-ed25519";
constexpr auto keyExchanges =
    "ecdh-sha2-nistp384,ecdh-sha2-nistp521,curve25519-sha256,curve25519-sha256@libssh.org,"
    "ecdh-sha2-nistp256,diffie-hellman-group14-sha256,diffie-hellman-group14-sha1";
constexpr auto ciphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,"
    "aes128-ctr,aes192-ctr,aes256-ctr";
constexpr auto macs =
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,"
    "hmac-sha2-256,hmac-sha2-512,hmac-sha1";

pageResult failWith(const char* message) { return std::unexpected(readerError(failure{message})); }

// The one deadline of a fetch. Once it watches a connection, its passing shuts
// that connection down, which makes every pending and later read and write of
// the SSH library fail at once. The timer thread makes no SSH call.
class fetchDeadline {
 public:
  explicit fetchDeadline(clock::time_point at) : at_(at) {}
  fetchDeadline(const fetchDeadline&) = delete;
  fetchDeadline& operator=(const fetchDeadline&) = delete;
  ~fetchDeadline() {
    if (!timer_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    wake_.notify_one();
    timer_.join();
  }

  clock::time_point at() const { return at_; }
  bool passed() const { return clock::now() >= at_; }

  bool watch(std::function<void()> shutdown) {
    try {
      timer_ = std::thread([this, shutdown = std::move(shutdown)] {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_until(lock, at_, [this] { return ended_; })) shutdown();
      });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  const clock::time_point at_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool ended_ = false;
  std::thread timer_;
};

// The bounded sink of the channel's error stream: the chunk that would take
// it past its budget closes the TCP connection at once.
struct readerErrorSink {
  std::int64_t remaining = errorStreamBudget;
  std::function<void()> close;

  result<std::size_t> Write(std::span<const char> bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size > remaining) {
      close();
      return fail("reader stderr limit");
    }
    remaining -= size;
    return bytes.size();
  }
};

// What the connection and its session channel deliver, filled in by the SSH
// library's callbacks inside the thread that reads. A broken connection ends
// the data stream and the channel's requests after what had already arrived.
struct channelWatch {
  explicit channelWatch(std::function<void()> closeConnection) {
    shutdown = [this, closeConnection = std::move(closeConnection)] {
      closeConnection();
      connectionBroken();
    };
    errorSink.close = shutdown;
  }

  void connectionBroken() {
    dataEnded = true;
    requestsClosed = true;
  }

  ssh_session session = nullptr;
  std::function<void()> shutdown;

  // Every key exchange of the connection must present the pinned key; the
  // first one that does not ends the connection, and nothing that arrives
  // after it counts.
  const sshPublicKey* pinned = nullptr;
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
};

int onChannelData(ssh_session, ssh_channel, void* bytes, std::uint32_t length, int isStderr, void* user) {
  auto& watch = *static_cast<channelWatch*>(user);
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

void onChannelEof(ssh_session, ssh_channel, void* user) { static_cast<channelWatch*>(user)->dataEnded = true; }

void onChannelClose(ssh_session, ssh_channel, void* user) {
  auto& watch = *static_cast<channelWatch*>(user);
  watch.dataEnded = true;
  watch.requestsClosed = true;
}

void onExitStatus(ssh_session, ssh_channel, int status, void* user) {
  auto& watch = *static_cast<channelWatch*>(user);
  if (watch.requestsClosed) return;
  if (watch.exitSeen || status != 0) watch.exitClean = false;
  watch.exitSeen = true;
}

void onExitSignal(ssh_session, ssh_channel, const char*, int, const char*, const char*, void* user) {
  auto& watch = *static_cast<channelWatch*>(user);
  if (!watch.requestsClosed) watch.exitClean = false;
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
  auto& watch = *static_cast<channelWatch*>(user);
  if (status < 1.0f || watch.foreignKey) return;
  ++watch.keyExchanges;
  if (presentsPinnedKey(watch.session, *watch.pinned)) return;
  watch.foreignKey = true;
  watch.shutdown();
}

// Global requests of the server, keep-alives included, are refused.
void onGlobalRequest(ssh_session, ssh_message message, void*) { ssh_message_reply_default(message); }

// Channels the server tries to open and channel requests the library does not
// handle itself: returning 1 makes the library answer them with failure.
int refuseMessage(ssh_session, ssh_message, void*) { return 1; }

// The SSH client connection. Closing it sends the disconnect message and
// closes the socket that the library was given.
class clientSession {
 public:
  clientSession() : session_(ssh_new()) {}
  clientSession(const clientSession&) = delete;
  clientSession& operator=(const clientSession&) = delete;
  ~clientSession() {
    if (!session_) return;
    // The library leaves a socket it was given open on a clean disconnect,
    // and forgets it; it closes it itself only on socket errors.
    const socket_t socket = ssh_get_fd(session_);
    ssh_disconnect(session_);
    if (socket != SSH_INVALID_SOCKET) closeSocket(socket);
    ssh_free(session_);
  }
  ssh_session get() const { return session_; }

  bool broken() const { return (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0; }

 private:
  ssh_session session_;
};

// The library's own limit for each of its waits is what is left of the
// deadline when the wait begins. Where the platform's poll notices the
// deadline's shutdown of the connection the wait ends then; where it does
// not (Wine's), the library's limit ends it at the same moment.
bool untilDeadline(ssh_session session, const fetchDeadline& deadline) {
  // 0 would mean the library's default of 10 s.
  const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline.at() - clock::now()),
                             std::chrono::milliseconds(1));
  const long seconds = static_cast<long>(left.count() / 1000);
  const long microseconds = static_cast<long>(left.count() % 1000) * 1000;
  return ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &microseconds) == SSH_OK;
}

// The library would look up the user's home folder for its ~/.ssh, which a
// fetch never reads; a folder of its own spares the lookup in the user
// database (or the environment, or the Windows shell).
constexpr auto unusedSshDirectory = "/nonexistent";

bool configure(ssh_session session, ssh_callbacks callbacks) {
  const bool no = false;
  // No host name is set, so no known_hosts entry is ever looked up; with the
  // configuration files off, nothing on the user's machine changes the
  // exchange.
  return ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_SSH_DIR, unusedSshDirectory) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_USER, readerUser) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, hostKeyAlgorithms) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_KEY_EXCHANGE, keyExchanges) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, ciphers) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, ciphers) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HMAC_C_S, macs) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_HMAC_S_C, macs) == SSH_OK &&
         ssh_options_set(session, SSH_OPTIONS_COMPRESSION, "none") == SSH_OK &&
         ssh_set_callbacks(session, callbacks) == SSH_OK;
}

// The usual sequence: the method "none", then whether the key would do, then
// the signed request.
bool logIn(ssh_session session, const fetchDeadline& deadline, ssh_key privateKey, ssh_key publicKey) {
  if (!untilDeadline(session, deadline)) return false;
  const int none = ssh_userauth_none(session, nullptr);
  if (none == SSH_AUTH_SUCCESS) return true;
  if (none == SSH_AUTH_ERROR || none == SSH_AUTH_AGAIN) return false;
  return untilDeadline(session, deadline) &&
         ssh_userauth_try_publickey(session, nullptr, publicKey) == SSH_AUTH_SUCCESS &&
         untilDeadline(session, deadline) &&
         ssh_userauth_publickey(session, nullptr, privateKey) == SSH_AUTH_SUCCESS;
}

// Closing the channel waits until its close is sent; destroyed before the
// channel, this gives that wait, too, no more than what is left of the
// deadline.
class deadlineAtClose {
 public:
  deadlineAtClose(ssh_session session, const fetchDeadline& deadline) : session_(session), deadline_(deadline) {}
  deadlineAtClose(const deadlineAtClose&) = delete;
  deadlineAtClose& operator=(const deadlineAtClose&) = delete;
  ~deadlineAtClose() { (void)untilDeadline(session_, deadline_); }

 private:
  ssh_session session_;
  const fetchDeadline& deadline_;
};

// Processes what arrives on the connection until the watch has news. A
// broken connection ends the streams and the requests.
class sessionPump {
 public:
  sessionPump(clientSession& session, channelWatch& watch, const fetchDeadline& deadline)
      : session_(session), watch_(watch), deadline_(deadline), event_(ssh_event_new()) {
    if (!event_ || ssh_event_add_session(event_.get(), session_.get()) != SSH_OK) watch_.connectionBroken();
  }
  ~sessionPump() {
    if (event_) ssh_event_remove_session(event_.get(), session_.get());
  }

  void once() {
    if (session_.broken()) {
      watch_.connectionBroken();
      return;
    }
    // The deadline shuts the connection down and so ends the poll; where
    // the platform's poll does not notice that, its timeout does.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_.at() - clock::now());
    const int timeout = static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 1 << 30));
    const int polled = ssh_event_dopoll(event_.get(), timeout);
    if (polled == SSH_ERROR || session_.broken() || (polled == SSH_AGAIN && deadline_.passed())) {
      watch_.connectionBroken();
    }
  }

 private:
  clientSession& session_;
  channelWatch& watch_;
  const fetchDeadline& deadline_;
  sshEvent event_;
};

// The channel's data stream as the frame reader sees it: the watch's one
// buffer, and the pump to wait for more.
class channelFrameSource final : public frameSource {
 public:
  channelFrameSource(channelWatch& watch, sessionPump& pump) : watch_(watch), pump_(pump) {}

  std::string& received() override { return watch_.data; }

  next waitBeyond(std::size_t known) override {
    while (watch_.data.size() <= known && !watch_.dataEnded) pump_.once();
    return watch_.data.size() > known ? next::more : next::ended;
  }

 private:
  channelWatch& watch_;
  sessionPump& pump_;
};

// libssh 0.10 sends at most the peer's maximum packet size less this much
// per data packet; at this size or below it would send nothing, forever, in
// a loop that never touches the socket (below it the sum wraps around and
// the peer's limit is passed over).
constexpr std::uint32_t packetHeaderAllowance = 10;

// Whether the channel can carry the request line. The peer's maximum packet
// size shows only in the library's log; without it, nothing is written.
bool carriesData(const sshPeerLog& log) {
  const auto maximumPacket = log.maximumPacket();
  return maximumPacket && *maximumPacket > packetHeaderAllowance;
}

// From the TCP connection to the clean exit verdict; gives the response line.
result<std::string> exchange(const ipv4Endpoint& endpoint, fetchDeadline& deadline,
                             const sshPublicKey& pinned, ssh_key privateKey, ssh_key publicKey,
                             const std::string& line) {
  auto connection = tcpConnection::open(endpoint, deadline.at());
  if (!connection) return fail(unreachable);
  if (!deadline.watch(connection->shutdownFunction())) return fail(unreachable);

  channelWatch watch(connection->shutdownFunction());
  watch.pinned = &pinned;
  ssh_callbacks_struct sessionCallbacks{};
  ssh_callbacks_init(&sessionCallbacks);
  sessionCallbacks.userdata = &watch;
  sessionCallbacks.global_request_function = onGlobalRequest;
  sessionCallbacks.connect_status_function = onConnectStatus;
  ssh_channel_callbacks_struct channelCallbacks{};
  ssh_callbacks_init(&channelCallbacks);
  channelCallbacks.userdata = &watch;
  channelCallbacks.channel_data_function = onChannelData;
  channelCallbacks.channel_eof_function = onChannelEof;
  channelCallbacks.channel_close_function = onChannelClose;
  channelCallbacks.channel_exit_status_function = onExitStatus;
  channelCallbacks.channel_exit_signal_function = onExitSignal;

  // Declared before the session, so that it also sees the session's last words.
  sshPeerLog log;
  log.droppedChannelRequest = [&watch] {
    if (!watch.requestsClosed) watch.exitClean = false;
  };

  clientSession session;
  watch.session = session.get();
  if (!session.get() || !configure(session.get(), &sessionCallbacks)) return fail(unreachable);
  ssh_set_message_callback(session.get(), refuseMessage, nullptr);
  auto socket = connection->duplicate();
  if (!socket) return fail(unreachable);
  if (ssh_options_set(session.get(), SSH_OPTIONS_FD, &*socket) != SSH_OK) {
    closeSocket(*socket);
    return fail(unreachable);
  }
  const auto bounded = [&] { return untilDeadline(session.get(), deadline); };
  if (!bounded() || ssh_connect(session.get()) != SSH_OK || !watch.trusted()) return fail(unreachable);
  if (!logIn(session.get(), deadline, privateKey, publicKey) || !watch.trusted()) return fail(unreachable);

  // The callbacks go on before the channel opens: what arrives together
  // with the open confirmation is processed in the same call.
  sshChannel channel(ssh_channel_new(session.get()));
  const deadlineAtClose closing(session.get(), deadline);
  if (!channel || ssh_set_channel_callbacks(channel.get(), &channelCallbacks) != SSH_OK) return fail(unreachable);
  if (!bounded() || ssh_channel_open_session(channel.get()) != SSH_OK || !watch.trusted()) return fail(unreachable);
  if (!bounded() || ssh_channel_request_subsystem(channel.get(), readerSubsystem) != SSH_OK || !watch.trusted()) {
    return fail(unreachable);
  }
  // Checked right before the write, which reads the size once as it starts:
  // a later confirmation may have changed it.
  if (!carriesData(log)) return fail(unreachable);
  if (!bounded() || ssh_channel_write(channel.get(), line.data(), static_cast<std::uint32_t>(line.size())) !=
                        static_cast<int>(line.size())) {
    return fail(unreachable);
  }
  if (!bounded() || ssh_channel_send_eof(channel.get()) != SSH_OK || !watch.trusted()) return fail(unreachable);

  sessionPump pump(session, watch, deadline);
  channelFrameSource stream(watch, pump);
  auto answer = readReaderFrame(stream);
  if (!watch.trusted()) return fail(unreachable);
  if (!answer) return fail(noSingleAnswer);

  while (!watch.requestsClosed && !deadline.passed()) pump.once();
  if (!watch.requestsClosed || !watch.verdict() || !watch.trusted()) return fail(unreachable);
  return answer;
}

}  // namespace

const fetchSettings& productionFetchSettings() {
  static const fetchSettings settings{std::string(ReaderEndpoint), std::string(pinnedHostKey),
                                      readerFetchDeadline};
  return settings;
}

pageResult fetchPage(std::string_view path) { return fetchPageWith(path, productionFetchSettings()); }

pageResult fetchPageWith(std::string_view path, const fetchSettings& settings) {
  const auto parsed = parseReaderPath(path);
  if (!parsed) return failWith(pathRefused);
  fetchDeadline deadline(clock::now() + settings.deadline);

  const auto pinned = readerHostKeyFrom(settings.hostKey);
  if (!pinned) return std::unexpected(readerError(pinned.error()));

  if (!sshLibraryReady()) return failWith(notPrepared);
  ssh_key generated = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &generated) != SSH_OK) return failWith(notPrepared);
  const sshKey privateKey(generated);  // overwritten with zeros when released
  ssh_key derived = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(privateKey.get(), &derived) != SSH_OK) return failWith(notPrepared);
  const sshKey publicKey(derived);

  const auto line = readerRequestLine(settings.endpoint, *parsed);
  if (!line) return failWith(requestTooLarge);

  // The compiled-in endpoint is an IPv4 literal; an endpoint that is none
  // cannot be reached.
  const auto endpoint = parseIpv4Endpoint(settings.endpoint);
  if (!endpoint) return failWith(unreachable);
  const auto answer = exchange(*endpoint, deadline, *pinned, privateKey.get(), publicKey.get(), *line);
  if (!answer) return std::unexpected(readerError(answer.error()));
  return decodeReaderPage(*answer);
}
