/*
 * Turns the argument list into a commandLine, a help request or an optionFault, and builds the
 * usage text from the same option table. Parsing goes left to right, stores each value through the
 * table's member pointer and returns at the first fault. What follows the options is kept as
 * positional arguments.
 */
#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <optional>

namespace player {

namespace {

enum class optionKind { textValue, onOffSwitch };

struct optionSpec {
  std::string_view name;
  optionKind kind;
  std::string_view help;
  // Where the parsed value goes.
  std::string commandLine::*text = nullptr;
  // Only the pointer matching kind is set; the parser dereferences it without a null check, so a
  // new row must pair them correctly.
  bool commandLine::*onOff = nullptr;
};

// In alphabetical order, as the usage text lists them.
const std::array<optionSpec, 3> playerOptions{{
    {"get", optionKind::textValue, "Eine Seite abrufen und beenden", &commandLine::get, nullptr},
    {"local", optionKind::onOffSwitch, "Nur lokale Adresse ausgeben", nullptr, &commandLine::local},
    {"terminal", optionKind::onOffSwitch, "Im Terminal lesen", nullptr, &commandLine::terminal},
}};

const optionSpec* findOption(std::string_view name) {
  const auto found = std::find_if(playerOptions.begin(), playerOptions.end(),
                                  [name](const optionSpec& o) { return o.name == name; });
  return found == playerOptions.end() ? nullptr : &*found;
}

std::optional<bool> switchValue(std::string_view value) {
  static constexpr std::array<std::string_view, 6> on{"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::array<std::string_view, 6> off{"0", "f", "F", "false", "FALSE", "False"};
  if (std::find(on.begin(), on.end(), value) != on.end()) return true;
  if (std::find(off.begin(), off.end(), value) != off.end()) return false;
  return std::nullopt;
}

}  // namespace

parsedCommandLine parseCommandLine(std::span<const std::string> arguments) {
  commandLine parsed;
  std::size_t next = 0;
  while (next < arguments.size()) {
    const std::string& argument = arguments[next];
    // Recognition stops at the first argument that is no option.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++next;
    // One or two dashes mean the same: -get and --get both give the name get. A third dash stays
    // in the name and is refused below.
    const std::size_t dashes = argument[1] == '-' ? 2 : 1;
    // The bare -- is already consumed by ++next, so it does not show up among the positional
    // arguments; a lone - ends the loop earlier and does.
    if (argument == "--") break;

    std::string_view name = std::string_view(argument).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return optionFault{"bad flag syntax: " + argument};
    }
    std::optional<std::string_view> value;
    // Only the first equals sign splits: -get=a=b gives the name get and the value a=b.
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const optionSpec* option = findOption(name);
    if (option == nullptr) {
      // Checked only after the table lookup, so a table entry named h or help would take
      // precedence.
      if (name == "h" || name == "help") return helpRequested{};
      return optionFault{"flag provided but not defined: -" + std::string(name)};
    }
    if (option->kind == optionKind::onOffSwitch) {
      // A switch never takes the next argument: in \"-local false\" it becomes true, and false
      // ends the options as the first positional argument.
      const auto on = value ? switchValue(*value) : std::optional<bool>(true);
      if (!on) {
        return optionFault{"invalid boolean value \"" + std::string(*value) + "\" for -" +
                           std::string(name) + ": parse error"};
      }
      parsed.*(option->onOff) = *on;
    } else {
      if (!value) {
        if (next == arguments.size()) {
          return optionFault{"flag needs an argument: -" + std::string(name)};
        }
        // The next argument is taken whatever it looks like, so \"-get -local\" stores -local as
        // the text and leaves the switch unset.
        value = arguments[next++];
      }
      parsed.*(option->text) = std::string(*value);
    }
  }
  parsed.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return parsed;
}

std::string usageText(std::string_view programName) {
  std::string usage = "Usage of " + std::string(programName) + ":\n";
  for (const optionSpec& option : playerOptions) {
    usage += "  -" + std::string(option.name);
    if (option.kind == optionKind::textValue) usage += " string";
    usage += "\n    \t" + std::string(option.help) + "\n";
  }
  return usage;
}

}  // namespace player
