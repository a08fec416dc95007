#pragma once
// The reader's answer on the data stream: exactly one line, then the end.
// The stream gathers into one buffer as it arrives; the rules are checked
// on that buffer in place and the line is handed on without a copy.
//
//   memoryFrameSource answer("{}\n");       // a test's own source
//   auto line = readReaderFrame(answer);    // "{}"
#include <cstddef>
#include <string>

#include "answer/reader_document.h"
#include "ground/failure.h"

namespace player {

// The longest acceptable line, its line feed included: the most the
// document may hold.
inline constexpr std::size_t maxReaderFrameBytes = maxReaderLineBytes;
// The most a source keeps of the stream: one byte more than the longest
// line, so that a longest line followed by more data is told apart from a
// longest line followed by the end. Bytes beyond it are dropped.
inline constexpr std::size_t readerFrameReadLimit = maxReaderFrameBytes + 1;

// The data stream as one growing buffer.
class frameSource {
 public:
  enum class next { more, ended, broken };

  virtual ~frameSource() = default;
  // Every byte received so far, in order; at most readerFrameReadLimit of
  // them. The frame reader takes the buffer over once it has decided.
  virtual std::string& received() = 0;
  // Waits until received() holds more than `known` bytes (more), or the
  // stream has ended without them (ended) or broken down (broken).
  virtual next waitBeyond(std::size_t known) = 0;
};

// The response line without its line feed; fails with "invalid reader frame"
// or "multiple reader frames". Never waits for more once the source holds
// readerFrameReadLimit bytes: reaching the limit counts as the end.
result<std::string> readReaderFrame(frameSource& source);

}  // namespace player
