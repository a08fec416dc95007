#pragma once
// The one reader server key the player trusts, compiled in as pinnedHostKey.
#include <string>
#include <string_view>

#include "ground/failure.h"

namespace player {

struct sshPublicKey {
  std::string type;  // the key type named in the wire form, e.g. "ssh-ed25519"
  std::string wire;  // the key's SSH wire form (RFC 4253 section 6.6)
};

// The strict check of the compiled-in key; fails with a German message.
result<sshPublicKey> readerHostKey();
// The same check for a given key text (tests point fetches at their own keys).
result<sshPublicKey> readerHostKeyFrom(std::string_view keyText);

// "SHA256:" and the unpadded base64 of the key's digest, or the empty text
// when the key text does not decode to any bytes.
std::string fingerprint();
std::string fingerprintOf(std::string_view keyText);

}  // namespace player
