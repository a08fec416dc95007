# The resources of the Windows programs: an application manifest, the version
# information and an icon, which is drawn from the page's logo at build time.
# Everything here comes from files of the source tree and the project version,
# so the resources are the same bytes in every build.
enable_language(RC)
find_program(PLAYER_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(PLAYER_ICOTOOL icotool REQUIRED)

set(resources_dir ${CMAKE_CURRENT_BINARY_DIR}/resources)
set(logo ${PROJECT_SOURCE_DIR}/html/logo.svg)

# The sizes Windows asks for at 100 % to 250 % scaling; 256 is kept as PNG,
# the others as bitmaps, as older shells need them.
set(bitmap_sizes 16 20 24 32 40 48 64)
set(bitmap_pictures)
foreach(size ${bitmap_sizes} 256)
  set(picture ${resources_dir}/logo-${size}.png)
  add_custom_command(OUTPUT ${picture}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${resources_dir}
    COMMAND ${PLAYER_RSVG_CONVERT} --width=${size} --height=${size} --output=${picture} ${logo}
    DEPENDS ${logo} VERBATIM)
  if(size EQUAL 256)
    set(large_picture ${picture})
  else()
    list(APPEND bitmap_pictures ${picture})
  endif()
endforeach()
set(player_icon ${resources_dir}/player.ico)
add_custom_command(OUTPUT ${player_icon}
  COMMAND ${PLAYER_ICOTOOL} --create --output=${player_icon} ${bitmap_pictures} --raw=${large_picture}
  DEPENDS ${bitmap_pictures} ${large_picture} VERBATIM)

# Version numbers as the resource compiler wants them: four parts.
set(player_version_parts "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(player_version_dotted "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/player.manifest.in ${resources_dir}/player.manifest @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/player.rc.in ${resources_dir}/player.rc @ONLY)
set_source_files_properties(${resources_dir}/player.rc PROPERTIES
  OBJECT_DEPENDS "${player_icon};${resources_dir}/player.manifest")
set(PLAYER_PROGRAM_RESOURCES ${resources_dir}/player.rc)
