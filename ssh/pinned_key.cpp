/*
 * Turns base64 key text into a checked SSH public key or into a fingerprint. The strict path
 * compares the text with its own re-encoding, reads the type name from the decoded bytes, then has
 * libssh import and export the key; a key is returned only when all of that agrees. The
 * fingerprint path skips these checks, so getting a fingerprint does not show that the key is
 * valid.
 */
#include "ssh/pinned_key.h"

#include <openssl/evp.h>

#include <cstdint>
#include <optional>

#include "ground/base64.h"
#include "ground/build_constants.h"
#include "ssh/ssh_handles.h"

namespace player {

namespace {

constexpr std::size_t maxKeyTextBytes = 16384;

constexpr auto notSetUp = "Der öffentliche Leser ist nicht vollständig eingerichtet.";
constexpr auto invalidKey = "Die feste Serverkennung ist ungültig.";

// The first SSH string of the wire form names the key type.
std::optional<std::string> wireKeyType(std::string_view wire) {
  if (wire.size() < 4) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(wire[i])); };
  // The length is big-endian: bytes 0, 0, 0, 11 give 11, the length of "ssh-ed25519".
  const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
  // Subtracting from the size, which is at least 4 here, cannot wrap, whereas adding 4 to a huge
  // length could.
  if (length == 0 || length > wire.size() - 4) return std::nullopt;
  return std::string(wire.substr(4, length));
}

// libssh parses the layout that the type decides; exporting the key again and
// finding the same bytes shows that nothing follows the key.
bool isOneSshPublicKey(const std::string& type, std::string_view keyText) {
  const enum ssh_keytypes_e keyType = ssh_key_type_from_name(type.c_str());
  if (keyType == SSH_KEYTYPE_UNKNOWN) return false;
  ssh_key imported = nullptr;
  const std::string text(keyText);
  if (ssh_pki_import_pubkey_base64(text.c_str(), keyType, &imported) != SSH_OK) return false;
  const sshKey key(imported);
  // Several names can map to one key type, so the type is mapped back and only libssh's own name
  // for it passes.
  if (std::string_view(ssh_key_type_to_char(ssh_key_type(key.get()))) != type) return false;
  char* exported = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &exported) != SSH_OK) return false;
  const sshString again(exported);
  return keyText == again.get();
}

}  // namespace

result<sshPublicKey> readerHostKeyFrom(std::string_view keyText) {
  // Refused before any decoding, which bounds the work: 16384 characters pass, 16385 do not.
  if (keyText.empty() || keyText.size() > maxKeyTextBytes) return fail(notSetUp);
  const auto wire = decodeBase64(keyText, base64Form::strict);
  // Only the one canonical spelling: no line breaks, no white space.
  if (!wire || encodeBase64(*wire) != keyText) return fail(invalidKey);
  const auto type = wireKeyType(*wire);
  if (!type || !isOneSshPublicKey(*type, keyText)) return fail(invalidKey);
  return sshPublicKey{*type, *wire};
}

result<sshPublicKey> readerHostKey() { return readerHostKeyFrom(pinnedHostKey); }

std::string fingerprintOf(std::string_view keyText) {
  const auto wire = decodeBase64(keyText, base64Form::lenient);
  if (!wire || wire->empty()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_Digest(wire->data(), wire->size(), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  // A SHA-256 digest has 32 bytes, so 43 characters follow the prefix.
  return "SHA256:" + encodeBase64Unpadded(std::string_view(reinterpret_cast<const char*>(digest), digestLength));
}

std::string fingerprint() { return fingerprintOf(pinnedHostKey); }

}  // namespace player
