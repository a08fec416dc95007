// OpenSSL in the player takes nothing from outside: a hostile configuration
// file or processor flags in the environment leave a fetch as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/reader_servers.h"

using namespace player;

namespace {

// Each of these makes OpenSSL refuse every algorithm the player needs, or
// crash, once it heeds it.
const std::string onlyFipsAlgorithms = R"(openssl_conf = openssl_init
[openssl_init]
alg_section = algorithms
[algorithms]
default_properties = fips=yes
)";
// Once a configuration activates a provider, OpenSSL no longer loads the default one by itself,
// and the base provider has no ciphers, digests or key exchanges.
const std::string onlyTheBaseProvider = R"(openssl_conf = openssl_init
[openssl_init]
providers = provider_section
[provider_section]
base = base_section
[base_section]
activate = 1
)";
// Instructions this processor may lack (AVX-512 among them).
const std::string everyProcessorFeature = "0xffffffffffffffff:0xffffffffffffffff";

// Gives each test a running demo reader and a folder of its own for configuration files; fetchWith
// runs the real program against that reader.
class CryptoStart : public ::testing::Test {
 protected:
  void SetUp() override {
    reader = startDemoReader(pinnedDemoHostKey());
    // The port belongs to this server while it runs, so test processes running at the same time
    // get different folders.
    folder = std::filesystem::temp_directory_path() /
             ("player-crypto-start-" + std::to_string(reader.server->port()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string configurationFile(const std::string& name, const std::string& text) const {
    const auto path = folder / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a program is started with its path.
    std::ofstream(path) << text;
    return path.string();
  }

  processResult fetchWith(const std::map<std::string, std::string>& environment) const {
    processOptions options;
    options.environment = environment;
    // Set after the row's variables are copied, so no row can point the program at another reader.
    options.environment["PLAYER_TEST_READER_ENDPOINT"] = reader.endpoint();
    return runProcess(PLAYER_TEST_ENDPOINT_BINARY, {"-get", "/pages"}, options);
  }

  runningReader reader;
  std::filesystem::path folder;
};

TEST_F(CryptoStart, HostileEnvironmentLeavesTheFetchAsItIs) {
  // The fetch without extra variables is the measure for the rows below.
  const processResult plain = fetchWith({});
  ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
  // Without this, two empty outputs would compare equal and prove nothing.
  ASSERT_NE(plain.standardOutput, "");

  const struct {
    std::string name;
    std::map<std::string, std::string> environment;
  } cases[] = {
      {"configuration allowing FIPS algorithms only",
       {{"OPENSSL_CONF", configurationFile("fips.cnf", onlyFipsAlgorithms)}}},
      {"configuration activating the base provider only",
       {{"OPENSSL_CONF", configurationFile("base.cnf", onlyTheBaseProvider)}}},
      {"processor flags claiming every feature", {{"OPENSSL_ia32cap", everyProcessorFeature}}},
      {"all of them",
       {{"OPENSSL_CONF", configurationFile("both.cnf", onlyFipsAlgorithms)},
        {"OPENSSL_ia32cap", everyProcessorFeature},
        {"OPENSSL_MODULES", folder.string()},
        {"OPENSSL_ENGINES", folder.string()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const processResult ran = fetchWith(c.environment);
    EXPECT_EQ(ran.exitStatus, 0);
    // A fetch that succeeds but prints a warning from the library fails here.
    EXPECT_EQ(ran.standardError, "");
    EXPECT_EQ(ran.standardOutput, plain.standardOutput);
  }
}

}  // namespace
