/*
 * Copies a variable's value and unsets it on construction, then sets it again on destruction.
 */
#include <stdlib.h>

#include <string>

#include "start/hidden_environment.h"

namespace player {

struct hiddenEnvironmentVariable::savedValue {
  std::string name;
  std::string value;
};

hiddenEnvironmentVariable::hiddenEnvironmentVariable(const char* name) {
  const char* value = getenv(name);
  // With saved_ left null, the destructor won't create a variable that was never set.
  if (value == nullptr) return;
  // Copied before unsetenv, which may invalidate getenv's pointer.
  saved_ = std::make_unique<savedValue>(savedValue{name, value});
  unsetenv(name);
}

hiddenEnvironmentVariable::~hiddenEnvironmentVariable() {
  if (saved_) setenv(saved_->name.c_str(), saved_->value.c_str(), 1);
}

}  // namespace player
