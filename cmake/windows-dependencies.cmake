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
# The C++ runtime's headers as our patches mend them, found before the
# toolchain's own (std::atomic wait without futex loses wake-ups otherwise).
if(NOT EXISTS ${PLAYER_LIBRARIES_PREFIX}/include/c++-runtime/bits/atomic_wait.h)
  message(FATAL_ERROR "${PLAYER_LIBRARIES_PREFIX} has no patched C++ runtime headers (include/c++-runtime)")
endif()
include_directories(BEFORE SYSTEM ${PLAYER_LIBRARIES_PREFIX}/include/c++-runtime)

find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
set(RE2_TARGET PkgConfig::RE2)
find_package(Threads REQUIRED)
player_prefix_libraries()
set(LIBSSH_TARGET player_libssh)
if(PLAYER_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
endif()
if(PLAYER_BUILD_BENCHMARKS)
  message(FATAL_ERROR "The Windows build has no benchmarks: -DPLAYER_BUILD_BENCHMARKS=OFF")
endif()

# IPHLPAPI (libssh's and Asio's if_nametoindex) and MSWSOCK (Asio's
# AcceptEx) are no KnownDLLs: imported as usual, Windows would look for them
# in the program's own folder first, a Downloads folder for most users. They
# are imported with delay instead and load at their first call, by when the
# start-up hook has confined every search to System32
# (start/system_dlls_windows.cpp).
find_program(PLAYER_DLLTOOL ${PLAYER_WINDOWS_TRIPLE}-dlltool REQUIRED)
function(player_delay_import target dll)
  set(folder ${CMAKE_BINARY_DIR}/delay-imports)
  file(MAKE_DIRECTORY ${folder})
  list(JOIN ARGN "\n" exports)
  file(WRITE ${folder}/${target}.def "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  execute_process(
    COMMAND ${PLAYER_DLLTOOL} --input-def ${folder}/${target}.def --output-delaylib ${folder}/lib${target}.a
    RESULT_VARIABLE dlltool_result)
  if(NOT dlltool_result EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay imports of ${dll}")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${folder}/lib${target}.a)
endfunction()
player_delay_import(player_iphlpapi_delayed IPHLPAPI.dll if_nametoindex if_indextoname)
player_delay_import(player_mswsock_delayed MSWSOCK.dll AcceptEx GetAcceptExSockaddrs)

# libcrypto needs Winsock; libssh names ws2_32 and iphlpapi itself; Asio's
# accept extensions live in mswsock.
target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32)
target_link_libraries(${LIBSSH_TARGET} INTERFACE player_iphlpapi_delayed ws2_32)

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
target_link_libraries(Boost::headers INTERFACE player_iphlpapi_delayed player_mswsock_delayed ws2_32)

# Boost.JSON's compiled part, from its header-only form in one source file.
set(boost_json_source ${CMAKE_BINARY_DIR}/boost_json.cpp)
file(CONFIGURE OUTPUT ${boost_json_source} CONTENT "#include <boost/json/src.hpp>\n")
add_library(player_boost_json STATIC ${boost_json_source})
target_link_libraries(player_boost_json PUBLIC Boost::headers)
add_library(Boost::json ALIAS player_boost_json)
