/*
 * Loads a JSON table of fault cases once and serves it in two forms: as lists of expected outcomes
 * for each peer, and as a scripted server that plays one case. Outcomes and endings are
 * interpreted while the table loads; keys, settings and steps only when libsshFaultServer looks
 * the row up again by name. Unknown words in these places throw with the row's name, so that a
 * misspelt entry stops the test instead of changing what it checks.
 */
#include "tests/support/reader_faults.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "tests/support/reader_servers.h"

namespace player {

namespace json = boost::json;

namespace {

constexpr auto unreachable =
    "Der öffentliche Leser ist nicht erreichbar oder seine Serverkennung stimmt nicht.";
constexpr auto noSingleAnswer = "Der öffentliche Leser hat keine vollständige Einzelantwort geliefert.";
constexpr auto invalidAnswer = "Die Antwort des öffentlichen Lesers ist ungültig.";

// Marked noreturn so that callers can end on it without returning a value.
[[noreturn]] void malformed(const std::string& row, const std::string& what) {
  throw std::runtime_error("reader_faults.json, row " + row + ": " + what);
}

// The table uses short names, so the full wording of a message stands only here.
std::string messageNamed(const std::string& row, std::string_view name) {
  if (name == "connection") return unreachable;
  if (name == "single-answer") return noSingleAnswer;
  if (name == "invalid") return invalidAnswer;
  malformed(row, "no such message: " + std::string(name));
}

// An outcome is a string or an object. The string "page" expects the title "Seite", and another
// string names a failure message. {"page": "A"} expects the title A, {"status": "b"} the status
// word b, and {"page-or": "invalid"} the page "Seite" or that failure. The first key found in this
// order decides.
faultOutcome outcomeOf(const std::string& row, const json::value& outcome) {
  if (outcome.is_string()) {
    const std::string_view name = outcome.get_string();
    if (name == "page") return {faultOutcome::kind::page, "Seite", {}, {}};
    return {faultOutcome::kind::failure, {}, {}, messageNamed(row, name)};
  }
  const json::object& fields = outcome.as_object();
  if (const auto* title = fields.if_contains("page")) {
    return {faultOutcome::kind::page, std::string(title->as_string()), {}, {}};
  }
  if (const auto* word = fields.if_contains("status")) {
    return {faultOutcome::kind::status, {}, std::string(word->as_string()), {}};
  }
  if (const auto* message = fields.if_contains("page-or")) {
    return {faultOutcome::kind::pageOrFailure, "Seite", {}, messageNamed(row, message->as_string())};
  }
  malformed(row, "unknown outcome");
}

faultEnding endingOf(const std::string& row, std::string_view ends) {
  if (ends == "early") return faultEnding::early;
  if (ends == "at-the-deadline") return faultEnding::atTheDeadline;
  if (ends == "by-the-deadline") return faultEnding::byTheDeadline;
  malformed(row, "unknown ending: " + std::string(ends));
}

// Only a missing key gives the fallback; a value that is no string throws.
std::string textOf(const json::object& row, std::string_view key, std::string_view fallback) {
  const auto* value = row.if_contains(key);
  return value ? std::string(value->as_string()) : std::string(fallback);
}

struct table {
  std::vector<readerFault> libssh;
  std::vector<readerFault> paramiko;
  std::map<std::string, json::object> rows;  // by name, for the fault server
};

constexpr auto tableFile = PLAYER_SOURCE_DIR "/tests/support/reader_faults.json";

const table& theTable() {
  // Filled on the first call and kept until the program ends. If loading throws, the static stays
  // uninitialised and the next call tries again.
  static const table loaded = [] {
    std::ifstream file(tableFile, std::ios::binary);
    if (!file) throw std::runtime_error(std::string("cannot read ") + tableFile);
    std::stringstream text;
    text << file.rdbuf();
    const json::value document = json::parse(text.str());
    table made;
    for (const json::value& entry : document.at("rows").as_array()) {
      const json::object& row = entry.as_object();
      readerFault fault;
      fault.name = std::string(row.at("name").as_string());
      fault.outcome = outcomeOf(fault.name, row.at("outcome"));
      fault.ends = endingOf(fault.name, textOf(row, "ends", "early"));
      // A row without "request" expects it to arrive; a word other than "arrives" means that it
      // does not.
      fault.requestArrives = textOf(row, "request", "arrives") == "arrives";
      // A row that names both peers is copied into both lists.
      for (const json::value& peer : row.at("peers").as_array()) {
        if (peer.as_string() == "libssh") made.libssh.push_back(fault);
        if (peer.as_string() == "paramiko") made.paramiko.push_back(fault);
      }
      // Names must be unique: emplace keeps the first row under a name, and libsshFaultServer
      // finds its row by that name.
      made.rows.emplace(fault.name, row);
    }
    return made;
  }();
  return loaded;
}

// A content of the table: a page (optionally padded and followed by more
// bytes) or literal text; a page titled "Seite" when none is named.
std::string contentOf(const std::string& row, const json::array& step) {
  if (step.size() < 2) return pageLine("Seite");
  const json::object& content = step.at(1).as_object();
  if (const auto* text = content.if_contains("text")) return std::string(text->as_string());
  if (!content.contains("page")) malformed(row, "a content is a page or a text");
  const auto* bytes = content.if_contains("bytes");
  // {"page": "A", "then": "x"} gives the page line for A with x directly behind it; without
  // "bytes" the size passed on is 0.
  return pageLine(content.at("page").as_string(), "Text", bytes ? bytes->to_number<std::size_t>() : 0) +
         textOf(content, "then", "");
}

// Each step is an array with its verb first: ["exit", 3] becomes exitWith(3). One step can become
// several actions, as "answer" does, and the script keeps the order of the table.
std::vector<serverAction> scriptOf(const std::string& row, const json::array& steps) {
  std::vector<serverAction> script;
  for (const json::value& entry : steps) {
    const json::array& step = entry.as_array();
    const std::string_view verb = step.at(0).as_string();
    // Runs only in the branches that call it, so a verb without a number needs no second element.
    const auto number = [&] { return step.at(1).to_number<std::uint32_t>(); };
    if (verb == "answer") {
      const auto answer = cleanAnswer(contentOf(row, step));
      script.insert(script.end(), answer.begin(), answer.end());
    } else if (verb == "line") {
      script.push_back(sendLine(contentOf(row, step)));
    } else if (verb == "send") {
      script.push_back(sendBytes(contentOf(row, step)));
    } else if (verb == "exit") {
      script.push_back(exitWith(number()));
    } else if (verb == "exit-signal") {
      script.push_back(exitSignal("TERM"));
    } else if (verb == "eof") {
      script.push_back(endOfFile());
    } else if (verb == "close") {
      script.push_back(closeChannel());
    } else if (verb == "stderr") {
      script.push_back(sendErrorBytes(number()));
    } else if (verb == "flush") {
      script.push_back(flushOutput());
    } else if (verb == "keep-alive-and-channel-open") {
      script.push_back(keepAlive());
      script.push_back(openChannel());
    } else {
      malformed(row, "the fault server cannot play the step " + std::string(verb));
    }
  }
  return script;
}

// The client pins the first key; for other-ed25519 the server lacks it.
std::vector<sshKey> keysOf(const std::string& row, std::string_view keys) {
  // The order matters, because libsshFaultServer pins the front key. "pinned-ecdsa-and-ed25519"
  // puts the ECDSA key ahead of the default one, while "pinned-and-rsa" adds the RSA key behind
  // it.
  std::vector<sshKey> made;
  if (keys == "pinned-ecdsa-and-ed25519") made.push_back(freshHostKey(SSH_KEYTYPE_ECDSA_P256, 256));
  made.push_back(freshHostKey());
  if (keys == "other-ed25519") {
    made.push_back(freshHostKey());
  } else if (keys == "pinned-and-ecdsa") {
    made.push_back(freshHostKey(SSH_KEYTYPE_ECDSA_P256, 256));
  } else if (keys == "pinned-and-rsa") {
    made.push_back(freshHostKey(SSH_KEYTYPE_RSA, 2048));
  } else if (keys != "pinned" && keys != "pinned-ecdsa-and-ed25519") {
    malformed(row, "unknown keys: " + std::string(keys));
  }
  return made;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const readerFault& row) { return out << row.name; }

// GoogleTest takes only letters, digits and underscores in the names of parameterised tests, so
// "a-b" becomes "a_b".
std::string testName(const readerFault& row) {
  std::string name = row.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The reference leads into the static table and stays valid until the program ends.
const std::vector<readerFault>& readerFaults(faultPeer peer) {
  return peer == faultPeer::libssh ? theTable().libssh : theTable().paramiko;
}

faultServer libsshFaultServer(const readerFault& fault) {
  const json::object& row = theTable().rows.at(fault.name);
  if (row.contains("session")) malformed(fault.name, "the fault server has no sessions of its own");
  faultServer server;
  json::object setup;
  if (const auto* given = row.if_contains("setup")) setup = given->as_object();
  // Settings are checked before keys are made, so that one this server would ignore stops the
  // test.
  for (const auto& [key, value] : setup) {
    if (key != "keys" && key != "handshake" && key != "login" && key != "subsystem") {
      malformed(fault.name, "the fault server has no setting " + std::string(key));
    }
  }
  const std::string keys = textOf(setup, "keys", "pinned");
  server.keys = keysOf(fault.name, keys);
  server.pinnedKey = pinnedText(server.keys.front().get());
  // Must follow the pinning: of the two keys made for this case the first is pinned and then
  // dropped, so the server holds only the second and the pin cannot match.
  if (keys == "other-ed25519") server.keys.erase(server.keys.begin());
  // Only the exact word switches a fault on; a missing setting leaves it off.
  server.behaviour.stallHandshake = textOf(setup, "handshake", "") == "stall";
  server.behaviour.refuseLogin = textOf(setup, "login", "") == "refused";
  server.behaviour.refuseSubsystem = textOf(setup, "subsystem", "") == "refused";
  // Missing or empty steps leave the answer that a new faultServer starts with.
  if (const auto* steps = row.if_contains("server"); steps && !steps->as_array().empty()) {
    server.behaviour.answer = scriptedAnswer(scriptOf(fault.name, steps->as_array()));
  }
  return server;
}

}  // namespace player
