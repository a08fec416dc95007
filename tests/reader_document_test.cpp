/*
 * Drives the decoding of one answer line from the outside: raw JSON goes in, and a page, a status
 * word or a failure comes out. Small builders assemble the JSON as plain text, because a JSON
 * library would not write the broken input that many rows need. The table of whole documents fixes
 * the outcome of decodeReaderPage. The later tests look closer at a page's contents, the status
 * messages, the structural check checkReaderJSON and the lookup rawTopLevelMember. The tests share
 * only constant text and the builders, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "answer/raw_json_member.h"
#include "answer/reader_document.h"
#include "answer/reader_json_check.h"
#include "tests/support/reader_json_shape_check.h"
#include "tests/support/repeated_text.h"

using namespace player;

namespace {

// Refused documents share this one text, so a row can tell that a document was refused but not by
// which rule.
const std::string invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";

// A page document from raw JSON: each argument is JSON text as written, so
// that a row may break any rule.
std::string rawPageDocument(std::string_view main = R"("Hallo")", std::string_view title = R"("Start")",
                            std::string_view more = "") {
  // The arguments go in unquoted and unchecked, so a string has to bring its own quotation marks.
  // A main of "a","side":"b" therefore adds a second member to blocks. The text in more lands
  // after the data object, at the top level, and must begin with its own comma.
  return std::string(R"({"tivra":1,"status":"ok","type":"page","data":{"title":)") + std::string(title) +
         R"(,"blocks":{"main":)" + std::string(main) + "}}" + std::string(more) + "}";
}

// The status needs its own quotation marks too, so that null or 1 can stand in its place, and more
// needs a leading comma.
std::string statusLine(std::string_view status, std::string_view more = "") {
  return std::string(R"({"tivra":1,"status":)") + std::string(status) + std::string(more) + "}";
}

// A message member whose value takes exactly `bytes` as written, full of
// escapes (quotation marks among them) so that decoded and written sizes differ.
std::string messageOf(std::size_t bytes) {
  // One round of the loop adds 8 written bytes, a 6-byte escape for ä and an escaped quotation
  // mark, which decode to 3. The 2 taken off are the quotation marks around the value. For 4096
  // the loop stops after 511 rounds at 4088 bytes, and 6 letters fill up to 4094. Adding whole
  // rounds keeps an escape from being cut in half. The size must be at least 2, since the unsigned
  // subtraction would wrap below that.
  std::string inner;
  while (inner.size() + 8 <= bytes - 2) inner += "\\u00e4\\\"";
  inner += repeat("m", bytes - 2 - inner.size());
  return R"(,"message":")" + inner + "\"";
}

// page stands for a decoded value, status for an error that holds a readerStatus, and invalid for
// an error that holds a failure with the one refusal text. A status is a well-formed answer
// although it arrives on the error side.
enum class expect { page, status, invalid };

struct documentCase {
  std::string name;
  std::string line;
  expect outcome;
};

std::vector<documentCase> documentCases() {
  // The title limit counts characters, not bytes: 300 times ä is 600 bytes and still passes.
  const std::string title300 = "\"" + repeat("ä", 300) + "\"";
  const std::string title301 = "\"" + repeat("ä", 301) + "\"";
  // Three sizes are counted in three ways. A message is measured as written, quotation marks
  // included: 682 escapes of 6 bytes, 2 letters and 2 marks make 4096. The main text is measured
  // after decoding: 516096 letters and 4096 times ä at 2 bytes make 524288, although 540672 bytes
  // are written. The line is measured whole, so the spaces padded after the document count towards
  // 1048576. One byte more is refused in each case.
  return {
      {"minimal page", rawPageDocument(), expect::page},
      {"members in another order with white space",
       " {\n\"data\" : {\"blocks\":{\"main\":\"x\"},\"title\":\"T\"},\t\"type\":\"page\",\"status\":\"ok\","
       "\"tivra\":1 }",
       expect::page},
      {"retry 0", rawPageDocument(R"("x")", R"("T")", R"(,"retry":0)"), expect::page},
      {"retry negative", rawPageDocument(R"("x")", R"("T")", R"(,"retry":-17)"), expect::page},
      {"retry null", rawPageDocument(R"("x")", R"("T")", R"(,"retry":null)"), expect::page},
      {"retry -0", rawPageDocument(R"("x")", R"("T")", R"(,"retry":-0)"), expect::page},
      {"retry smallest", rawPageDocument(R"("x")", R"("T")", R"(,"retry":-9223372036854775808)"), expect::page},
      {"retry largest", rawPageDocument(R"("x")", R"("T")", R"(,"retry":9223372036854775807)"), expect::page},
      {"retry beyond 64 bits", rawPageDocument(R"("x")", R"("T")", R"(,"retry":9223372036854775808)"),
       expect::invalid},
      {"retry below 64 bits", rawPageDocument(R"("x")", R"("T")", R"(,"retry":-9223372036854775809)"),
       expect::invalid},
      {"retry with fraction", rawPageDocument(R"("x")", R"("T")", R"(,"retry":1.5)"), expect::invalid},
      {"retry with exponent", rawPageDocument(R"("x")", R"("T")", R"(,"retry":1e3)"), expect::invalid},
      {"retry with huge exponent", rawPageDocument(R"("x")", R"("T")", R"(,"retry":1e2147483648)"),
       expect::invalid},
      {"retry string", rawPageDocument(R"("x")", R"("T")", R"(,"retry":"1")"), expect::invalid},
      {"retry true", rawPageDocument(R"("x")", R"("T")", R"(,"retry":true)"), expect::invalid},
      {"retry object", rawPageDocument(R"("x")", R"("T")", R"(,"retry":{})"), expect::invalid},
      {"retry array", rawPageDocument(R"("x")", R"("T")", R"(,"retry":[])"), expect::invalid},
      {"retry on a status", statusLine(R"("busy")", R"(,"retry":30)"), expect::status},
      {"tivra 2", R"({"tivra":2,"status":"busy"})", expect::invalid},
      {"tivra 1.0", R"({"tivra":1.0,"status":"busy"})", expect::invalid},
      {"tivra 1e0", R"({"tivra":1e0,"status":"busy"})", expect::invalid},
      {"tivra -1", R"({"tivra":-1,"status":"busy"})", expect::invalid},
      {"tivra string", R"({"tivra":"1","status":"busy"})", expect::invalid},
      {"tivra null", R"({"tivra":null,"status":"busy"})", expect::invalid},
      {"tivra missing", R"({"status":"busy"})", expect::invalid},
      {"tivra twice", R"({"tivra":1,"tivra":1,"status":"busy"})", expect::invalid},
      {"busy with a message", statusLine(R"("busy")", R"(,"message":"Zu viel los")"), expect::status},
      {"message before the status", R"({"message":"x","tivra":1,"status":"denied"})", expect::status},
      {"ok with a message", rawPageDocument(R"("x")", R"("T")", R"(,"message":"x")"), expect::invalid},
      {"message of 4096 bytes as written", statusLine(R"("error")", messageOf(4096)), expect::status},
      {"message of 4097 bytes as written", statusLine(R"("error")", messageOf(4097)), expect::invalid},
      {"message of 4094 plain characters",
       statusLine(R"("error")", R"(,"message":")" + repeat("a", 4094) + "\""), expect::status},
      {"message of 4095 plain characters",
       statusLine(R"("error")", R"(,"message":")" + repeat("a", 4095) + "\""), expect::invalid},
      {"message size without the white space around it",
       R"({"tivra":1,"message")" + repeat(" ", 5000) + ":" + repeat(" ", 5000) + "\"" +
           repeat("a", 4094) + "\"" + repeat(" ", 5000) + R"(,"status":"missing"})",
       expect::status},
      {"message with an escaped name", statusLine(R"("busy")", R"(,"m\u0065ssage":"x")"), expect::status},
      {"message number", statusLine(R"("busy")", R"(,"message":1)"), expect::invalid},
      {"message object", statusLine(R"("busy")", R"(,"message":{})"), expect::invalid},
      {"message null", statusLine(R"("busy")", R"(,"message":null)"), expect::invalid},
      {"status with type", statusLine(R"("missing")", R"(,"type":"page")"), expect::invalid},
      {"status with type null", statusLine(R"("missing")", R"(,"type":null)"), expect::invalid},
      {"status with data null", statusLine(R"("missing")", R"(,"data":null)"), expect::invalid},
      {"status OK", statusLine(R"("OK")"), expect::invalid},
      {"status Busy", statusLine(R"("Busy")"), expect::invalid},
      {"status unavailable", statusLine(R"("unavailable")"), expect::invalid},
      {"status empty", statusLine(R"("")"), expect::invalid},
      {"status null", statusLine("null"), expect::invalid},
      {"status missing", R"({"tivra":1})", expect::invalid},
      {"status number", statusLine("1"), expect::invalid},
      {"further member", statusLine(R"("busy")", R"(,"extra":1)"), expect::invalid},
      {"member differing in case", statusLine(R"("busy")", R"(,"Status":"busy")"), expect::invalid},
      {"escaped name counts as its text", R"({"tivra":1,"st\u0061tus":"busy"})", expect::status},
      {"escaped duplicate name", R"({"tivra":1,"status":"busy","st\u0061tus":"busy"})", expect::invalid},
      {"duplicate in the page object",
       R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T","title":"T","blocks":{"main":""}}})",
       expect::invalid},
      {"duplicate in blocks", rawPageDocument(R"("a","main":"b")"), expect::invalid},
      {"top-level array", "[]", expect::invalid},
      {"top-level null", "null", expect::invalid},
      {"top-level string", R"("ok")", expect::invalid},
      {"top-level number", "1", expect::invalid},
      {"blocks array",
       R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T","blocks":[]}})", expect::invalid},
      {"type not page", R"({"tivra":1,"status":"ok","type":"Page","data":{"title":"T","blocks":{"main":""}}})",
       expect::invalid},
      {"page without type", R"({"tivra":1,"status":"ok","data":{"title":"T","blocks":{"main":""}}})",
       expect::invalid},
      {"page without data", R"({"tivra":1,"status":"ok","type":"page"})", expect::invalid},
      {"data null", R"({"tivra":1,"status":"ok","type":"page","data":null})", expect::invalid},
      {"data string", R"({"tivra":1,"status":"ok","type":"page","data":"x"})", expect::invalid},
      {"page object with a third member",
       R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T","blocks":{"main":""},"x":1}})",
       expect::invalid},
      {"page object without blocks", R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T"}})",
       expect::invalid},
      {"page object without title",
       R"({"tivra":1,"status":"ok","type":"page","data":{"blocks":{"main":""}}})", expect::invalid},
      {"blocks with a further member", rawPageDocument(R"("a","side":"b")"), expect::invalid},
      {"blocks empty", R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T","blocks":{}}})",
       expect::invalid},
      {"blocks null", R"({"tivra":1,"status":"ok","type":"page","data":{"title":"T","blocks":null}})",
       expect::invalid},
      {"main null", rawPageDocument("null"), expect::invalid},
      {"main number", rawPageDocument("1"), expect::invalid},
      {"main object", rawPageDocument("{}"), expect::invalid},
      {"title null", rawPageDocument(R"("x")", "null"), expect::invalid},
      {"title number", rawPageDocument(R"("x")", "7"), expect::invalid},
      {"title of 300 characters", rawPageDocument(R"("x")", title300), expect::page},
      {"title of 301 characters", rawPageDocument(R"("x")", title301), expect::invalid},
      {"title of spaces", rawPageDocument(R"("x")", R"("   ")"), expect::invalid},
      {"title of other white space", rawPageDocument(R"("x")", R"("\u00a0\u3000\t")"), expect::invalid},
      {"title empty", rawPageDocument(R"("x")", R"("")"), expect::invalid},
      {"title with a line feed", rawPageDocument(R"("x")", R"("a\nb")"), expect::invalid},
      {"title with a format character", rawPageDocument(R"("x")", R"("a\u200bb")"), expect::invalid},
      {"main with line feeds", rawPageDocument(R"("a\nb\n")"), expect::page},
      {"main with a control character", rawPageDocument(R"("a\u0007b")"), expect::invalid},
      {"main with U+FFFD", rawPageDocument(R"("a\ufffdb")"), expect::invalid},
      {"main of 524288 bytes", rawPageDocument("\"" + repeat("a", 524288) + "\""), expect::page},
      // Decoded bytes count, not those written.
      {"main of 524288 bytes, partly escaped",
       rawPageDocument("\"" + repeat("a", 524288 - 8192) + repeat("\\u00e4", 4096) + "\""), expect::page},
      {"main of 524289 bytes, partly escaped",
       rawPageDocument("\"" + repeat("a", 524289 - 8192) + repeat("\\u00e4", 4096) + "\""), expect::invalid},
      {"main of 524289 bytes", rawPageDocument("\"" + repeat("a", 524289) + "\""), expect::invalid},
      {"white space after the document", rawPageDocument() + " \r\n\t ", expect::page},
      {"second value after the document", rawPageDocument() + " {}", expect::invalid},
      {"text after the document", rawPageDocument() + "x", expect::invalid},
      {"line feed after the document", rawPageDocument() + "\n", expect::page},
      {"invalid UTF-8 in a string", rawPageDocument("\"a\xff\""), expect::invalid},
      {"invalid UTF-8 in white space", rawPageDocument() + " \xc3", expect::invalid},
      {"overlong UTF-8", rawPageDocument("\"\xc0\xaf\""), expect::invalid},
      {"line of 1048576 bytes", rawPageDocument() + repeat(" ", 1048576 - rawPageDocument().size()), expect::page},
      {"line of 1048577 bytes", rawPageDocument() + repeat(" ", 1048577 - rawPageDocument().size()), expect::invalid},
      {"empty line", "", expect::invalid},
      {"not JSON", "tivra=1", expect::invalid},
      {"trailing comma", R"({"tivra":1,"status":"busy",})", expect::invalid},
      {"deep value in a refused place", statusLine(R"("busy")", R"(,"x":{"a":{"b":{}}})"), expect::invalid},
      // Lone surrogate escapes are valid JSON; only the "message" is never
      // decoded, so only there they pass.
      {"message with a lone high surrogate", statusLine(R"("busy")", R"(,"message":"\ud800")"), expect::status},
      {"message with a lone low surrogate", statusLine(R"("busy")", R"(,"message":"a\uDC00b")"), expect::status},
      {"message with a high surrogate before another escape",
       statusLine(R"("busy")", R"(,"message":"\ud800\u0041")"), expect::status},
      {"message with a surrogate pair in reverse", statusLine(R"("busy")", R"(,"message":"\ude00\ud83d")"),
       expect::status},
      {"message with a high surrogate before an escaped backslash",
       statusLine(R"("busy")", R"(,"message":"\ud800\\udc00")"), expect::status},
      {"message of 4096 bytes as written with lone surrogates",
       statusLine(R"("error")", R"(,"message":")" + repeat("\\ud800", 682) + "mm\""), expect::status},
      {"message of 4097 bytes as written with lone surrogates",
       statusLine(R"("error")", R"(,"message":")" + repeat("\\ud800", 682) + "mmm\""), expect::invalid},
      {"message with an escape of three digits", statusLine(R"("busy")", R"(,"message":"\ud80")"),
       expect::invalid},
      {"message with a high surrogate and a broken escape", statusLine(R"("busy")", R"(,"message":"\ud800\u")"),
       expect::invalid},
      {"message with an unknown escape", statusLine(R"("busy")", R"(,"message":"\x")"), expect::invalid},
      {"title with a lone surrogate", rawPageDocument(R"("x")", R"("T\ud800")"), expect::invalid},
      {"main with a lone surrogate", rawPageDocument(R"("a\udfffb")"), expect::invalid},
      {"main with a surrogate pair", rawPageDocument(R"("a\ud83d\ude00b")"), expect::page},
      {"status word with a lone surrogate", statusLine(R"("busy\ud800")"), expect::invalid},
      {"member name with a lone surrogate", statusLine(R"("busy")", R"(,"mess\ud800age":"x")"), expect::invalid},
      {"lone surrogate after the document", statusLine(R"("busy")") + "\\ud800", expect::invalid},
  };
}

TEST(ReaderDocument, DecidesEveryDocumentAsTheRulesSay) {
  for (const auto& c : documentCases()) {
    const auto decoded = decodeReaderPage(c.line);
    switch (c.outcome) {
      case expect::page:
        EXPECT_TRUE(decoded.has_value()) << c.name;
        break;
      case expect::status:
        // The order matters: error() may only be read once the value is known to be absent, and &&
        // stops before it otherwise.
        EXPECT_TRUE(!decoded && std::holds_alternative<readerStatus>(decoded.error())) << c.name;
        break;
      case expect::invalid:
        // These two checks must end the test on failure, because error() needs a missing value and
        // std::get throws when the variant holds the other type. Ending here also leaves the
        // remaining rows unchecked.
        ASSERT_FALSE(decoded.has_value()) << c.name;
        ASSERT_TRUE(std::holds_alternative<failure>(decoded.error())) << c.name;
        EXPECT_EQ(std::get<failure>(decoded.error()).message, invalidAnswer) << c.name;
        break;
    }
  }
}

TEST(ReaderDocument, MinimalPageHasTitleTextAndLinks) {
  // The escaping has two layers. JSON turns the double backslashes into single ones, and the page
  // text then reads \[mehr\] as plain brackets instead of a link. The real link is taken out of
  // the text together with its label, so the spaces on both sides of it meet in "Hallo  und".
  const auto decoded = decodeReaderPage(rawPageDocument(R"("Hallo [Start](/) und \\[mehr\\]")", R"("  Start  ")"));
  ASSERT_TRUE(decoded.has_value());
  // A title of nothing but white space is refused, yet the white space around a good one is kept.
  EXPECT_EQ(decoded->Title, "  Start  ");
  EXPECT_EQ(decoded->Text, "Hallo  und [mehr]");
  ASSERT_EQ(decoded->Links.size(), 1u);
  EXPECT_EQ(decoded->Links[0].Label, "Start");
  EXPECT_EQ(decoded->Links[0].Path, "/");

  // An empty main text is a valid page, unlike an empty title.
  const auto empty = decodeReaderPage(rawPageDocument(R"("")"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Text, "");
  EXPECT_TRUE(empty->Links.empty());
}

TEST(ReaderDocument, StatusWordsCarryThePlayersOwnMessages) {
  const struct {
    std::string word;
    std::string message;
  } words[] = {
      {"missing", "Diese Seite wurde nicht gefunden oder ist nicht öffentlich."},
      {"denied", "Diese Seite ist nicht öffentlich zugänglich."},
      {"busy", "Der öffentliche Leser ist ausgelastet. Bitte später erneut versuchen."},
      {"error", "Die Seite konnte nicht geladen werden."},
  };
  for (const auto& w : words) {
    // The answer brings a message of its own, and the checks below make sure it is not the one
    // shown: the text follows from the status word.
    const auto decoded = decodeReaderPage(statusLine("\"" + w.word + "\"", R"(,"message":"Eigener Text")"));
    ASSERT_FALSE(decoded.has_value()) << w.word;
    // std::get_if gives a null pointer for the other alternative, so the check comes before the
    // first use. The pointer refers into decoded and is valid only while that lives.
    const auto* status = std::get_if<readerStatus>(&decoded.error());
    ASSERT_NE(status, nullptr) << w.word;
    EXPECT_EQ(readerStatusText(status->status), w.word);
    EXPECT_EQ(status->Error(), w.message);
    EXPECT_EQ(errorMessage(decoded.error()), w.message);
  }
}

std::string objectWithMembers(std::size_t members) {
  std::string json = "{";
  // Numbered names keep the duplicate check out of the way, so that just the count decides. For 2
  // members the result is {"k0":0,"k1":0}, and for 0 it is {}.
  for (std::size_t i = 0; i < members; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  return json + "}";
}

std::string nestedObjects(std::size_t depth, std::string_view innermost) {
  std::string json;
  // The innermost object counts towards the depth, so the loops start at 1 and wrap it depth - 1
  // times: depth 3 around {} gives {"a":{"a":{}}}. The count holds as long as innermost is itself
  // an object.
  for (std::size_t i = 1; i < depth; ++i) json += R"({"a":)";
  json += innermost;
  for (std::size_t i = 1; i < depth; ++i) json += "}";
  return json;
}

TEST(ReaderJSONCheck, BoundsValuesAndLevels) {
  const struct {
    std::string name;
    std::string json;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"255 scalar members", objectWithMembers(255), ""},
      {"256 scalar members", objectWithMembers(256), "reader JSON limit"},
      {"nine objects, the innermost empty", nestedObjects(9, "{}"), ""},
      {"nine objects, the innermost with a member", nestedObjects(9, R"({"b":1})"), "reader JSON limit"},
      {"nine objects, the innermost with an object", nestedObjects(9, R"({"b":{}})"), "reader JSON limit"},
      {"top-level array", "[1]", "reader JSON object required"},
      {"nested array", R"({"a":{"b":[]}})", "reader JSON object required"},
      {"duplicate name", R"({"a":1,"b":2,"a":3})", "duplicate reader JSON key"},
      {"duplicate after unescaping", R"({"a":{"x":1,"\u0078":2}})", "duplicate reader JSON key"},
      {"same name in different objects", R"({"a":{"a":{"a":1}},"b":{"a":1}})", ""},
      {"top-level scalar", R"("text")", ""},
  };
  for (const auto& c : cases) {
    const auto checked = checkReaderJSON(c.json);
    if (c.refusal.empty()) {
      // error() is read only when this check fails, because gtest evaluates the streamed operands
      // on failure alone. An accepted text has no error to read.
      EXPECT_TRUE(checked.has_value()) << c.name << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked.has_value()) << c.name;
      EXPECT_EQ(checked.error().message, c.refusal) << c.name;
    }
  }
}

TEST(ReaderJSONCheck, PassesOnTheReadersOwnErrors) {
  // A misspelt literal, a leading zero, a missing colon and an unclosed object. None comes near
  // the limits, so the limit message would point to the wrong cause. The exact wording is left
  // open.
  for (const std::string json : {"{\"a\":tru}", "{\"a\":01}", "{\"a\" 1}", "{"}) {
    const auto checked = checkReaderJSON(json);
    ASSERT_FALSE(checked.has_value()) << json;
    EXPECT_FALSE(checked.error().message.empty()) << json;
    EXPECT_NE(checked.error().message, "reader JSON limit") << json;
  }
}

// The lookup has to pass over other values without being misled by them. Brackets and quotation
// marks inside a string must not change the nesting, and text in a string that looks like a member
// is no member. A name counts only at the top level and is compared after unescaping.
TEST(RawTopLevelMember, FindsTheValueAsWritten) {
  const struct {
    std::string name;
    std::string json;
    std::string member;
    // The value exactly as it stands in the JSON, with its quotation marks and escapes but without
    // the white space around it. The literal null is a found value, "null", and differs from
    // nullopt, which means that there is no such member.
    std::optional<std::string> raw;
  } cases[] = {
      {"plain", R"({"a":1,"message":"x"})", "message", R"("x")"},
      {"white space around", "{ \"message\"\t:\n \"x\"  \r}", "message", R"("x")"},
      {"escaped quotation mark and backslash", R"({"message":"a\"b\\","z":1})", "message", R"("a\"b\\")"},
      {"escaped name", R"({"m\u0065ssage":"x"})", "message", R"("x")"},
      {"after an object with delimiters in its strings", R"({"data":{"t":"}\"{[","n":{"m":[1]}},"message":"y"})",
       "message", R"("y")"},
      {"after a string that looks like the member", R"({"a":"\"message\":1","message":"real"})", "message",
       R"("real")"},
      {"a number before white space", R"({"retry": 30 ,"message":"z"})", "retry", "30"},
      {"null", R"({"retry":null})", "retry", "null"},
      {"an object", R"({"data":{"a":{}} })", "data", R"({"a":{}})"},
      {"only in a nested object", R"({"data":{"message":"x"}})", "message", std::nullopt},
      {"absent", R"({"a":1})", "message", std::nullopt},
      {"empty object", " {} ", "message", std::nullopt},
      {"no object", R"("message")", "message", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto raw = rawTopLevelMember(c.json, c.member);
    // Presence is compared first, with an assertion that ends the test. Once it holds, a value in
    // raw means that the expected one is there too, and both can be dereferenced.
    ASSERT_EQ(raw.has_value(), c.raw.has_value()) << c.name;
    if (raw) {
      EXPECT_EQ(*raw, *c.raw) << c.name;
    }
  }
}

}  // namespace
