#pragma once
// The structural rules every reader document must obey before any of its
// members is looked at: at most 256 values, nesting levels 0 to 8, objects
// only (no arrays anywhere) and no member name twice in one object, names
// compared after unescaping.
//
// readerJSONShape follows the events of Boost.JSON's push parser; a handler
// calls it first on every event and stops the parse when it refuses. Its
// refusals are short English texts that never leave the reader client.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ground/failure.h"

namespace player {

inline constexpr int readerJSONValueBudget = 256;
inline constexpr int readerJSONMaxLevel = 8;

class readerJSONShape {
 public:
  explicit readerJSONShape(int budget = readerJSONValueBudget) : budget_(budget) {}

  // Each returns false once the document breaks a rule; refusal() names it.
  bool objectBegin();
  void objectEnd();
  bool arrayBegin();
  void keyPart(std::string_view part);
  bool key(std::string_view lastPart);
  // Every piece of a string or number; the first one counts the value.
  bool scalarPart();
  // The end of a string or number, or a whole true, false or null.
  bool scalarEnd();

  // The level of the value being read, or of the next one.
  int level() const { return level_; }
  // The decoded member name that key() has just taken.
  const std::string& name() const { return name_; }
  std::string_view refusal() const { return refusal_; }

 private:
  bool countValue();
  bool refuse(std::string_view why);

  int budget_;
  int level_ = 0;
  bool inScalar_ = false;
  bool inName_ = false;
  std::string name_;
  std::string_view refusal_;
  // The member names seen so far in each open object, by member level.
  std::array<std::unordered_set<std::string>, readerJSONMaxLevel + 1> names_;
};

}  // namespace player
