#pragma once
// The small German sample site of the bundled demo reader: an overview,
// paged lists of pages and guestbook entries, single pages, entries and
// sites, and a search over all of it.
#include <string>
#include <string_view>

#include "demo-reader/reader_server.h"

namespace player {

// The response line, without its line feed, for one request as it arrived
// (the request line with its line feed). Unknown addresses get the status
// "missing", requests that are not well formed the status "error".
std::string demoReaderAnswer(std::string_view request);

// What the demo reader does on each connection: answers the request with
// demoReaderAnswer, then exit status 0, end of file and the close.
readerServerBehaviour demoReaderBehaviour();

// A page document as the reader sends it, without its line feed.
std::string pageAnswer(std::string_view title, std::string_view main);

}  // namespace player
