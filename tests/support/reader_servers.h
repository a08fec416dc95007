#pragma once
// In-process reader servers for tests, on 127.0.0.1 with a port the system
// picks: the demo reader, and fault servers whose answers are scripts.
//
//   auto key = freshHostKey();
//   auto reader = startReader(key, cleanAnswer(pageLine("Seite")));
//   auto page = fetchPageWith("/", reader.settings(std::chrono::seconds(2)));
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "demo-reader/reader_server.h"
#include "exchange/fetch_page.h"

namespace player {

// A host key made for one test.
sshKey freshHostKey(enum ssh_keytypes_e type = SSH_KEYTYPE_ED25519, int bits = 0);
// The demo reader's own host key, the one the player build pins; throws
// std::runtime_error with the reason when it cannot be read.
sshKey pinnedDemoHostKey();
sshKey copyOf(ssh_key key);
// The key's public half as the player pins it: base64 of its wire form.
std::string pinnedText(ssh_key key);

// One step of a scripted answer; a fault case is a list of them.
struct serverAction {
  enum class kind { data, errorData, exitStatus, exitSignal, endOfFile, close, flush, keepAlive, openChannel };
  kind what;
  std::string bytes;
  std::uint32_t status = 0;
};
serverAction sendLine(std::string_view line);  // the line and a line feed
serverAction sendBytes(std::string bytes);
serverAction sendErrorBytes(std::size_t count);
serverAction exitWith(std::uint32_t status);
serverAction exitSignal(std::string name);
serverAction endOfFile();
serverAction closeChannel();
serverAction flushOutput();
serverAction keepAlive();
serverAction openChannel();  // towards the client, which must refuse it

readerAnswer scriptedAnswer(std::vector<serverAction> script);
readerServerBehaviour scriptedBehaviour(std::vector<serverAction> script);

// A valid page document, optionally padded with white space after it.
std::string pageLine(std::string_view title, std::string_view main = "Text", std::size_t totalBytes = 0);
// The answer of a reader that works: the line (a page titled "Seite"
// unless given), exit status 0, the end of the stream, the channel's close.
std::vector<serverAction> cleanAnswer(std::string_view line = pageLine("Seite"));

struct runningReader {
  std::unique_ptr<readerServer> server;
  std::string pinnedKey;  // base64 of the key the client is to trust

  std::string endpoint() const;
  fetchSettings settings(std::chrono::milliseconds deadline) const;
};

// The first key is the one the client pins.
runningReader startReader(std::vector<sshKey> keys, readerServerBehaviour behaviour);
runningReader startReader(std::vector<sshKey> keys, std::vector<serverAction> script);
runningReader startDemoReader(sshKey key);

}  // namespace player
