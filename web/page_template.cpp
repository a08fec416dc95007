/*
 * Parses an HTML template with {{...}} actions into a tree of nodes and renders pages from that
 * tree. While parsing, the template's own text runs through a small tokenizer, so at an action the
 * parser knows the kind of place and either fixes the escaping of the value or rejects the
 * template. Rendering then walks the nodes, escapes values as their nodes say and hands the output
 * to a sink in pieces. The built-in page is parsed at its first use and kept, with its error if it
 * has one; preparePageTemplate reports that error, and pageTemplate relies on there being none.
 */
#include "web/page_template.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "reader/base64.h"
#include "web/embedded_resources.h"

namespace {

// ---------------------------------------------------------------------------
// Escaping

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Anything before the first ":" that holds no "/" counts as a scheme, so
// that spellings a browser would still read as one ("java\tscript:") are
// refused too.
bool allowedScheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view scheme = url.substr(0, colon);
  // A slash before the colon puts the colon in a path: "/a:b" passes, while "a:b" has the scheme
  // "a" and is refused.
  if (scheme.find('/') != std::string_view::npos) return true;
  return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https") ||
         equalsIgnoringCase(scheme, "mailto");
}

// RFC 3986: the reserved characters and the unreserved ones besides letters
// and digits; both may stand in a URL as they are.
bool standsInUrl(char c) {
  // The percent sign is not in the list, so the caller has to tell an existing escape from a lone
  // "%".
  static constexpr std::string_view allowed = ":/?#[]@!$&'()*+,;=-._~";
  return isAsciiAlphanumeric(c) || allowed.find(c) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Where in the HTML a template action stands

enum class htmlState {
  text,
  tagOpen,       // after "<"
  endTagOpen,    // after "</"
  tagName,
  beforeAttributeName,
  attributeName,
  afterAttributeName,
  beforeAttributeValue,
  doubleQuotedValue,
  singleQuotedValue,
  unquotedValue,
  markupDeclaration,  // after "<!": a doctype, or the start of a comment
  comment,
  rawText,  // inside title, textarea, style or script, up to its end tag
};

bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A small HTML tokenizer that follows the template's own text, just far
// enough to know the kind of place at each action.
struct htmlContext {
  htmlState state = htmlState::text;
  std::string element;    // the tag being read, or the raw text element
  bool endTag = false;    // the tag being read is an end tag
  std::string attribute;  // the attribute being read
  bool valueEmpty = true;  // nothing stands yet in the attribute value
  std::string pending;    // "</" and part of the end tag looked for in raw text; comment tail

  // Two contexts are the same place when a branch may start in one and end
  // in the other without changing how the rest of the template is read.
  bool samePlace(const htmlContext& other) const {
    if (state != other.state) return false;
    switch (state) {
      case htmlState::text:
        // Element and attribute names are left over from the last tag here and say nothing about
        // the place, so a branch may hold whole elements.
        return true;
      case htmlState::rawText:
        // After an unfinished end tag such as "</sty" the following text could complete it, so
        // that counts as another place.
        return element == other.element && pending == other.pending;
      case htmlState::doubleQuotedValue:
      case htmlState::singleQuotedValue:
        return element == other.element && attribute == other.attribute;
      default:
        return element == other.element && attribute == other.attribute && endTag == other.endTag &&
               pending == other.pending;
    }
  }

  void feed(std::string_view text) {
    for (const char c : text) feed(c);
  }

  void feed(char c) {
    switch (state) {
      case htmlState::text:
        if (c == '<') state = htmlState::tagOpen;
        break;
      case htmlState::tagOpen:
        if (c == '/') {
          state = htmlState::endTagOpen;
        } else if (c == '!') {
          state = htmlState::markupDeclaration;
          pending.clear();
        } else if (isAsciiLetter(c)) {
          startTag(c, false);
        } else if (c != '<') {
          // A second "<" does not get here but keeps the state, so "<<b" still opens the tag b.
          state = htmlState::text;  // a lone "<" is text
        }
        break;
      case htmlState::endTagOpen:
        if (isAsciiLetter(c)) {
          startTag(c, true);
        } else {
          state = htmlState::text;
        }
        break;
      case htmlState::tagName:
        if (isHtmlSpace(c) || c == '/') {
          state = htmlState::beforeAttributeName;
        } else if (c == '>') {
          closeTag();
        } else {
          element += lowerAscii(c);
        }
        break;
      case htmlState::beforeAttributeName:
        if (c == '>') {
          closeTag();
        } else if (!isHtmlSpace(c) && c != '/') {
          state = htmlState::attributeName;
          attribute.assign(1, lowerAscii(c));
        }
        break;
      case htmlState::attributeName:
        if (isHtmlSpace(c)) {
          state = htmlState::afterAttributeName;
        } else if (c == '/') {
          state = htmlState::beforeAttributeName;
        } else if (c == '=') {
          state = htmlState::beforeAttributeValue;
        } else if (c == '>') {
          closeTag();
        } else {
          attribute += lowerAscii(c);
        }
        break;
      case htmlState::afterAttributeName:
        if (c == '=') {
          state = htmlState::beforeAttributeValue;
        } else if (c == '>') {
          closeTag();
        } else if (c == '/') {
          state = htmlState::beforeAttributeName;
        } else if (!isHtmlSpace(c)) {
          state = htmlState::attributeName;
          attribute.assign(1, lowerAscii(c));
        }
        break;
      case htmlState::beforeAttributeValue:
        // Reset for a new value; addField and addResource read it to demand that a URL is the
        // whole of its attribute.
        valueEmpty = true;
        if (c == '"') {
          state = htmlState::doubleQuotedValue;
        } else if (c == '\'') {
          state = htmlState::singleQuotedValue;
        } else if (c == '>') {
          closeTag();
        } else if (!isHtmlSpace(c)) {
          state = htmlState::unquotedValue;
          valueEmpty = false;
        }
        break;
      case htmlState::doubleQuotedValue:
        if (c == '"') {
          state = htmlState::beforeAttributeName;
        } else {
          valueEmpty = false;
        }
        break;
      case htmlState::singleQuotedValue:
        if (c == '\'') {
          state = htmlState::beforeAttributeName;
        } else {
          valueEmpty = false;
        }
        break;
      case htmlState::unquotedValue:
        if (isHtmlSpace(c)) {
          state = htmlState::beforeAttributeName;
        } else if (c == '>') {
          closeTag();
        }
        break;
      case htmlState::markupDeclaration:
        pending += c;
        // True only for the first two characters, since pending collects the whole declaration:
        // "<!--" opens a comment, "<!doctype html>" runs to its ">".
        if (pending == "--") {
          state = htmlState::comment;
          pending.clear();
        } else if (c == '>') {
          state = htmlState::text;
          pending.clear();
        }
        break;
      case htmlState::comment:
        pending += c;
        // Trimming has to come before the comparison: "a--" and a ">" make "a-->", which is cut to
        // "-->" and ends the comment.
        if (pending.size() > 3) pending.erase(0, pending.size() - 3);
        if (pending == "-->") {
          state = htmlState::text;
          pending.clear();
        }
        break;
      case htmlState::rawText:
        feedRawText(c);
        break;
    }
  }

 private:
  void startTag(char first, bool isEnd) {
    state = htmlState::tagName;
    element.assign(1, lowerAscii(first));
    endTag = isEnd;
    attribute.clear();
  }

  void closeTag() {
    static constexpr std::array<std::string_view, 4> rawElements = {"title", "textarea", "style", "script"};
    const bool raw = std::find(rawElements.begin(), rawElements.end(), element) != rawElements.end();
    // Only a start tag opens raw text. The element name is kept, because feedRawText compares the
    // end tag with it and the parser checks it before it lets a value in.
    state = raw && !endTag ? htmlState::rawText : htmlState::text;
    attribute.clear();
    pending.clear();
  }

  // Raw text ends only at "</" and its own element name, followed by a
  // space, "/" or ">".
  void feedRawText(char c) {
    // The whole progress of the search is in pending: empty, "<", "</", or "</" with the letters
    // matched so far.
    if (pending.empty()) {
      if (c == '<') pending = "<";
      return;
    }
    if (pending == "<") {
      pending = c == '/' ? "</" : (c == '<' ? "<" : "");
      return;
    }
    // The first two characters are "</" and the rest are matched letters: with "</ti" in a title,
    // matched is 2 and the next letter must be the second "t".
    const std::size_t matched = pending.size() - 2;
    if (matched < element.size()) {
      if (lowerAscii(c) == element[matched]) {
        pending += c;
      } else {
        pending = c == '<' ? "<" : "";
      }
      return;
    }
    // The whole name has matched; another character here, as in "</titles>", means that the raw
    // text goes on.
    if (isHtmlSpace(c) || c == '/' || c == '>') {
      pending.clear();
      // The rest up to ">" is read as an end tag, so that closeTag goes to plain text after
      // "</title >" and not back into raw text.
      endTag = true;
      attribute.clear();
      if (c == '>') {
        state = htmlState::text;
      } else {
        state = htmlState::beforeAttributeName;
      }
    } else {
      pending = c == '<' ? "<" : "";
    }
  }
};

bool isUrlAttribute(std::string_view name) {
  static constexpr std::array<std::string_view, 7> names = {"href", "src", "action", "formaction",
                                                           "cite", "poster", "background"};
  // The tokenizer stores attribute names in lower case, so an exact comparison finds HREF too.
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---------------------------------------------------------------------------
// The parsed template

enum class fieldName { Title, Text, Address, Warning, Pin, Query, Version, Active, Links, Path, Label };

struct fieldInfo {
  std::string_view name;
  fieldName field;
  // Active and Links have no text: they can be tested, and Links looped over, but addField refuses
  // to write them.
  bool text;        // can be read as text
  bool inLinkLoop;  // a field of one link, only inside the loop
};

// A new field needs a row here, an enumerator and a case in textOf, without which its text would
// come out empty.
constexpr std::array<fieldInfo, 11> fields = {{
    {"Title", fieldName::Title, true, false},
    {"Text", fieldName::Text, true, false},
    {"Address", fieldName::Address, true, false},
    {"Warning", fieldName::Warning, true, false},
    {"Pin", fieldName::Pin, true, false},
    {"Query", fieldName::Query, true, false},
    {"Version", fieldName::Version, true, false},
    {"Active", fieldName::Active, false, false},
    {"Links", fieldName::Links, false, false},
    {"Path", fieldName::Path, true, true},
    {"Label", fieldName::Label, true, true},
}};

enum class escaping { htmlText, url };

// One step of the page, owning its branches by value. Which members count depends on the kind:
// text uses only its text, a field its name and escaping, a condition or loop the two lists.
struct node {
  enum class kind { text, field, condition, loop };
  kind what = kind::text;
  std::string text;  // the template's own text, already in its final form
  fieldName field = fieldName::Title;
  escaping escape = escaping::htmlText;
  std::vector<node> then;       // condition true, or the loop body
  std::vector<node> otherwise;  // condition false, or the empty list
};

}  // namespace

// The nodes own copies of their text, so a parsed template needs neither the template's source nor
// the resources any more.
struct htmlTemplate::body {
  std::string name;
  std::vector<node> nodes;
};

namespace {

// A recursive descent in which rest_ is the text still unread and context_ the place in the HTML
// reached so far. Nothing sets them back, so one object parses one template. It holds views, so
// the caller's strings must live until parseAll returns.
class templateParser {
 public:
  templateParser(std::string_view name, std::string_view text, const htmlTemplate::resources& compiledIn)
      : name_(name), rest_(text), resources_(compiledIn) {}

  result<std::vector<node>> parseAll() {
    std::vector<node> nodes;
    auto closing = parseNodes(nodes, false);
    if (!closing) return std::unexpected(closing.error());
    if (!closing->empty()) return error("{{" + *closing + "}} without {{if}} or {{range}}");
    // An unclosed comment or raw text element is caught as well, since these have states of their
    // own.
    if (context_.state != htmlState::text) return error("the template ends inside a tag or element");
    return nodes;
  }

 private:
  // Reads nodes up to the end of the text or to an {{else}} or {{end}},
  // whose word it gives back (empty at the end of the text).
  result<std::string> parseNodes(std::vector<node>& into, bool inLoop) {
    while (!rest_.empty()) {
      const auto open = rest_.find("{{");
      const std::string_view text = rest_.substr(0, open);
      // The text before an action goes in first, so that context_ stands exactly at the action
      // when it is judged. Without a further action, open is npos and the text is all that is
      // left.
      if (auto fed = addText(into, text); !fed) return std::unexpected(fed.error());
      if (open == std::string_view::npos) {
        rest_ = {};
        break;
      }
      const auto close = rest_.find("}}", open + 2);
      if (close == std::string_view::npos) return error("unclosed action");
      const std::string_view action = trim(rest_.substr(open + 2, close - open - 2));
      // The action is removed before it is handled: addField and addResource look in rest_ for the
      // quote that follows it, and parseBlock reads its body from there.
      rest_.remove_prefix(close + 2);

      // Either word ends this call; after an {{else}}, parseBlock makes another call for the
      // second branch.
      if (action == "else" || action == "end") return std::string(action);
      if (action.starts_with("if ")) {
        if (auto parsed = parseBlock(into, node::kind::condition, action.substr(3), inLoop); !parsed) {
          return std::unexpected(parsed.error());
        }
      } else if (action.starts_with("range ")) {
        if (inLoop) return error("a loop inside the loop");
        if (auto parsed = parseBlock(into, node::kind::loop, action.substr(6), inLoop); !parsed) {
          return std::unexpected(parsed.error());
        }
      } else if (action == "style" || action == "logo") {
        if (auto added = addResource(into, action); !added) return std::unexpected(added.error());
      } else {
        if (auto added = addField(into, action, inLoop); !added) return std::unexpected(added.error());
      }
    }
    return std::string();
  }

  outcome parseBlock(std::vector<node>& into, node::kind what, std::string_view argument, bool inLoop) {
    const auto info = lookUp(trim(argument), inLoop);
    if (!info) return error("unknown field " + std::string(trim(argument)));
    if (what == node::kind::loop && info->field != fieldName::Links) return error("only .Links can be looped over");

    // Kept only to compare with. The second branch goes on from where the first one ended, which
    // is right because the first must end in the place where it began.
    const htmlContext start = context_;
    node block;
    block.what = what;
    block.field = info->field;
    auto closing = parseNodes(block.then, inLoop || what == node::kind::loop);
    if (!closing) return std::unexpected(closing.error());
    if (!context_.samePlace(start)) return error("a branch ends in another HTML context than it began");
    if (*closing == "else") {
      // A loop's {{else}} is shown for an empty list, where there is no link, so it gets the outer
      // inLoop and .Path stays unknown in it.
      closing = parseNodes(block.otherwise, inLoop);
      if (!closing) return std::unexpected(closing.error());
      if (!context_.samePlace(start)) return error("a branch ends in another HTML context than it began");
    }
    // Refuses both the end of the text, which gives an empty word, and a second {{else}}.
    if (*closing != "end") return error("missing {{end}}");
    into.push_back(std::move(block));
    return {};
  }

  outcome addField(std::vector<node>& into, std::string_view action, bool inLoop) {
    const auto info = lookUp(action, inLoop);
    if (!info) return error("unknown action {{" + std::string(action) + "}}");
    if (!info->text) return error("." + std::string(info->name) + " cannot be written as text");

    node read;
    read.what = node::kind::field;
    read.field = info->field;
    // Places without a case, such as tag names, comments and unquoted or single-quoted values, are
    // refused while parsing, so rendering does not meet them.
    switch (context_.state) {
      case htmlState::text:
        read.escape = escaping::htmlText;
        break;
      case htmlState::rawText:
        // A browser resolves character references in title and textarea, so the usual escaping
        // works there, but not in style and script. With pending not empty, the value would follow
        // a "<" or part of an end tag.
        if ((context_.element != "title" && context_.element != "textarea") || !context_.pending.empty()) {
          return error("a value inside <" + context_.element + ">");
        }
        read.escape = escaping::htmlText;
        break;
      case htmlState::doubleQuotedValue:
        // A browser reads these values as script, CSS or a list of URLs, which neither of the two
        // escapings covers.
        if (context_.attribute.starts_with("on") || context_.attribute == "style" ||
            context_.attribute == "srcset") {
          return error("a value in the attribute " + context_.attribute);
        }
        if (isUrlAttribute(context_.attribute)) {
          // The scheme can only be judged on the whole URL: in href="java{{.Path}}" the browser
          // would read another scheme than the one checked in the value.
          if (!context_.valueEmpty || !rest_.starts_with('"')) {
            return error("a value must be the whole of the attribute " + context_.attribute);
          }
          read.escape = escaping::url;
        } else {
          read.escape = escaping::htmlText;
        }
        // The value itself is not known yet and not fed to the tokenizer, so its presence is noted
        // by hand.
        context_.valueEmpty = false;
        break;
      default:
        return error("a value outside element text and double-quoted attribute values");
    }
    into.push_back(std::move(read));
    return {};
  }

  // Adds a compiled-in resource unescaped, as if it stood in the template's own text; hence the
  // strict checks of the place and the content.
  outcome addResource(std::vector<node>& into, std::string_view action) {
    std::string_view text;
    if (action == "style") {
      if (context_.state != htmlState::rawText || context_.element != "style" || !context_.pending.empty()) {
        return error("{{style}} outside <style>");
      }
      text = resources_.styleSheet;
    } else {
      if (context_.state != htmlState::doubleQuotedValue || context_.attribute != "src" || !context_.valueEmpty ||
          !rest_.starts_with('"')) {
        return error("{{logo}} outside a src attribute");
      }
      text = resources_.logoDataUri;
      // Inside the double quotes of src, a quote in the data would end the attribute.
      if (!text.starts_with("data:image/svg+xml;base64,") ||
          text.find_first_of("\"&<>'") != std::string_view::npos) {
        return error("the logo is not a base64 data URI");
      }
    }
    const htmlContext before = context_;
    // Feeding the resource through the tokenizer is what lets the check below see an end tag, or
    // the start of one, inside it.
    if (auto fed = addText(into, text); !fed) return fed;
    // The resource must leave the place as it found it: a style sheet that
    // closed its element would let the page's text escape.
    if (context_.state != before.state || context_.element != before.element || !context_.pending.empty()) {
      return error("{{" + std::string(action) + "}} leaves its element");
    }
    return {};
  }

  outcome addText(std::vector<node>& into, std::string_view text) {
    if (text.empty()) return {};
    for (const char c : text) {
      if (c == '\n') ++line_;
      context_.feed(c);
    }
    // Adjoining text is joined, so that the style sheet and the markup before and after it become
    // one node and one append when rendering.
    if (!into.empty() && into.back().what == node::kind::text) {
      into.back().text += text;
    } else {
      node piece;
      piece.text = std::string(text);
      into.push_back(std::move(piece));
    }
    return {};
  }

  std::optional<fieldInfo> lookUp(std::string_view action, bool inLoop) const {
    if (!action.starts_with('.')) return std::nullopt;
    action.remove_prefix(1);
    for (const fieldInfo& info : fields) {
      // The fields of the page stay visible inside the loop, but those of a link are unknown
      // outside it.
      if (info.name == action && (!info.inLinkLoop || inLoop)) return info;
    }
    return std::nullopt;
  }

  static std::string_view trim(std::string_view text) {
    while (!text.empty() && isHtmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isHtmlSpace(text.back())) text.remove_suffix(1);
    return text;
  }

  // Returning std::unexpected lets one function serve outcome and the result types alike.
  std::unexpected<failure> error(const std::string& what) const {
    return fail("template " + name_ + ":" + std::to_string(line_) + ": " + what);
  }

  std::string name_;
  std::string_view rest_;
  htmlTemplate::resources resources_;
  htmlContext context_;
  int line_ = 1;
};

// ---------------------------------------------------------------------------
// Rendering

// Collects the output in pieces of a few kilobytes, so that the sink sees
// few large writes.
class bufferedSink {
 public:
  // Only a reference to the sink is kept, so the sink must outlive this object. With twice the
  // limit reserved, a buffer just under it can take a piece of up to 8192 bytes without growing.
  explicit bufferedSink(const pageSink& sink) : sink_(sink) { buffer_.reserve(flushAt * 2); }

  std::string& buffer() { return buffer_; }

  // False means that the sink failed, not that nothing was written: 8191 bytes wait and give true,
  // 8192 are sent.
  bool maybeFlush() { return buffer_.size() < flushAt || flush(); }
  bool flush() {
    if (buffer_.empty()) return true;
    const bool written = sink_(buffer_);
    buffer_.clear();
    return written;
  }

 private:
  // A threshold and not a maximum: a long value is appended whole and goes out in one write.
  static constexpr std::size_t flushAt = 8192;
  const pageSink& sink_;
  std::string buffer_;
};

std::string_view textOf(fieldName field, const screenData& data, const readerLink* link) {
  switch (field) {
    case fieldName::Title:
      return data.page.Title;
    case fieldName::Text:
      return data.page.Text;
    case fieldName::Address:
      return data.Address;
    case fieldName::Warning:
      return data.Warning;
    case fieldName::Pin:
      return data.Pin;
    case fieldName::Query:
      return data.Query;
    case fieldName::Version:
      return data.Version;
    case fieldName::Path:
      // Not null here, because lookUp admits link fields only in a loop body, where renderNodes
      // passes the current link.
      return link->Path;
    case fieldName::Label:
      return link->Label;
    case fieldName::Active:
    case fieldName::Links:
      break;
  }
  // Left for the two fields without text, which addField keeps out and truthOf handles itself.
  return {};
}

bool truthOf(fieldName field, const screenData& data, const readerLink* link) {
  if (field == fieldName::Active) return data.Active;
  if (field == fieldName::Links) return !data.page.Links.empty();
  // A text field is true when it is not empty, so "0" or a single space counts as true.
  return !textOf(field, data, link).empty();
}

// A false from the sink ends all enclosing levels at once; the pieces sent before it stay sent.
bool renderNodes(const std::vector<node>& nodes, const screenData& data, const readerLink* link,
                 bufferedSink& out) {
  for (const node& piece : nodes) {
    switch (piece.what) {
      case node::kind::text:
        out.buffer() += piece.text;
        break;
      case node::kind::field:
        if (piece.escape == escaping::url) {
          appendUrlEscaped(out.buffer(), textOf(piece.field, data, link));
        } else {
          appendHtmlEscaped(out.buffer(), textOf(piece.field, data, link));
        }
        break;
      case node::kind::condition:
        if (!renderNodes(truthOf(piece.field, data, link) ? piece.then : piece.otherwise, data, link, out)) {
          return false;
        }
        break;
      case node::kind::loop:
        if (data.page.Links.empty()) {
          if (!renderNodes(piece.otherwise, data, link, out)) return false;
        }
        for (const readerLink& each : data.page.Links) {
          if (!renderNodes(piece.then, data, &each, out)) return false;
        }
        break;
    }
    // Nested lists check this after their own nodes too, so the buffer passes the limit by no more
    // than one text or value.
    if (!out.maybeFlush()) return false;
  }
  return true;
}

const result<htmlTemplate>& preparedPage() {
  // Initialized once, even when several threads call at the same time. A failure is kept like a
  // success, so later calls get the same error without parsing again.
  static const result<htmlTemplate> prepared = [] {
    // May end with this lambda, since the parser copies the data URI into the nodes.
    const std::string logo = "data:image/svg+xml;base64," + encodeBase64(embeddedLogoSvg());
    return htmlTemplate::parse("player", embeddedPageHtml(), {embeddedStyleSheet(), logo});
  }();
  return prepared;
}

}  // namespace

// Goes over the input once, so the references it writes are not escaped again, while "&lt;"
// already in the text becomes "&amp;lt;". What stands in out is kept.
void appendHtmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\0':
        out += "\xEF\xBF\xBD";  // U+FFFD
        break;
      case '"':
        out += "&#34;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '+':
        out += "&#43;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
}

void appendUrlEscaped(std::string& out, std::string_view url) {
  if (!allowedScheme(url)) url = refusedUrl;
  static constexpr char hexDigits[] = "0123456789ABCDEF";
  std::string normalized;
  normalized.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    // An existing escape stays; a lone "%" is escaped itself.
    const bool escape = c == '%' && i + 2 < url.size() && isHexDigit(url[i + 1]) && isHexDigit(url[i + 2]);
    // Only the "%" of an existing escape passes through the second test; its two digits follow as
    // ordinary characters. So "%41" stays as it is and "5%" becomes "5%25".
    if (standsInUrl(c) || escape) {
      normalized += c;
    } else {
      // Where char is signed, a byte above 0x7F would be negative and index outside hexDigits. The
      // UTF-8 bytes C3 BC become "%C3%BC".
      const auto b = static_cast<unsigned char>(c);
      normalized += '%';
      normalized += hexDigits[b >> 4];
      normalized += hexDigits[b & 0x0F];
    }
  }
  // HTML escaping comes last because the browser undoes it first: "a b&c" is "a%20b&c" by now and
  // is written as "a%20b&amp;c".
  appendHtmlEscaped(out, normalized);
}

result<htmlTemplate> htmlTemplate::parse(std::string_view name, std::string_view text,
                                         const resources& compiledIn) {
  templateParser parser(name, text, compiledIn);
  auto nodes = parser.parseAll();
  if (!nodes) return std::unexpected(nodes.error());
  auto parsed = std::make_shared<body>();
  parsed->name = std::string(name);
  parsed->nodes = std::move(*nodes);
  return htmlTemplate(std::move(parsed));
}

// Only reads the parsed nodes and has a buffer of its own, so one template can serve many pages.
outcome htmlTemplate::render(const screenData& data, const pageSink& sink) const {
  bufferedSink out(sink);
  // Output under the threshold is still in the buffer after the last node, so the page is complete
  // only when this last flush has succeeded.
  if (!renderNodes(parsed_->nodes, data, nullptr, out) || !out.flush()) {
    return fail("template " + parsed_->name + ": the page could not be written");
  }
  return {};
}

const std::string& htmlTemplate::name() const { return parsed_->name; }

// Forces the parse, so that an error in the template or its resources shows before a page is asked
// for.
outcome preparePageTemplate() {
  const auto& prepared = preparedPage();
  if (!prepared) return std::unexpected(prepared.error());
  return {};
}

// Requires a successful parse, as there is no value otherwise and no way here to pass the error
// on.
const htmlTemplate& pageTemplate() { return preparedPage().value(); }
