#pragma once
// Errors are values: a failure carries one finished message, chosen by the
// step that failed. Callers pass it on or replace it, never add to it.
#include <expected>
#include <string>
#include <utility>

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
