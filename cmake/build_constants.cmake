# The reader endpoint and its pinned host key are compiled in. Without them
# the player is paired with the bundled demo reader, whose host key is made
# here, in the build tree, so that no key is ever committed.
set(PLAYER_VERSION_LABEL "Parvolen v27.2.372")
# The Windows build takes the Linux build's key file, the one its pin is of.
set(DEMO_READER_HOST_KEY_FILE ${CMAKE_BINARY_DIR}/demo-reader-host-key CACHE FILEPATH
    "The demo reader's private host key; the public half lies beside it as .pub")

if(NOT DEFINED READER_ENDPOINT)
  set(READER_ENDPOINT "127.0.0.1:4242" CACHE STRING "Reader server endpoint: IPv4 literal and port")
endif()

if(NOT DEFINED READER_HOST_KEY)
  if(NOT EXISTS ${DEMO_READER_HOST_KEY_FILE})
    find_program(SSH_KEYGEN ssh-keygen REQUIRED)
    execute_process(
      COMMAND ${SSH_KEYGEN} -q -t ed25519 -N "" -C demo-reader -f ${DEMO_READER_HOST_KEY_FILE}
      RESULT_VARIABLE keygen_result)
    if(NOT keygen_result EQUAL 0)
      message(FATAL_ERROR "ssh-keygen could not make the demo reader's host key")
    endif()
  endif()
  file(READ ${DEMO_READER_HOST_KEY_FILE}.pub demo_public_key)
  string(REGEX MATCH "^ssh-ed25519 ([A-Za-z0-9+/=]+)" _ "${demo_public_key}")
  set(READER_HOST_KEY "${CMAKE_MATCH_1}" CACHE STRING "Pinned reader host key: base64 of its SSH wire form")
endif()

# The constants live in one small object of their own, so that tests can link
# a second player whose key is empty (the "not set up" build).
function(player_constants_object name endpoint host_key)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/ground/constants/build_constants.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    PLAYER_READER_ENDPOINT="${endpoint}"
    PLAYER_PINNED_HOST_KEY="${host_key}"
    PLAYER_VERSION_LABEL="${PLAYER_VERSION_LABEL}"
    ${ARGN})
endfunction()
