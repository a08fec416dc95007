#pragma once
// The strict check of the reader's response line and its turning into a page
// or a reader status.
#include <cstdint>
#include <string_view>

#include "reader/reader_status.h"

// A page and no error, a readerStatus, or the one refusal message
// "Die Antwort des öffentlichen Lesers ist ungültig.".
pageResult decodeReaderPage(std::string_view line);
