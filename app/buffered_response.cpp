/*
 * Collects an answer in memory; the first status wins and freezes the headers.
 */
#include "app/buffered_response.h"

namespace player {

void bufferedResponse::setHeader(std::string_view name, std::string_view value) {
  if (!statusSent_) message.set(boost::beast::string_view(name.data(), name.size()), value);
}

void bufferedResponse::writeStatus(int status) {
  if (statusSent_) return;
  statusSent_ = true;
  status_ = status;
}

bool bufferedResponse::write(std::string_view bytes) {
  // Fixes status 200 unless one was set, so headers must precede the first write.
  writeStatus(200);
  message.body().append(bytes);
  return true;
}

}  // namespace player
