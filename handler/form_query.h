#pragma once
// The query of a form submitted with GET, read the way browsers write it:
// fields separated by "&", each "name=value", "+" for a blank and percent
// escapes for other bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace player {

struct formField {
  std::string name;
  std::string value;
};

struct formQuery {
  std::vector<formField> fields;  // in query order; faulty fields are left out
  bool malformed = false;         // a ";" or a malformed percent escape somewhere

  // The first value of a field, nothing when the field is absent.
  std::optional<std::string> first(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  std::size_t distinctNames() const;
};

// Empty fields (as in "a=1&&b=2") are passed over. A field holding ";" or a
// malformed escape is left out and marks the whole query as malformed.
formQuery parseFormQuery(std::string_view raw);

}  // namespace player
