// The bundled demo reader: serves the sample site over SSH until SIGINT or
// SIGTERM, or until its run file is removed.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <memory>
#include <optional>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "demo-reader/demo_site.h"
#include "demo-reader/reader_server.h"
#include "demo-reader/run_file.h"

namespace player {

namespace {

// The default key path is joined in by the preprocessor, so the macro has to be a string literal.
constexpr auto usage =
    "Aufruf: demo-reader [-listen ADRESSE:PORT] [-hostkey DATEI] [-runfile DATEI]\n"
    "  -listen   IPv4-Adresse und Port (Standard 127.0.0.1:4242; bei Port 0 wählt das System\n"
    "             einen und die Adresse wird ausgegeben)\n"
    "  -hostkey  privater ed25519-Schlüssel des Servers (Standard " DEMO_READER_DEFAULT_HOST_KEY ")\n"
    "  -runfile  wird angelegt, sobald Verbindungen angenommen werden; wer sie löscht, beendet den Leser\n";

struct options {
  std::string address = "127.0.0.1";
  std::uint16_t port = 4242;
  std::string hostKey = DEMO_READER_DEFAULT_HOST_KEY;
  std::string runFile;  // empty: none
};

// Splits at the last colon and leaves the options untouched on a fault. The address is not
// examined here; readerServer::start refuses what is not IPv4.
bool parseListen(std::string_view text, options& into) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  const auto digits = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Digits must fill the rest of the text, so "4242x" fails. The range is checked before the cast,
  // which would turn 70000 into 4464.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || port > 65535) return false;
  into.address = text.substr(0, colon);
  into.port = static_cast<std::uint16_t>(port);
  return true;
}

// Nothing on a fault; the caller prints the usage.
std::optional<options> parseOptions(int argc, char** argv) {
  options parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Every option takes a value, so a lone last word is a fault whatever it says.
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (option == "-listen") {
      if (!parseListen(value, parsed)) return std::nullopt;
    } else if (option == "-hostkey") {
      parsed.hostKey = value;
    } else if (option == "-runfile" && !value.empty()) {
      parsed.runFile = value;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

}  // namespace

}  // namespace player

// Exits with 2 for a wrong call, 1 when the start fails and 0 after an orderly stop.
int main(int argc, char** argv) {
  using namespace player;
  const auto parsed = parseOptions(argc, argv);
  if (!parsed) {
    std::fputs(usage, stderr);
    return 2;
  }
  auto key = loadHostKey(parsed->hostKey);
  if (!key) {
    std::fprintf(stderr, "demo-reader: %s\n", key.error().message.c_str());
    return 1;
  }
  std::vector<sshKey> keys;
  keys.push_back(std::move(*key));

  // The signals are caught before the server's threads start, so that none
  // of them receives one.
  boost::asio::io_context signals;
  boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
  // The handler has nothing to do: the pending wait itself keeps run() from returning at once, and
  // its end takes that work away.
  stopSignals.async_wait([](const boost::system::error_code&, int) {});

  auto server = readerServer::start(parsed->address, parsed->port, std::move(keys), demoReaderBehaviour());
  if (!server) {
    std::fprintf(stderr, "demo-reader: %s\n", server.error().message.c_str());
    return 1;
  }
  // Whoever let the system pick the port needs to learn it.
  const std::string endpoint = parsed->address + ":" + std::to_string((*server)->port());
  if (parsed->port == 0) {
    std::printf("%s\n", endpoint.c_str());
    // Into a pipe the output is buffered, and the program goes on to block in run(), so a waiting
    // reader would not see the address.
    std::fflush(stdout);
  }
  // Declared after signals and therefore destroyed before it, as watching uses that context.
  std::unique_ptr<runFile> running;
  if (!parsed->runFile.empty()) {
    // Created only once the server listens, so whoever sees the file can connect. The endpoint
    // handed over holds the real port, even when 0 was asked for.
    auto created = runFile::create(parsed->runFile, endpoint);
    if (!created) {
      std::fprintf(stderr, "demo-reader: %s\n", created.error().message.c_str());
      (*server)->stop();
      return 1;
    }
    running = std::move(*created);
    running->watch(signals, [&signals] { signals.stop(); });
  }

  // Blocks here while the server's own threads handle the connections.
  signals.run();
  (*server)->stop();
  return 0;
}
