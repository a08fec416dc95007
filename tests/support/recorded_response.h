#pragma once
// Records what the request handler writes, as a client would receive it:
// the header fields that went out with the status, then the body.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "handler/request_view.h"

namespace player {

class recordedResponse final : public responseWriter {
 public:
  bool reserve(std::size_t bytes) override {
    if (!roomForAnswers) return false;
    reserved = bytes;
    return true;
  }
  void setHeader(std::string_view name, std::string_view value) override {
    if (status == 0) pending_[std::string(name)] = std::string(value);
  }
  void writeStatus(int code) override {
    if (status != 0) return;
    status = code;
    headers = pending_;
  }
  bool write(std::string_view bytes) override {
    writeStatus(200);
    if (failWrites) return false;
    body += bytes;
    return true;
  }

  // The field as sent, nothing when it was not.
  const std::string* findHeader(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
  }
  // The same, empty when it was not sent.
  std::string header(const std::string& name) const {
    const std::string* found = findHeader(name);
    return found == nullptr ? std::string() : *found;
  }

  int status = 0;
  std::map<std::string, std::string> headers;  // as sent with the status
  std::string body;
  bool failWrites = false;  // the client has gone
  bool roomForAnswers = true;  // else the server's budget for answers is spent
  std::size_t reserved = 0;    // what the handler asked room for

 private:
  std::map<std::string, std::string> pending_;
};

}  // namespace player
