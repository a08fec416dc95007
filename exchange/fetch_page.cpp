#include "exchange/fetch_page.h"

#include <libssh/libssh.h>

#include <cstdint>
#include <string>

#include "address/reader_path.h"
#include "answer/reader_document.h"
#include "exchange/channel_watch.h"
#include "exchange/fetch_deadline.h"
#include "exchange/reader_frame.h"
#include "exchange/request_line.h"
#include "exchange/session_pump.h"
#include "ground/build_constants.h"
#include "ssh/pinned_key.h"
#include "ssh/ssh_client_settings.h"
#include "ssh/ssh_handles.h"
#include "ssh/tcp_connection.h"

namespace player {

namespace {

constexpr auto pathRefused = "Diese Leseradresse ist nicht erlaubt.";
constexpr auto requestTooLarge = "Die Leseranfrage ist zu groß.";
constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";
constexpr auto noSingleAnswer = "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.";

constexpr auto readerSubsystem = "tivra";

// The usual sequence: the method "none", then whether the key would do, then
// the signed request.
bool logIn(sessionPump& pump, ssh_session session, ssh_key privateKey, ssh_key publicKey) {
  const int none = pump.settle(SSH_AUTH_AGAIN, [&] { return ssh_userauth_none(session, nullptr); });
  if (none == SSH_AUTH_SUCCESS) return true;
  if (none == SSH_AUTH_ERROR || none == SSH_AUTH_AGAIN) return false;
  return pump.settle(SSH_AUTH_AGAIN, [&] { return ssh_userauth_try_publickey(session, nullptr, publicKey); }) ==
             SSH_AUTH_SUCCESS &&
         pump.settle(SSH_AUTH_AGAIN, [&] { return ssh_userauth_publickey(session, nullptr, privateKey); }) ==
             SSH_AUTH_SUCCESS;
}

// The whole line, in as many calls as the peer's window asks for. A channel
// that allows no data in a packet makes the library refuse the write.
bool writeLine(sessionPump& pump, ssh_channel channel, const std::string& line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const auto rest = static_cast<std::uint32_t>(line.size() - written);
    const int taken = ssh_channel_write(channel, line.data() + written, rest);
    if (taken < 0) return false;
    written += static_cast<std::size_t>(taken);
    if (written < line.size() && !pump.once()) return false;
  }
  return true;
}

// From the TCP connection to the clean exit verdict; gives the response line.
result<std::string> exchange(const ipv4Endpoint& endpoint, fetchDeadline& deadline,
                             const sshPublicKey& pinned, ssh_key privateKey, ssh_key publicKey,
                             const std::string& line) {
  auto connection = tcpConnection::open(endpoint, deadline.at());
  if (!connection) return fail(unreachable);
  if (!deadline.watch(connection->shutdownFunction())) return fail(unreachable);

  channelWatch watch(connection->shutdownFunction(), pinned);

  sshSession session;
  if (!session || !configureReaderClient(session.get()) || !watch.watchSession(session.get())) {
    return fail(unreachable);
  }
  auto socket = connection->duplicate();
  if (!socket || !session.useSocket(*socket)) return fail(unreachable);
  // No call of the library waits: every wait is the pump's, and each one
  // first has what arrives acknowledged at once.
  ssh_set_blocking(session.get(), 0);
  sessionPump pump(session, watch, deadline, *connection);
  if (pump.settle(SSH_AGAIN, [&] { return ssh_connect(session.get()); }) != SSH_OK || !watch.trusted()) {
    return fail(unreachable);
  }
  if (!logIn(pump, session.get(), privateKey, publicKey) || !watch.trusted()) return fail(unreachable);

  // The callbacks go on before the channel opens: what arrives together
  // with the open confirmation is processed in the same call.
  sshChannel channel(ssh_channel_new(session.get()));
  const deadlineAtClose closing(session.get(), deadline);
  if (!channel || !watch.watchChannel(channel.get())) return fail(unreachable);
  if (pump.settle(SSH_AGAIN, [&] { return ssh_channel_open_session(channel.get()); }) != SSH_OK ||
      !watch.trusted()) {
    return fail(unreachable);
  }
  if (pump.settle(SSH_AGAIN, [&] { return ssh_channel_request_subsystem(channel.get(), readerSubsystem); }) !=
          SSH_OK ||
      !watch.trusted()) {
    return fail(unreachable);
  }
  if (!writeLine(pump, channel.get(), line)) return fail(unreachable);
  // A repeated call finds the end-of-file already sent and gives SSH_OK;
  // what is left of it in the library's buffer goes out with the next polls.
  if (pump.settle(SSH_AGAIN, [&] { return ssh_channel_send_eof(channel.get()); }) != SSH_OK || !watch.trusted()) {
    return fail(unreachable);
  }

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
  if (!parsed) return fail(pathRefused);
  fetchDeadline deadline(fetchDeadline::clock::now() + settings.deadline);

  const sshPublicKey pinned = TRY(readerHostKeyFrom(settings.hostKey));

  TRY(sshLibraryReady());
  ssh_key generated = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &generated) != SSH_OK) return fail(secureConnectionNotPrepared);
  const sshKey privateKey(generated);  // overwritten with zeros when released
  ssh_key derived = nullptr;
  if (ssh_pki_export_privkey_to_pubkey(privateKey.get(), &derived) != SSH_OK) {
    return fail(secureConnectionNotPrepared);
  }
  const sshKey publicKey(derived);

  const auto line = readerRequestLine(settings.endpoint, *parsed);
  if (!line) return fail(requestTooLarge);

  // The compiled-in endpoint is an IPv4 literal; an endpoint that is none
  // cannot be reached.
  const auto endpoint = parseIpv4Endpoint(settings.endpoint);
  if (!endpoint) return fail(unreachable);
  return decodeReaderPage(TRY(exchange(*endpoint, deadline, pinned, privateKey.get(), publicKey.get(), *line)));
}

}  // namespace player
