# Every dependency is a Debian 12 package installed by scripts/setup.
# The Windows cross build finds the same libraries in its own prefix.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-dependencies.cmake)
  return()
endif()

# The C and C++ libraries are linked statically by default: a fetch then
# starts without loading a dozen shared libraries and running their start-up
# code, which costs more than the fetch's own work outside the cryptography.
# What the player gives up: a security update of these Debian packages
# reaches it only when it is built again. -DPLAYER_STATIC_LIBRARIES=OFF links
# Debian's shared libraries instead.
option(PLAYER_STATIC_LIBRARIES "Link libssh, OpenSSL, RE2 and Boost.JSON statically" ON)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(PLAYER_STATIC_LIBRARIES)
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  set(Boost_USE_STATIC_LIBS ON)
endif()
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS json)
find_package(libssh REQUIRED CONFIG)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
if(PLAYER_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PLAYER_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

# The programs users run keep their relative relocations packed (DT_RELR,
# which glibc 2.36 reads): the dynamic loader then walks a few kilobytes of
# bitmaps at every start instead of some 22,000 entries of 24 bytes. They
# stay position independent, so their addresses stay random.
include(CheckLinkerFlag)
check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" PLAYER_LINKER_PACKS_RELOCATIONS)
set(PLAYER_PROGRAM_LINK_OPTIONS)
if(PLAYER_LINKER_PACKS_RELOCATIONS)
  set(PLAYER_PROGRAM_LINK_OPTIONS "LINKER:-z,pack-relative-relocs")
endif()

# libssh's exported target name differs between its config files.
if(TARGET ssh)
  set(libssh_shared ssh)
elseif(TARGET ssh::ssh)
  set(libssh_shared ssh::ssh)
else()
  message(FATAL_ERROR "libssh found, but no ssh target")
endif()

if(NOT PLAYER_STATIC_LIBRARIES)
  set(LIBSSH_TARGET ${libssh_shared})
  set(RE2_TARGET PkgConfig::RE2)
  return()
endif()

function(player_static_library name library)
  find_library(${name}_archive NAMES lib${library}.a REQUIRED NO_CACHE)
  add_library(${name} STATIC IMPORTED)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${${name}_archive})
endfunction()

# Debian's libssh.a, with what it needs: libcrypto, zlib for the compression
# the player never negotiates, and stand-ins for GSS-API.
add_library(player_gssapi_unavailable STATIC ${CMAKE_CURRENT_LIST_DIR}/../reader/linking/gssapi_unavailable.cpp)
player_static_library(player_zlib z)
player_static_library(player_libssh ssh)
get_target_property(libssh_include ${libssh_shared} INTERFACE_INCLUDE_DIRECTORIES)
set_target_properties(player_libssh PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${libssh_include}")
target_link_libraries(player_libssh INTERFACE OpenSSL::Crypto player_zlib player_gssapi_unavailable Threads::Threads)
set(LIBSSH_TARGET player_libssh)

player_static_library(player_re2 re2)
set_target_properties(player_re2 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RE2_INCLUDE_DIRS}")
target_link_libraries(player_re2 INTERFACE Threads::Threads)
set(RE2_TARGET player_re2)

# The programs users run carry their C++ runtime too; test and benchmark
# programs link Debian's shared GoogleTest and Benchmark, which bring the
# shared runtime, so they keep it.
set(PLAYER_STATIC_RUNTIME_OPTIONS -static-libstdc++ -static-libgcc)
