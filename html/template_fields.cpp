#include "html/template_fields.h"

#include <algorithm>
#include <array>

namespace player {

namespace {

using view = std::string_view;

constexpr std::array<templateField, 11> templateFields{{
    {"Title", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.page.Title); }},
    {"Text", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.page.Text); }},
    {"Address", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.Address); }},
    {"Warning", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.Warning); }},
    {"Pin", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.Pin); }},
    {"Query", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.Query); }},
    {"Version", fieldKind::text, false, [](const fieldScope& s) -> fieldValue { return view(s.data.Version); }},
    {"Active", fieldKind::truth, false, [](const fieldScope& s) -> fieldValue { return s.data.Active; }},
    {"Links", fieldKind::links, false,
     [](const fieldScope& s) -> fieldValue { return std::span<const readerLink>(s.data.page.Links); }},
    {"Path", fieldKind::text, true, [](const fieldScope& s) -> fieldValue { return view(s.link->Path); }},
    {"Label", fieldKind::text, true, [](const fieldScope& s) -> fieldValue { return view(s.link->Label); }},
}};

}  // namespace

const templateField* findTemplateField(std::string_view name, loopPlace place) {
  const auto found = std::ranges::find(templateFields, name, &templateField::name);
  if (found == templateFields.end() || (found->perLink && place == loopPlace::outside)) return nullptr;
  return &*found;
}

std::string_view fieldText(const templateField& field, const fieldScope& scope) {
  return std::get<std::string_view>(field.read(scope));
}

std::span<const readerLink> fieldLinks(const templateField& field, const fieldScope& scope) {
  return std::get<std::span<const readerLink>>(field.read(scope));
}

bool fieldHolds(const templateField& field, const fieldScope& scope) {
  switch (field.kind) {
    case fieldKind::text:
      return !fieldText(field, scope).empty();
    case fieldKind::links:
      return !fieldLinks(field, scope).empty();
    case fieldKind::truth:
      break;
  }
  return std::get<bool>(field.read(scope));
}

}  // namespace player
