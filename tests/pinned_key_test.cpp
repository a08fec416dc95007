/*
 * Checks how a pinned host key gets from base64 text to wire bytes, to a parsed key and to a
 * fingerprint. Parsing demands the strict base64 form while the fingerprint takes the lenient one,
 * so some texts are refused as keys and still have a fingerprint. The build's own public key file
 * supplies the good input and ssh-keygen is the independent reference, so the tests need both on
 * the machine.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "ground/base64.h"
#include "ground/build_constants.h"
#include "ssh/pinned_key.h"
#include "tests/support/child_process.h"

using namespace player;

namespace {

constexpr auto notSetUp = "Der öffentliche Leser ist nicht vollständig eingerichtet.";
constexpr auto invalidKey = "Die feste Serverkennung ist ungültig.";

std::string publicKeyFile() { return std::string(DEMO_READER_HOST_KEY_FILE) + ".pub"; }

// The base64 field of an OpenSSH public key line.
std::string keyTextOf(const std::string& file) {
  // The line holds the type, the key text and perhaps a comment, so the second word is wanted. If
  // the file cannot be read, both strings stay empty and so does the result.
  std::ifstream in(file);
  std::string type, text;
  in >> type >> text;
  return text;
}

TEST(PinnedKey, FingerprintEqualsWhatSshKeygenPrints) {
  const processResult listed = runProcess("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", publicKeyFile()});
  ASSERT_EQ(listed.exitStatus, 0) << listed.standardError;
  std::istringstream words(listed.standardOutput);
  std::string bits, shown;
  words >> bits >> shown;

  const std::string ours = fingerprintOf(keyTextOf(publicKeyFile()));
  EXPECT_EQ(ours, shown);
  // "SHA256:" takes 7 characters and the 32 hash bytes take 43 in unpadded base64.
  EXPECT_EQ(ours.size(), 50u);
  EXPECT_EQ(fingerprint(), fingerprintOf(pinnedHostKey));
}

TEST(PinnedKey, TheBuildsOwnKeyIsAnEd25519Key) {
  const auto key = readerHostKey();
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->type, "ssh-ed25519");
  // Two length fields of 4 bytes, the 11-byte type name and the 32-byte key make 51 bytes, which
  // base64 turns into 68 characters without padding.
  EXPECT_EQ(key->wire.size(), 51u);
  EXPECT_EQ(pinnedHostKey.size(), 68u);
}

TEST(PinnedKey, RefusesEveryOtherForm) {
  const std::string good = keyTextOf(publicKeyFile());
  std::string withLineFeed = good;
  withLineFeed.insert(20, "\n");
  // Two bits of the "R" hold no data; they must be zero.
  const std::string spareBits = encodeBase64(*decodeBase64(good, base64Form::strict)).substr(0, 64) + "AAR=";
  std::string trailing = *decodeBase64(good, base64Form::strict);
  trailing += '\0';

  // A text of 16384 characters is still read as a key. 16388 is the next multiple of four, so its
  // length and not its form gets it refused, with the same message as an empty text.
  const struct {
    std::string name;
    std::string text;
    std::string message;
    bool hasFingerprint;
  } cases[] = {
      {"empty", "", notSetUp, false},
      {"too long", std::string(16388, 'A'), notSetUp, true},
      {"longest allowed, then not a key", std::string(16384, 'A'), invalidKey, true},
      {"line feed inserted", withLineFeed, invalidKey, true},
      {"non-zero spare bits", spareBits, invalidKey, true},
      {"not base64", "ssh-ed25519", invalidKey, false},
      {"incomplete padding", good.substr(0, good.size() - 1), invalidKey, false},
      {"bytes that are no key", encodeBase64("these bytes are no SSH key"), invalidKey, true},
      {"a byte after the key", encodeBase64(trailing), invalidKey, true},
  };
  for (const auto& c : cases) {
    const auto key = readerHostKeyFrom(c.text);
    ASSERT_FALSE(key) << c.name;
    EXPECT_EQ(key.error().message, c.message) << c.name;
    EXPECT_EQ(!fingerprintOf(c.text).empty(), c.hasFingerprint) << c.name;
  }
  // The lenient reading passes over line breaks: the same fingerprint.
  EXPECT_EQ(fingerprintOf(withLineFeed), fingerprintOf(good));
}

TEST(Base64, StrictAndLenientForms) {
  EXPECT_EQ(decodeBase64("QQ==", base64Form::strict), "A");
  // "R" is 17, binary 010001, and only its first two bits belong to the byte. The last four, 0001,
  // are not zero, which the strict form refuses.
  EXPECT_EQ(decodeBase64("QR==", base64Form::strict), std::nullopt);
  EXPECT_EQ(decodeBase64("QR==", base64Form::lenient), "A");
  EXPECT_EQ(decodeBase64("QU\r\nI=", base64Form::lenient), "AB");
  EXPECT_EQ(decodeBase64("QU\r\nI=", base64Form::strict), std::nullopt);
  // string_view literals, so that the NUL byte is part of its row.
  using namespace std::string_view_literals;
  for (const std::string_view broken : {"QQ="sv, "Q==="sv, "QQ=A"sv, "QQ =="sv, "Q\x00=="sv, "QQ\x00="sv, "QUJD\n"sv}) {
    EXPECT_EQ(decodeBase64(broken, base64Form::strict), std::nullopt) << testing::PrintToString(broken);
  }
  // A NUL is no line break: the lenient form refuses it as well.
  for (const std::string_view withNul : {"Q\x00=="sv, "QQ\x00="sv}) {
    EXPECT_EQ(withNul.size(), 4u);
    EXPECT_EQ(decodeBase64(withNul, base64Form::lenient), std::nullopt) << testing::PrintToString(withNul);
  }
  EXPECT_EQ(decodeBase64("", base64Form::strict), "");
  EXPECT_EQ(encodeBase64("AB"), "QUI=");
  EXPECT_EQ(encodeBase64Unpadded("AB"), "QUI");
}

TEST(PinnedKey, AcceptsOtherKeyTypesInCanonicalForm) {
  const std::string dir = ::testing::TempDir();
  const std::string file = dir + "/pinned_key_test_ecdsa";
  // ssh-keygen asks before it overwrites a key, so leftovers of an earlier run must go first. On a
  // first run there is nothing to remove, hence the ignored results.
  std::remove(file.c_str());
  std::remove((file + ".pub").c_str());
  ASSERT_EQ(runProcess("/usr/bin/ssh-keygen", {"-q", "-t", "ecdsa", "-N", "", "-f", file}).exitStatus, 0);
  const auto key = readerHostKeyFrom(keyTextOf(file + ".pub"));
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->type, "ecdsa-sha2-nistp256");
}

}  // namespace
