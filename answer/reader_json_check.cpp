/*
 * Keeps the running state of one parse: values left, nesting level, and the names seen in each
 * open object. A false return carries its reason in refusal_.
 */
#include "answer/reader_json_check.h"


namespace player {

namespace {

constexpr std::string_view limitRefusal = "reader JSON limit";
constexpr std::string_view objectRequired = "reader JSON object required";
constexpr std::string_view duplicateKey = "duplicate reader JSON key";

}  // namespace

bool readerJSONShape::refuse(std::string_view why) {
  refusal_ = why;
  return false;
}

bool readerJSONShape::countValue() {
  // With the default budget the 256th value leaves 0 and passes; the 257th gives -1 and is
  // refused.
  --budget_;
  if (level_ > readerJSONMaxLevel || budget_ < 0) return refuse(limitRefusal);
  return true;
}

bool readerJSONShape::objectBegin() {
  if (!countValue()) return false;
  // countValue has capped level_ at 8, so the index fits the nine sets; clearing drops names left
  // by an earlier sibling object.
  names_[static_cast<std::size_t>(level_)].clear();
  ++level_;
  return true;
}

void readerJSONShape::objectEnd() { --level_; }

bool readerJSONShape::arrayBegin() {
  if (!countValue()) return false;
  return refuse(objectRequired);
}

void readerJSONShape::keyPart(std::string_view part) {
  if (!inName_) name_.clear();
  inName_ = true;
  name_.append(part);
}

bool readerJSONShape::key(std::string_view lastPart) {
  if (!inName_) name_.clear();
  inName_ = false;
  name_.append(lastPart);
  // objectBegin has already raised level_, so the open object's names sit one below it.
  const bool added = names_[static_cast<std::size_t>(level_ - 1)].insert(name_).second;
  if (!added) return refuse(duplicateKey);
  return true;
}

bool readerJSONShape::scalarPart() {
  if (inScalar_) return true;
  inScalar_ = true;
  return countValue();
}

bool readerJSONShape::scalarEnd() {
  if (inScalar_) {
    inScalar_ = false;
    return true;
  }
  return countValue();
}

}  // namespace player
