// The reader's answer is authenticated on the wire: one bit flipped by
// someone between the player and the reader makes the fetch fail, it never
// gives a page with the flipped text. The exchange negotiates AES-GCM with
// the reader, so this holds only where the SSH library checks the cipher's
// tag (a library that took EVP_DecryptFinal's 0 for success would let the
// flipped bit through).
#include <gtest/gtest.h>

#include <array>
#include <boost/asio.hpp>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/support/reader_servers.h"

using namespace player;

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Relays one connection to the reader and flips one bit of what the reader
// sends at the given offset (none: relays it as it is).
class tamperingRelay {
 public:
  tamperingRelay(unsigned short readerPort, std::optional<std::size_t> flipAt)
      : readerPort_(readerPort), flipAt_(flipAt), acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this] { relay(); });
  }
  ~tamperingRelay() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    client_.close(ignored);
    reader_.close(ignored);
    if (thread_.joinable()) thread_.join();
  }
  tamperingRelay(const tamperingRelay&) = delete;
  tamperingRelay& operator=(const tamperingRelay&) = delete;

  std::string endpoint() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  void relay() {
    boost::system::error_code error;
    acceptor_.accept(client_, error);
    if (error) return;
    reader_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), readerPort_), error);
    if (error) return;
    std::thread toReader([this] { pump(client_, reader_, std::nullopt); });
    pump(reader_, client_, flipAt_);
    toReader.join();
  }

  // Copies until either side ends, then ends both.
  static void pump(tcp::socket& from, tcp::socket& to, std::optional<std::size_t> flipAt) {
    std::array<char, 16384> buffer;
    std::size_t passed = 0;
    boost::system::error_code error;
    for (;;) {
      const std::size_t got = from.read_some(asio::buffer(buffer), error);
      if (error) break;
      if (flipAt && *flipAt >= passed && *flipAt < passed + got) buffer[*flipAt - passed] ^= 0x02;
      passed += got;
      asio::write(to, asio::buffer(buffer.data(), got), error);
      if (error) break;
    }
    from.shutdown(tcp::socket::shutdown_both, error);
    to.shutdown(tcp::socket::shutdown_both, error);
  }

  unsigned short readerPort_;
  std::optional<std::size_t> flipAt_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  tcp::socket client_{io_};
  tcp::socket reader_{io_};
  std::thread thread_;
};

// Letters only, so that a flipped bit (a to c) still reads as a page.
const std::string mainText(200'000, 'a');

pageResult fetchThroughRelay(std::optional<std::size_t> flipAt) {
  std::vector<sshKey> keys;
  keys.push_back(freshHostKey());
  const runningReader reader = startReader(std::move(keys), cleanAnswer(pageLine("Seite", mainText)));
  if (!reader.server) return std::unexpected(readerError(failure{"no reader"}));
  const tamperingRelay relay(reader.server->port(), flipAt);
  fetchSettings settings = reader.settings(5s);
  settings.endpoint = relay.endpoint();
  return fetchPageWith("/", settings);
}

TEST(ChannelIntegrity, TheRelayAloneChangesNothing) {
  const pageResult page = fetchThroughRelay(std::nullopt);
  ASSERT_TRUE(page.has_value()) << errorMessage(page.error());
  EXPECT_EQ(page->Text, mainText);
}

// Well past the handshake (a few KiB) and inside the answer's packets.
TEST(ChannelIntegrity, AFlippedBitInTheAnswerFailsTheFetch) {
  const pageResult page = fetchThroughRelay(100'000);
  ASSERT_FALSE(page.has_value()) << "a page with the flipped text came through";
  EXPECT_EQ(errorMessage(page.error()), "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.");
}

}  // namespace
