# The page template, its style sheet and the logo are files of their own;
# they are turned into one generated source in the build tree, so the player
# needs no files at run time.
set(web_resource_files
  ${CMAKE_CURRENT_SOURCE_DIR}/page.html
  ${CMAKE_CURRENT_SOURCE_DIR}/style.css
  ${CMAKE_CURRENT_SOURCE_DIR}/logo.svg)
set(web_resource_source ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded_resources.cpp)

add_custom_command(
  OUTPUT ${web_resource_source}
  COMMAND ${CMAKE_COMMAND}
    -DOUTPUT=${web_resource_source}
    -DPAGE_HTML=${CMAKE_CURRENT_SOURCE_DIR}/page.html
    -DSTYLE_CSS=${CMAKE_CURRENT_SOURCE_DIR}/style.css
    -DLOGO_SVG=${CMAKE_CURRENT_SOURCE_DIR}/logo.svg
    -P ${CMAKE_CURRENT_SOURCE_DIR}/embed_resources.cmake
  DEPENDS ${web_resource_files} ${CMAKE_CURRENT_SOURCE_DIR}/embed_resources.cmake
  COMMENT "Embedding the page template, style sheet and logo"
  VERBATIM)

target_sources(player_html PRIVATE ${web_resource_source})
