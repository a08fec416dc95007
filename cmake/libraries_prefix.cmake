# The prefix of OpenSSL and libssh for PLATFORM (linux or windows), made or
# found by the recipe, and the check that nothing older than the newest
# release is linked. -DPLAYER_LIBRARIES_PREFIX=DIR takes a prefix as it is
# (it is checked all the same); PLAYER_LIBRARIES_CACHE names the recipe's
# cache (default /var/cache/player-libraries).
set(PLAYER_LIBRARIES_PREFIX "" CACHE PATH "Prefix of the statically built OpenSSL and libssh (empty: the recipe's)")
set(PLAYER_LIBRARIES_CACHE "$ENV{PLAYER_LIBRARIES_CACHE}" CACHE PATH "Cache folder of the library recipe")
set(PLAYER_LIBRARIES_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/../scripts/libraries)

function(player_libraries_prefix platform)
  set(cache_arguments)
  if(PLAYER_LIBRARIES_CACHE)
    set(cache_arguments ${PLAYER_LIBRARIES_CACHE})
  endif()
  set(prefix ${PLAYER_LIBRARIES_PREFIX})
  if(NOT prefix)
    # Quick when the prefix is cached: the recipe reads Debian's indexes and
    # builds only what a newer source or recipe asks for.
    message(STATUS "Libraries: the recipe's prefix for ${platform}")
    execute_process(
      COMMAND ${PLAYER_LIBRARIES_SCRIPTS}/build-prefix ${platform} ${cache_arguments}
      OUTPUT_VARIABLE prefix OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE recipe_result)
    if(NOT recipe_result EQUAL 0)
      message(FATAL_ERROR "The library recipe failed (see its lines above)")
    endif()
  endif()
  if(NOT EXISTS ${prefix}/libraries.tsv)
    message(FATAL_ERROR "${prefix} is no prefix of the library recipe (no libraries.tsv)")
  endif()
  execute_process(
    COMMAND ${PLAYER_LIBRARIES_SCRIPTS}/check ${platform} ${prefix} ${cache_arguments}
    RESULT_VARIABLE check_result)
  if(NOT check_result EQUAL 0)
    message(FATAL_ERROR "The build would link a library older than the newest release (see above)")
  endif()
  set(PLAYER_LIBRARIES_IN_USE ${prefix} CACHE INTERNAL "The prefix this build links")
  # The prefix's headers go by a fixed name in the debug information.
  add_compile_options(-ffile-prefix-map=${prefix}=/libraries)
  set(PLAYER_LIBRARIES_PREFIX ${prefix} PARENT_SCOPE)
endfunction()

# A static library as an imported target.
function(player_static_library name archive include)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${archive} INTERFACE_INCLUDE_DIRECTORIES "${include}")
endfunction()

# OpenSSL::Crypto and player_libssh from the prefix, with nothing the
# libraries' own CMake files would add to the link.
function(player_prefix_libraries)
  find_package(Threads REQUIRED)
  player_static_library(OpenSSL::Crypto ${PLAYER_LIBRARIES_PREFIX}/lib/libcrypto.a ${PLAYER_LIBRARIES_PREFIX}/include)
  target_link_libraries(OpenSSL::Crypto INTERFACE Threads::Threads)
  player_static_library(player_libssh ${PLAYER_LIBRARIES_PREFIX}/lib/libssh.a ${PLAYER_LIBRARIES_PREFIX}/include)
  target_link_libraries(player_libssh INTERFACE OpenSSL::Crypto Threads::Threads)
  # Built static, libssh's headers must not ask for its DLL.
  target_compile_definitions(player_libssh INTERFACE LIBSSH_STATIC)
endfunction()
