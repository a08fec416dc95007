#pragma once
// One decoded reader page, as every front shows it.
#include <string>
#include <vector>

namespace player {

struct readerLink {
  std::string Label;  // unescaped, 1 to 180 characters, not blank
  std::string Path;   // a reader path exactly as written in the page text
};

struct readerPage {
  std::string Title;             // as received
  std::string Text;              // the display text, markup removed
  std::vector<readerLink> Links;  // at most 64, in the order of their markup
};

}  // namespace player
