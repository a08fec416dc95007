// OpenSSL reads its processor flags with GetEnvironmentVariableW, so the
// variable is hidden in the process's own environment block.
#include <windows.h>

#include <string>

#include "start/hidden_environment.h"

namespace player {

struct hiddenEnvironmentVariable::savedValue {
  std::wstring name;
  std::wstring value;
};

hiddenEnvironmentVariable::hiddenEnvironmentVariable(const char* name) {
  // Variable names here are ASCII.
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  if (length == 0 || length >= size) return;
  value.resize(length);
  saved_ = std::make_unique<savedValue>(savedValue{std::move(wide), std::move(value)});
  SetEnvironmentVariableW(saved_->name.c_str(), nullptr);
}

hiddenEnvironmentVariable::~hiddenEnvironmentVariable() {
  if (saved_) SetEnvironmentVariableW(saved_->name.c_str(), saved_->value.c_str());
}

}  // namespace player
