# Platform files are named *_posix.cpp and *_windows.cpp; a folder's sources
# are all its .cpp files minus those of the other platform and the entry
# points (main_<platform>.cpp), which only programs take.
if(WIN32)
  set(PLAYER_PLATFORM windows)
  set(PLAYER_OTHER_PLATFORM posix)
else()
  set(PLAYER_PLATFORM posix)
  set(PLAYER_OTHER_PLATFORM windows)
endif()

function(player_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER found EXCLUDE REGEX "_${PLAYER_OTHER_PLATFORM}\\.cpp$")
  list(FILTER found EXCLUDE REGEX "/main(_[a-z]+)?\\.cpp$")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The folder's sources as one static library that links the libraries named
# after it (folders of the pipeline and platform libraries).
function(player_library name)
  player_sources(sources ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
