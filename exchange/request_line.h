#pragma once
// The one request line of a fetch: a compact JSON object and a line feed.
//
//   auto path = parseReaderPath("/search?q=Hallo%20Welt");
//   auto line = readerRequestLine("127.0.0.1:4242", *path);
//   // {"tivra":1,"method":"get","host":"127.0.0.1:4242","path":"/search","query":{"q":"Hallo Welt"}}\n
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "address/reader_path.h"

namespace player {

struct readerRequest {
  std::int64_t Tivra = 1;           // the protocol version
  std::string Method = "get";
  std::string Host;                 // the reader endpoint
  std::string Path;                 // the path part of the reader path
  std::optional<std::string> Query;  // the search text "q"; absent without a query part
};

// The request line with its line feed fits in this many bytes.
inline constexpr std::size_t maxRequestLineBytes = 4096;

// Nothing when the query cannot be decoded.
std::optional<readerRequest> makeReaderRequest(std::string_view host, const parsedReaderPath& path);

// The JSON text and its line feed; nothing when it cannot be written or the
// line would be longer than maxRequestLineBytes.
std::optional<std::string> requestLine(const readerRequest& request);

// Both steps together.
std::optional<std::string> readerRequestLine(std::string_view host, const parsedReaderPath& path);

}  // namespace player
