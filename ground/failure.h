#pragma once
// Errors are values: a failure carries one finished message, chosen by the
// step that failed. Callers pass it on or replace it, never add to it.
#include <expected>
#include <string>
#include <utility>

namespace player {

struct failure {
  std::string message;
};

template <class T>
using result = std::expected<T, failure>;

// Success or one failure, for operations without a value.
using outcome = std::expected<void, failure>;

inline std::unexpected<failure> fail(std::string message) {
  return std::unexpected(failure{std::move(message)});
}

// Passes a failure on: evaluates a result<T> or outcome and, when it failed,
// returns its failure from the enclosing function (whose result takes a
// failure); otherwise it stands for the value.
//
//   const tcpConnection connection = TRY(tcpConnection::open(endpoint, deadline));
//
// (A statement expression, which g++ and clang support; __extension__ keeps
// -Wpedantic quiet about it.)
#define TRY(expression)                                             \
  __extension__({                                                   \
    auto&& tried_ = (expression);                                   \
    if (!tried_) return std::unexpected(std::move(tried_).error()); \
    std::move(tried_).value();                                      \
  })

}  // namespace player
