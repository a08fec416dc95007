#pragma once
// Every HTML escaping of the player, one for each kind of place where it
// writes a value:
//
//   appendHtmlEscaped    page text, the title, a double-quoted attribute value:
//                        & < > " ' + as character references, NUL as U+FFFD
//   appendUrlEscaped     the whole value of a link's href: a scheme other than
//                        http, https or mailto becomes refusedUrl, then the
//                        URL's own escaping (reader/percent_coding.h), then
//                        the attribute escaping above
//   appendRedirectEscaped  the href of the redirect body: only & < > " ',
//                        as the HTTP platform's redirect writes it
#include <string>
#include <string_view>

namespace player {

void appendHtmlEscaped(std::string& out, std::string_view text);
void appendUrlEscaped(std::string& out, std::string_view url);
void appendRedirectEscaped(std::string& out, std::string_view text);

// What a refused link target becomes.
inline constexpr std::string_view refusedUrl = "#refused";

}  // namespace player
