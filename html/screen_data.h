#pragma once
// What one rendering of the page reads. The request handler fills a fresh
// record per page request; the template only reads it.
#include <string>

#include "page/reader_page.h"

namespace player {

struct screenData {
  readerPage page;      // Title, Text and Links, read as fields of the record itself
  std::string Address;  // readerAddressPrefix and the reader path
  std::string Warning;  // one sentence; empty means none
  std::string Pin;      // the fingerprint text of the pinned key
  std::string Query;    // shown in the search box
  std::string Version;  // playerVersion
  bool Active = false;  // the reader answered over the verified connection
};

}  // namespace player
