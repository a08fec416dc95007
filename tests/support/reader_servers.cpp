/*
 * Builds in-process SSH reader servers for tests from host keys and a behaviour. Small builders
 * each make one serverAction, a list of them becomes an answer that replays them on the channel,
 * and startReader moves keys and behaviour into a server on a loopback port. The runningReader it
 * returns gives the client the endpoint and pinned key that match that server.
 */
#include "tests/support/reader_servers.h"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <stdexcept>

#include "demo-reader/demo_site.h"

namespace player {

sshKey freshHostKey(enum ssh_keytypes_e type, int bits) {
  ssh_key key = nullptr;
  EXPECT_EQ(ssh_pki_generate(type, bits, &key), SSH_OK);
  return sshKey(key);
}

// Throws where freshHostKey only records a failure, because without the file there is no key to
// return.
sshKey pinnedDemoHostKey() {
  auto key = loadHostKey(DEMO_READER_HOST_KEY_FILE);
  if (!key) throw std::runtime_error(key.error().message);
  return std::move(*key);
}

// The duplicate has its own owner, so one key can be given to several servers although startReader
// consumes the keys it gets.
sshKey copyOf(ssh_key key) { return sshKey(ssh_key_dup(key)); }

std::string pinnedText(ssh_key key) {
  char* text = nullptr;
  EXPECT_EQ(ssh_pki_export_pubkey_base64(key, &text), SSH_OK);
  // The exported text is allocated by libssh and belongs to the caller; a null text gives an empty
  // string.
  const sshString owned(text);
  return owned ? std::string(owned.get()) : std::string();
}

serverAction sendLine(std::string_view line) {
  return {serverAction::kind::data, std::string(line) + "\n"};
}
serverAction sendBytes(std::string bytes) { return {serverAction::kind::data, std::move(bytes)}; }
serverAction sendErrorBytes(std::size_t count) { return {serverAction::kind::errorData, std::string(count, 'e')}; }
serverAction exitWith(std::uint32_t status) { return {serverAction::kind::exitStatus, {}, status}; }
serverAction exitSignal(std::string name) { return {serverAction::kind::exitSignal, std::move(name)}; }
serverAction endOfFile() { return {serverAction::kind::endOfFile, {}}; }
serverAction closeChannel() { return {serverAction::kind::close, {}}; }
serverAction flushOutput() { return {serverAction::kind::flush, {}}; }
serverAction keepAlive() { return {serverAction::kind::keepAlive, {}}; }
serverAction openChannel() { return {serverAction::kind::openChannel, {}}; }

readerAnswer scriptedAnswer(std::vector<serverAction> script) {
  // The lambda owns the script and only reads it, so the answer outlives the caller's list and
  // replays from the first step for another request. The request itself is ignored.
  return [script = std::move(script)](readerChannel& channel, std::string_view) {
    for (const auto& step : script) {
      switch (step.what) {
        case serverAction::kind::data: channel.write(step.bytes); break;
        case serverAction::kind::errorData: channel.writeStderr(step.bytes); break;
        case serverAction::kind::exitStatus: channel.exitStatus(step.status); break;
        case serverAction::kind::exitSignal: channel.exitSignal(step.bytes.c_str()); break;
        case serverAction::kind::endOfFile: channel.endOfFile(); break;
        case serverAction::kind::close: channel.close(); break;
        case serverAction::kind::flush: channel.flush(); break;
        case serverAction::kind::keepAlive: channel.keepAlive(); break;
        case serverAction::kind::openChannel: EXPECT_TRUE(channel.channelRefused()); break;
      }
    }
  };
}

readerServerBehaviour scriptedBehaviour(std::vector<serverAction> script) {
  readerServerBehaviour behaviour;
  behaviour.answer = scriptedAnswer(std::move(script));
  return behaviour;
}

std::string pageLine(std::string_view title, std::string_view main, std::size_t totalBytes) {
  std::string line = pageAnswer(title, main);
  // Pads but never cuts. The line feed that sendLine adds is not counted: a line padded to 100
  // bytes goes out as 101.
  if (line.size() < totalBytes) line.append(totalBytes - line.size(), ' ');
  return line;
}

std::vector<serverAction> cleanAnswer(std::string_view line) {
  // The close comes last, since the channel can carry no status or end of stream after it.
  return {sendLine(line), exitWith(0), endOfFile(), closeChannel()};
}

std::string runningReader::endpoint() const { return "127.0.0.1:" + std::to_string(server->port()); }

fetchSettings runningReader::settings(std::chrono::milliseconds deadline) const {
  return {endpoint(), pinnedKey, deadline};
}

runningReader startReader(std::vector<sshKey> keys, readerServerBehaviour behaviour) {
  runningReader reader;
  // Must run before the keys are moved into the server. Without keys the pinned text stays empty.
  if (!keys.empty()) reader.pinnedKey = pinnedText(keys.front().get());
  auto server = readerServer::start("127.0.0.1", 0, std::move(keys), std::move(behaviour));
  // A failed start fails the test but still returns, with a null server; endpoint and settings may
  // be called only when it is set.
  EXPECT_TRUE(server.has_value()) << (server ? "" : server.error().message);
  if (server) reader.server = std::move(*server);
  return reader;
}

runningReader startReader(std::vector<sshKey> keys, std::vector<serverAction> script) {
  return startReader(std::move(keys), scriptedBehaviour(std::move(script)));
}

runningReader startDemoReader(sshKey key) {
  std::vector<sshKey> keys;
  keys.push_back(std::move(key));
  return startReader(std::move(keys), demoReaderBehaviour());
}

}  // namespace player
