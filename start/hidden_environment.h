#pragma once
// An environment variable kept out of sight for a while: removed from the
// process's environment while the object lives, put back as it was after.
#include <memory>

namespace player {

class hiddenEnvironmentVariable {
 public:
  explicit hiddenEnvironmentVariable(const char* name);
  ~hiddenEnvironmentVariable();
  hiddenEnvironmentVariable(const hiddenEnvironmentVariable&) = delete;
  hiddenEnvironmentVariable& operator=(const hiddenEnvironmentVariable&) = delete;

 private:
  struct savedValue;  // the name and value in the platform's own form
  std::unique_ptr<savedValue> saved_;
};

}  // namespace player
