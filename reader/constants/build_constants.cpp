#include "reader/build_constants.h"

const std::string_view ReaderEndpoint = PLAYER_READER_ENDPOINT;
const std::string_view pinnedHostKey = PLAYER_PINNED_HOST_KEY;
const std::string_view playerVersion = PLAYER_VERSION_LABEL;
