#include "http/buffered_response.h"

namespace player {

namespace {

// What a header field takes beside its name and value: Beast keeps each in
// a node of its own.
constexpr std::size_t fieldNodeBytes = 64;
// Spare room below this is not worth a copy of the body.
constexpr std::size_t spareBytesKept = 4096;

}  // namespace

bool bufferedResponse::reserve(std::size_t bytes) {
  if (held) return true;
  held = budget_.tryHold(bytes);
  return held.has_value();
}

void bufferedResponse::setHeader(std::string_view name, std::string_view value) {
  if (!statusSent_) message.set(boost::beast::string_view(name.data(), name.size()), value);
}

void bufferedResponse::writeStatus(int status) {
  if (statusSent_) return;
  statusSent_ = true;
  status_ = status;
}

bool bufferedResponse::write(std::string_view bytes) {
  writeStatus(200);
  message.body().append(bytes);
  return true;
}

void bufferedResponse::complete() {
  auto& body = message.body();
  if (body.capacity() - body.size() > spareBytesKept) body.shrink_to_fit();
  std::size_t bytes = body.capacity();
  for (const auto& field : message) bytes += field.name_string().size() + field.value().size() + fieldNodeBytes;
  if (held) {
    held->resize(bytes);
  } else {
    held = budget_.holdAnyway(bytes);
  }
}

}  // namespace player
