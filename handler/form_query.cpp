/*
 * Splits a raw query into decoded name and value pairs, kept in their order with duplicates, and
 * answers questions about them. Splitting comes before decoding, so "%26" and "%3D" stay data.
 */
#include "handler/form_query.h"

#include <algorithm>

#include "ground/percent_coding.h"

namespace player {

std::optional<std::string> formQuery::first(std::string_view name) const {
  for (const formField& field : fields) {
    if (field.name == name) return field.value;
  }
  return std::nullopt;
}

std::size_t formQuery::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(fields.begin(), fields.end(), [&](const formField& field) { return field.name == name; }));
}

// Names are compared in decoded form, so "a" and "%61" count as one. The views point into fields,
// which does not change meanwhile.
std::size_t formQuery::distinctNames() const {
  std::vector<std::string_view> names;
  for (const formField& field : fields) {
    if (std::find(names.begin(), names.end(), field.name) == names.end()) names.push_back(field.name);
  }
  return names.size();
}

// A bad field sets malformed and is dropped, but the rest is still read. "a=1&&b;c&d" gives a with
// "1" and d with an empty value, and malformed is set because of the ";".
formQuery parseFormQuery(std::string_view raw) {
  formQuery query;
  while (!raw.empty()) {
    const auto ampersand = raw.find('&');
    const std::string_view field = raw.substr(0, ampersand);
    raw = ampersand == std::string_view::npos ? std::string_view{} : raw.substr(ampersand + 1);
    if (field.find(';') != std::string_view::npos) {
      query.malformed = true;
      continue;
    }
    if (field.empty()) continue;
    const auto equals = field.find('=');
    auto name = queryComponentDecode(field.substr(0, equals));
    auto value = queryComponentDecode(equals == std::string_view::npos ? std::string_view{}
                                                                       : field.substr(equals + 1));
    if (!name || !value) {
      query.malformed = true;
      continue;
    }
    query.fields.push_back({std::move(*name), std::move(*value)});
  }
  return query;
}

}  // namespace player
