# What the player links. OpenSSL's libcrypto and libssh come from the static
# prefix that scripts/libraries/build-prefix makes from Debian 13's newest
# sources with our patches (the same recipe as for Windows); RE2, Boost.JSON
# and the C++ runtime from Debian 12's packages, linked statically too. Only
# glibc stays shared. scripts/libraries/check stops the configuration when
# any of them is older than the newest release Debian offers.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-dependencies.cmake)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/libraries_prefix.cmake)
player_libraries_prefix(linux)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS json)
pkg_check_modules(RE2 REQUIRED re2)
if(PLAYER_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(PLAYER_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

player_prefix_libraries()
set(LIBSSH_TARGET player_libssh)

find_library(player_re2_archive NAMES libre2.a REQUIRED NO_CACHE)
player_static_library(player_re2 ${player_re2_archive} "${RE2_INCLUDE_DIRS}")
target_link_libraries(player_re2 INTERFACE Threads::Threads)
set(RE2_TARGET player_re2)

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

# The programs users run carry their C++ runtime too; test and benchmark
# programs link Debian's shared GoogleTest and Benchmark, which bring the
# shared runtime, so they keep it.
set(PLAYER_STATIC_RUNTIME_OPTIONS -static-libstdc++ -static-libgcc)
