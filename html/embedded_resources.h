#pragma once
// The page's resources, kept in files of their own in html/ and compiled in
// when the player is built (html/web.cmake).
#include <string_view>

namespace player {

std::string_view embeddedPageHtml();    // html/page.html, the page template
std::string_view embeddedStyleSheet();  // html/style.css
std::string_view embeddedLogoSvg();     // html/logo.svg

}  // namespace player
