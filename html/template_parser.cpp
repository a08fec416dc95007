#include "html/template_parser.h"

#include <algorithm>

#include "html/html_context.h"

namespace player {

namespace {

std::string_view trimmed(std::string_view text) {
  static constexpr std::string_view spaces = " \t\n\r\f";
  const auto first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

class templateParser {
 public:
  templateParser(std::string_view name, std::string_view text, const templateResources& compiledIn)
      : name_(name), text_(text), rest_(text), resources_(compiledIn) {}

  result<std::vector<templateNode>> parseAll() {
    std::vector<templateNode> nodes;
    const std::string_view closing = TRY(parseNodes(nodes, loopPlace::outside));
    if (!closing.empty()) return error("{{" + std::string(closing) + "}} without {{if}} or {{range}}");
    if (context_.place() != htmlPlace::elementText) return error("the template ends inside a tag or element");
    return nodes;
  }

 private:
  // Reads nodes up to the end of the text or to an {{else}} or {{end}},
  // whose word it gives back (empty at the end of the text).
  result<std::string_view> parseNodes(std::vector<templateNode>& into, loopPlace place) {
    while (!rest_.empty()) {
      const std::string_view literal = rest_.substr(0, rest_.find("{{"));
      rest_.remove_prefix(literal.size());
      addText(into, literal);
      if (rest_.empty()) break;
      const auto close = rest_.find("}}", 2);
      if (close == std::string_view::npos) return error("unclosed action");
      const std::string_view action = trimmed(rest_.substr(2, close - 2));
      rest_.remove_prefix(close + 2);

      const bool control = action == "else" || action == "end" || action.starts_with("if ") ||
                           action.starts_with("range ");
      if (control && context_.place() != htmlPlace::elementText) {
        return error("{{" + std::string(action) + "}} inside a tag or element");
      }
      if (action == "else" || action == "end") return action;
      outcome added;
      if (action.starts_with("if ")) {
        added = parseBlock(into, templateNode::kind::condition, action.substr(3), place);
      } else if (action.starts_with("range ")) {
        added = parseBlock(into, templateNode::kind::loop, action.substr(6), place);
      } else if (action == "style" || action == "logo") {
        added = addResource(into, action);
      } else {
        added = addValue(into, action, place);
      }
      TRY(added);
    }
    return std::string_view();
  }

  outcome parseBlock(std::vector<templateNode>& into, templateNode::kind what, std::string_view argument,
                     loopPlace place) {
    const bool loop = what == templateNode::kind::loop;
    const templateField* field = lookUp(trimmed(argument), place);
    if (field == nullptr) return error("unknown field " + std::string(trimmed(argument)));
    if (loop && field->kind != fieldKind::links) return error("only .Links can be looped over");
    if (loop && place == loopPlace::inside) return error("a loop inside the loop");

    templateNode block;
    block.what = what;
    block.field = field;
    auto closing = parseNodes(block.then, loop ? loopPlace::inside : place);
    if (closing && *closing == "else") closing = parseNodes(block.otherwise, place);
    if (TRY(closing) != "end") return error("missing {{end}}");
    into.push_back(std::move(block));
    return {};
  }

  outcome addValue(std::vector<templateNode>& into, std::string_view action, loopPlace place) {
    const templateField* field = lookUp(action, place);
    if (field == nullptr) return error("unknown action {{" + std::string(action) + "}}");
    if (field->kind != fieldKind::text) return error(std::string(action) + " cannot be written as text");

    valueEscaping escaping = valueEscaping::html;
    switch (context_.place()) {
      case htmlPlace::elementText:
        escaping = valueEscaping::text;
        break;
      case htmlPlace::titleText:
      case htmlPlace::attributeValue:
        break;
      case htmlPlace::urlValue:
        if (!rest_.starts_with('"')) {
          return error("a value must be the whole of the attribute " + std::string(context_.attribute()));
        }
        escaping = valueEscaping::url;
        break;
      default:
        return error("a value outside element text and double-quoted attribute values");
    }
    templateNode read;
    read.what = templateNode::kind::value;
    read.field = field;
    read.escaping = escaping;
    into.push_back(std::move(read));
    return {};
  }

  outcome addResource(std::vector<templateNode>& into, std::string_view action) {
    if (action == "style") {
      if (context_.place() != htmlPlace::styleSheet) return error("{{style}} outside <style>");
      addText(into, resources_.styleSheet);
      // A style sheet that closed its element would let the page's text escape.
      if (context_.place() != htmlPlace::styleSheet) return error("{{style}} leaves its element");
      return {};
    }
    if (context_.place() != htmlPlace::urlValue || context_.attribute() != "src" || !rest_.starts_with('"')) {
      return error("{{logo}} outside a src attribute");
    }
    const std::string_view logo = resources_.logoDataUri;
    if (!logo.starts_with("data:image/svg+xml;base64,") || logo.find_first_of("\"&<>'") != std::string_view::npos) {
      return error("the logo is not a base64 data URI");
    }
    addText(into, logo);
    return {};
  }

  void addText(std::vector<templateNode>& into, std::string_view text) {
    if (text.empty()) return;
    context_.feed(text);
    if (into.empty() || into.back().what != templateNode::kind::text) into.emplace_back();
    into.back().text += text;
  }

  const templateField* lookUp(std::string_view action, loopPlace place) const {
    if (!action.starts_with('.')) return nullptr;
    return findTemplateField(action.substr(1), place);
  }

  std::unexpected<failure> error(const std::string& what) const {
    const auto read = text_.substr(0, text_.size() - rest_.size());
    const auto line = 1 + std::ranges::count(read, '\n');
    return fail("template " + name_ + ":" + std::to_string(line) + ": " + what);
  }

  std::string name_;
  std::string_view text_;
  std::string_view rest_;  // what is still to be read of text_
  templateResources resources_;
  htmlContext context_;
};

}  // namespace

result<std::vector<templateNode>> parseTemplate(std::string_view name, std::string_view text,
                                                const templateResources& compiledIn) {
  return templateParser(name, text, compiledIn).parseAll();
}

}  // namespace player
