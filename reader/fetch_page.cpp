// PLACEHOLDER so that the build links until the SSH exchange lands; the
// exchange's author replaces this whole file.
#include "reader/fetch_page.h"

pageResult fetchPageWith(std::string_view, const fetchSettings&) {
  return std::unexpected(readerError(failure{"Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht."}));
}

const fetchSettings& productionFetchSettings() {
  static const fetchSettings settings{};
  return settings;
}

pageResult fetchPage(std::string_view path) { return fetchPageWith(path, productionFetchSettings()); }
