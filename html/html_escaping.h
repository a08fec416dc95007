#pragma once
// Every HTML escaping of the player, one for each kind of place where it
// writes a value:
//
//   appendTextEscaped    element text: as appendHtmlEscaped, and a <wbr> in
//                        every run of breakRunBytes bytes without a space or a
//                        line feed, between two characters
//   appendHtmlEscaped    the document title, a double-quoted attribute value:
//                        & < > " ' + as character references, NUL as U+FFFD
//   appendUrlEscaped     the whole value of a link's href: a scheme other than
//                        http, https or mailto becomes refusedUrl, then the
//                        URL's own escaping (ground/percent_coding.h), then
//                        the attribute escaping above
//   appendRedirectEscaped  the href of the redirect body: only & < > " ',
//                        as the HTTP platform's redirect writes it
#include <cstddef>
#include <string>
#include <string_view>

namespace player {

// A browser that may wrap text anywhere searches a line's break within the
// whole run without a break opportunity, for every line: a run of hundreds
// of kilobytes keeps its tab busy for half a minute. A <wbr> in every run of
// this many bytes keeps each search short and adds no character to the text.
inline constexpr std::size_t breakRunBytes = 256;

void appendTextEscaped(std::string& out, std::string_view text);
void appendHtmlEscaped(std::string& out, std::string_view text);
void appendUrlEscaped(std::string& out, std::string_view url);
void appendRedirectEscaped(std::string& out, std::string_view text);

// What a refused link target becomes.
inline constexpr std::string_view refusedUrl = "#refused";

}  // namespace player
