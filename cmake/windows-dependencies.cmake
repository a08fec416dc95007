# The Windows cross build (cmake/windows-toolchain.cmake) takes the same
# libraries as the Linux build: the C and C++ ones statically from the prefix
# that scripts/libraries/build-prefix makes (the toolchain file's
# PLAYER_WINDOWS_PREFIX), Boost header-only from Debian's headers. The
# targets have the Linux build's names.
# No path of the build machine in the programs: the source and build folders
# go by fixed names in the file names that code keeps (assertions) and in the
# debug information, and Boost keeps no source locations (header paths) in
# its error codes.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=/source -ffile-prefix-map=${PROJECT_BINARY_DIR}=/build)
add_compile_definitions(BOOST_DISABLE_CURRENT_LOCATION)

include(${CMAKE_CURRENT_LIST_DIR}/libraries_prefix.cmake)
if(NOT PLAYER_WINDOWS_PREFIX)
  message(FATAL_ERROR "The Windows build needs -DPLAYER_WINDOWS_PREFIX (scripts/windows-build sets it)")
endif()
set(PLAYER_LIBRARIES_PREFIX ${PLAYER_WINDOWS_PREFIX})
player_libraries_prefix(windows)

find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
set(RE2_TARGET PkgConfig::RE2)
set(OPENSSL_USE_STATIC_LIBS ON)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(Threads REQUIRED)
find_package(libssh REQUIRED CONFIG)
set(LIBSSH_TARGET ssh)
if(PLAYER_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
if(PLAYER_BUILD_BENCHMARKS)
  message(FATAL_ERROR "The Windows build has no benchmarks: -DPLAYER_BUILD_BENCHMARKS=OFF")
endif()

# libcrypto needs the certificate store and Winsock; libssh names ws2_32 and
# iphlpapi itself; Asio's accept and connect extensions live in mswsock.
# libssh also names libcrypto.a by its path, so crypt32 must follow it too
# (the demo reader's key loading pulls in the certificate-store engine).
target_link_libraries(OpenSSL::Crypto INTERFACE crypt32 ws2_32)
target_link_libraries(${LIBSSH_TARGET} INTERFACE iphlpapi ws2_32 mswsock crypt32)

# Boost header-only. The cross compiler must see the boost/ folder alone:
# /usr/include on its include path would pull in glibc's headers.
set(boost_include ${PLAYER_WINDOWS_BOOST_INCLUDE})
if(NOT boost_include)
  set(boost_include ${CMAKE_BINARY_DIR}/boost-include)
  file(MAKE_DIRECTORY ${boost_include})
  if(NOT EXISTS ${boost_include}/boost)
    file(CREATE_LINK /usr/include/boost ${boost_include}/boost SYMBOLIC)
  endif()
endif()
if(NOT EXISTS ${boost_include}/boost/version.hpp)
  message(FATAL_ERROR "No Boost headers in ${boost_include}/boost")
endif()
file(STRINGS ${boost_include}/boost/version.hpp boost_version_line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX MATCH "[0-9]+$" boost_version "${boost_version_line}")
if(boost_version LESS 108100)
  message(FATAL_ERROR "Boost ${boost_version} in ${boost_include} is older than 1.81")
endif()

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${boost_include})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# Boost.JSON's compiled part, from its header-only form in one source file.
set(boost_json_source ${CMAKE_BINARY_DIR}/boost_json.cpp)
file(CONFIGURE OUTPUT ${boost_json_source} CONTENT "#include <boost/json/src.hpp>\n")
add_library(player_boost_json STATIC ${boost_json_source})
target_link_libraries(player_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS player_boost_json)
