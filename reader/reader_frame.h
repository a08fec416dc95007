#pragma once
// The reader's answer on the data stream: exactly one line, then the end.
//
//   memoryStream answer("{}\n");            // a test's own byte stream
//   auto line = readReaderFrame(answer);    // "{}"
#include <cstddef>
#include <span>
#include <string>

#include "reader/failure.h"

// A stream of bytes read in pieces.
class byteStream {
 public:
  virtual ~byteStream() = default;
  // Up to buffer.size() bytes; 0 only at the end of the stream. A failure
  // means the stream broke down in some other way.
  virtual result<std::size_t> readSome(std::span<char> buffer) = 0;
};

// The longest acceptable line, its line feed included.
inline constexpr std::size_t maxReaderFrameBytes = 1'048'576;

// The response line without its line feed; fails with "invalid reader frame"
// or "multiple reader frames". Never takes more than maxReaderFrameBytes + 1
// bytes from the stream.
result<std::string> readReaderFrame(byteStream& stream);
