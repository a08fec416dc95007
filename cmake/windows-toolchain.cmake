# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread
# model is the one whose libstdc++ has std::thread; the plain compiler names
# are the win32 model. Tests and discovery run under Wine.
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/windows-toolchain.cmake \
#         -DPLAYER_WINDOWS_PREFIX=/var/cache/player-libraries/windows-<recipe and versions> ...
#
# PLAYER_WINDOWS_PREFIX holds the statically cross-built C libraries
# (scripts/libraries/build-prefix windows); PLAYER_WINDOWS_BOOST_INCLUDE a folder with
# the Boost headers alone, never /usr/include, which would pull in glibc's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLAYER_WINDOWS_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PLAYER_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLAYER_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLAYER_WINDOWS_TRIPLE}-windres)

set(PLAYER_WINDOWS_PREFIX "" CACHE PATH "Prefix of the cross-built static libraries")
set(PLAYER_WINDOWS_BOOST_INCLUDE "" CACHE PATH "Folder holding only the boost/ headers")
# try_compile projects read this file again and need the same values.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PLAYER_WINDOWS_PREFIX PLAYER_WINDOWS_BOOST_INCLUDE)

set(CMAKE_FIND_ROOT_PATH /usr/${PLAYER_WINDOWS_TRIPLE})
if(PLAYER_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${PLAYER_WINDOWS_PREFIX})
  # pkg-config must see the prefix only, never the build machine's .pc files.
  set(ENV{PKG_CONFIG_LIBDIR} ${PLAYER_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level; keep <windows.h> small and free of min/max macros.
# Sections per function let the linker drop what the player never calls.
set(player_windows_flags "-D_WIN32_WINNT=0x0A00 -DWIN32_LEAN_AND_MEAN -DNOMINMAX -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${player_windows_flags}")
set(CMAKE_CXX_FLAGS_INIT "${player_windows_flags}")
# One self-contained .exe: libstdc++, libgcc and winpthreads linked in. No
# link time in the file header, so the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections -Wl,--no-insert-timestamp")

find_program(PLAYER_WINE wine)
if(PLAYER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLAYER_WINE})
endif()
