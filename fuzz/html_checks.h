#pragma once
// What a rendered page may contain where a value stands: no markup of its
// own, only the character references the page's escaping writes.
#include <string>
#include <string_view>

#include "ground/failure.h"

namespace player {

// The page's markup characters ("<", ">", quotes and each "&" that starts no
// reference of the escaping) in document order, the break opportunities of
// element text left out. Two renderings of the template with the same
// conditions and the same number of links have the same skeleton, whatever
// their values hold.
std::string markupSkeleton(std::string_view html);

// An escaped value as it stands in a quoted attribute or the title.
outcome checkEscapedValue(std::string_view escaped);

// An escaped value as it stands in element text: as above once its <wbr>
// are taken out, each of them between two characters and outside any
// reference, and no run without a space, line feed or <wbr> much longer
// than breakRunBytes.
outcome checkEscapedText(std::string_view escaped);

// An escaped href value: escaped as above, and no scheme but http, https
// and mailto once the browser has read its character references.
outcome checkEscapedLinkTarget(std::string_view escaped);

}  // namespace player
