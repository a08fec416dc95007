#include "ssh/ssh_client_settings.h"

namespace player {

namespace {

constexpr auto readerUser = "tivra";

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

// The library would look up the user's home folder for its ~/.ssh, which a
// fetch never reads; a folder of its own spares the lookup in the user
// database (or the environment, or the Windows shell).
constexpr auto unusedSshDirectory = "/nonexistent";

}  // namespace

bool configureReaderClient(ssh_session session) {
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
         ssh_options_set(session, SSH_OPTIONS_COMPRESSION, "none") == SSH_OK;
}

}  // namespace player
