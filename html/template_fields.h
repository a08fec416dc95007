#pragma once
// The fields of a screenData record that a template may name, and how each is
// read: the texts Title, Text, Address, Warning, Pin, Query and Version, and
// inside the loop Path and Label of its link; the truth Active; the list
// Links that the loop runs over.
#include <span>
#include <string_view>
#include <variant>

#include "html/screen_data.h"

namespace player {

enum class fieldKind { text, truth, links };

// What a read sees: the record, and inside the loop the link of this round.
struct fieldScope {
  const screenData& data;
  const readerLink* link = nullptr;
};

using fieldValue = std::variant<std::string_view, bool, std::span<const readerLink>>;

struct templateField {
  std::string_view name;
  fieldKind kind;  // which alternative read gives
  bool perLink;    // a field of the loop's link, so only inside the loop
  fieldValue (*read)(const fieldScope& scope);
};

// Where a placeholder stands: a link's fields exist only inside the loop.
enum class loopPlace { outside, inside };

// The field of that name; nothing for an unknown name, or for a link's field
// outside the loop.
const templateField* findTemplateField(std::string_view name, loopPlace place);

std::string_view fieldText(const templateField& field, const fieldScope& scope);
std::span<const readerLink> fieldLinks(const templateField& field, const fieldScope& scope);
// A condition holds for a text that is not empty, a true truth and a list
// with entries.
bool fieldHolds(const templateField& field, const fieldScope& scope);

}  // namespace player
