/*
 * Feeds one text to Boost.JSON's push parser, whose handler passes arrays, objects, keys and
 * scalars on to a readerJSONShape and stops at the first broken rule. The entry function then
 * turns the state of parser and shape into an outcome: the shape's refusal, the parser's own
 * error, trailing data or success.
 */
#include "tests/support/reader_json_shape_check.h"

#include <boost/json/basic_parser_impl.hpp>

#include "answer/json_handler_base.h"
#include "answer/reader_json_check.h"

namespace player {

namespace {

constexpr std::string_view trailingData = "reader JSON trailing data";

// Only the structural rules; the values themselves are not kept.
class shapeHandler : public jsonHandlerBase {
 public:
  readerJSONShape shape;

  bool on_array_begin(error_code& ec) { return check(shape.arrayBegin(), ec); }
  bool on_object_begin(error_code& ec) { return check(shape.objectBegin(), ec); }
  bool on_object_end(std::size_t, error_code&) {
    shape.objectEnd();
    return true;
  }
  // A scalar may arrive in parts before its final callback, so the shape is asked at the parts
  // too.
  bool on_string_part(string_view, std::size_t, error_code& ec) { return check(shape.scalarPart(), ec); }
  bool on_string(string_view, std::size_t, error_code& ec) { return check(shape.scalarEnd(), ec); }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    shape.keyPart(s);
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code& ec) { return check(shape.key(s), ec); }
  bool on_number_part(string_view, error_code& ec) { return check(shape.scalarPart(), ec); }
  bool on_int64(std::int64_t, string_view, error_code& ec) { return check(shape.scalarEnd(), ec); }
  bool on_uint64(std::uint64_t, string_view, error_code& ec) { return check(shape.scalarEnd(), ec); }
  bool on_double(double, string_view, error_code& ec) { return check(shape.scalarEnd(), ec); }
  bool on_bool(bool, error_code& ec) { return check(shape.scalarEnd(), ec); }
  bool on_null(error_code& ec) { return check(shape.scalarEnd(), ec); }

 private:
  static bool check(bool passed, error_code& ec) { return passed || refuse(ec); }
};

}  // namespace

outcome checkReaderJSON(std::string_view json) {
  boost::json::basic_parser<shapeHandler> parser{boost::json::parse_options{}};
  boost::json::error_code ec;
  // The false says that no more input follows, so an unfinished text such as "{" is an error and
  // not a pause.
  const std::size_t used = parser.write_some(false, json.data(), json.size(), ec);
  if (ec) {
    // A stop by the handler shows in ec as well, so the shape's text comes first; when it is
    // empty, the parser itself found the error.
    const auto refusal = parser.handler().shape.refusal();
    return fail(refusal.empty() ? ec.message() : std::string(refusal));
  }
  if (used != json.size()) return fail(std::string(trailingData));
  return {};
}

}  // namespace player
