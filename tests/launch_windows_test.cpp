// The browser start on Windows. SystemRoot is changed inside the test
// process: Wine puts it back into every new process's environment, so an
// unset SystemRoot cannot be given from outside.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "browser/launch.h"

using namespace player;

namespace {

constexpr auto missingSystemFolder = "Windows-Systemordner fehlt";
constexpr auto url = "http://127.0.0.1:1/";

// Sets SystemRoot (nothing: removes it) for one test and restores it.
class systemRootAs {
 public:
  explicit systemRootAs(const std::optional<std::wstring>& value) {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"SystemRoot", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) saved_ = std::wstring(buffer, length);
    SetEnvironmentVariableW(L"SystemRoot", value ? value->c_str() : nullptr);
  }
  ~systemRootAs() { SetEnvironmentVariableW(L"SystemRoot", saved_ ? saved_->c_str() : nullptr); }
  systemRootAs(const systemRootAs&) = delete;
  systemRootAs& operator=(const systemRootAs&) = delete;

 private:
  std::optional<std::wstring> saved_;
};

TEST(Launch, RefusesAMissingOrNonAbsoluteSystemRoot) {
  const std::optional<std::wstring> values[] = {
      std::nullopt, L"", L"Windows", L"C:", L"C:Windows", L"\\Windows", L"1:\\Windows",
  };
  for (const auto& value : values) {
    const systemRootAs root(value);
    const auto started = launch(url);
    ASSERT_FALSE(started) << (value ? "value given" : "unset");
    EXPECT_EQ(started.error().message, missingSystemFolder);
  }
}

// An absolute SystemRoot is used as given: with no rundll32.exe under it the
// start itself fails, with a message of its own.
TEST(Launch, LooksForRundll32UnderSystemRoot) {
  const auto empty = std::filesystem::temp_directory_path() / ("player-launch-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(empty);
  {
    const systemRootAs root(empty.wstring());
    const auto started = launch(url);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message, missingSystemFolder);
    EXPECT_FALSE(started.error().message.empty());
  }
  std::filesystem::remove_all(empty);
}

}  // namespace
