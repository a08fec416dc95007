#pragma once
// The table of readers' faults (tests/support/reader_faults.json), one row
// per case: what the server does, what the fetch ends with and when. The
// fault server on libssh's server API plays the rows it can
// (libsshFaultServer); the paramiko reader (hostile_reader.py) plays its
// own from the same table.
//
//   for (const readerFault& row : readerFaults(faultPeer::libssh)) {
//     auto server = libsshFaultServer(row);
//     auto reader = startReader(std::move(server.keys), std::move(server.behaviour));
//     ...
//   }
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "demo-reader/reader_server.h"

namespace player {

enum class faultPeer { libssh, paramiko };

// What the fetch ends with.
struct faultOutcome {
  enum class kind { page, status, failure, pageOrFailure };
  kind what;
  std::string title;    // page, pageOrFailure
  std::string word;     // status
  std::string message;  // failure, pageOrFailure: the fetch's whole message
};

// When it ends: before the deadline could matter, at the deadline, or by it
// (the SSH library decides which).
enum class faultEnding { early, atTheDeadline, byTheDeadline };

struct readerFault {
  std::string name;
  faultOutcome outcome;
  faultEnding ends = faultEnding::early;
  bool requestArrives = true;
};

std::ostream& operator<<(std::ostream& out, const readerFault& row);
// The row's name as a test's name: "clean-answer" gives "clean_answer".
std::string testName(const readerFault& row);

// The rows the peer plays, in the table's order; throws std::runtime_error
// when the table cannot be read or a row is malformed.
const std::vector<readerFault>& readerFaults(faultPeer peer);

// The row on the fault server: its host keys (the client pins pinnedKey,
// which the server lacks for other-ed25519) and its behaviour.
struct faultServer {
  std::vector<sshKey> keys;
  std::string pinnedKey;
  readerServerBehaviour behaviour;
};
faultServer libsshFaultServer(const readerFault& row);

}  // namespace player
