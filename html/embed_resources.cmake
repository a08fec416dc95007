# Run with cmake -P: writes OUTPUT, a C++ source that holds PAGE_HTML,
# STYLE_CSS and LOGO_SVG byte for byte, as character arrays.
function(embed_array file symbol out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  set(${out} "constexpr char ${symbol}[${size} + 1] = {\n  ${bytes}'\\0'};\n" PARENT_SCOPE)
endfunction()

embed_array(${PAGE_HTML} pageHtml page_array)
embed_array(${STYLE_CSS} styleCss style_array)
embed_array(${LOGO_SVG} logoSvg logo_array)

set(content "// Generated from html/page.html, html/style.css and html/logo.svg; do not edit.
#include \"html/embedded_resources.h\"

namespace player {

namespace {
${page_array}
${style_array}
${logo_array}
}  // namespace

std::string_view embeddedPageHtml() { return {pageHtml, sizeof pageHtml - 1}; }
std::string_view embeddedStyleSheet() { return {styleCss, sizeof styleCss - 1}; }
std::string_view embeddedLogoSvg() { return {logoSvg, sizeof logoSvg - 1}; }

}  // namespace player
")

# Rewrite only on change, so an unchanged resource does not recompile.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} previous)
  if(previous STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
