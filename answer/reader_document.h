#pragma once
// The strict check of the reader's response line and its turning into a page
// or a reader status.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "answer/reader_status.h"

namespace player {

// The document's size limits.
inline constexpr std::size_t maxReaderLineBytes = 1'048'576;  // the whole line
inline constexpr std::size_t maxMessageBytes = 4096;  // as written, quotation marks included
inline constexpr std::size_t maxTitleCharacters = 300;
inline constexpr std::size_t maxMainBytes = 524288;

// A page and no error, a readerStatus, or the one refusal message
// "Die Antwort des öffentlichen Lesers ist ungültig.".
pageResult decodeReaderPage(std::string_view line);

}  // namespace player
