#pragma once
// The independent hostile reader: tests/support/hostile_reader.py, an SSH
// server on python3-paramiko that misbehaves in one named way, started on
// 127.0.0.1 with a port it picks and the build's demo host key, and stopped
// when the object goes.
//
//   hostileReader reader("maximum-packet-size-10");
//   // ... PLAYER_TEST_READER_ENDPOINT=reader.endpoint() ...
#include <memory>
#include <string>

namespace player {

class backgroundProcess;

class hostileReader {
 public:
  // Throws when the server does not come up.
  explicit hostileReader(const std::string& behaviour);
  ~hostileReader();
  hostileReader(const hostileReader&) = delete;
  hostileReader& operator=(const hostileReader&) = delete;

  const std::string& endpoint() const { return endpoint_; }
  // What the server wrote on standard error so far (paramiko's complaints).
  std::string errorOutput() const;

 private:
  std::unique_ptr<backgroundProcess> process_;
  std::string endpoint_;
};

}  // namespace player
