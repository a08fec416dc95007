// The shell's URL handler, System32\rundll32.exe under SystemRoot, started
// directly: no shell reads the URL, and only the null device is passed on.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "browser/launch.h"
#include "console/wide_text.h"

namespace player {

namespace {

// Empty when the variable is missing or empty.
std::wstring environmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  if (length == 0 || length >= size) return {};
  value.resize(length);
  return value;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive letter, ":" and a separator, or two separators as in a UNC path.
bool absoluteWindowsPath(std::wstring_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) return true;
  const bool driveLetter =
      path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
  return driveLetter && path[1] == L':' && isSeparator(path[2]);
}

// One argument in the form that the C runtime's parser reads back as it was:
// quoted only when it holds a blank or a quote; backslashes are doubled only
// where they stand before a quote.
void appendArgument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::unexpected<failure> startFailure(DWORD code) {
  return fail("Der Browser konnte nicht gestartet werden (Windows-Fehler " + std::to_string(code) + ").");
}

struct ownedHandle {
  HANDLE value;
  explicit ownedHandle(HANDLE handle) : value(handle) {}
  ~ownedHandle() {
    if (valid()) CloseHandle(value);
  }
  ownedHandle(const ownedHandle&) = delete;
  ownedHandle& operator=(const ownedHandle&) = delete;
  bool valid() const { return value != nullptr && value != INVALID_HANDLE_VALUE; }
};

// The attribute list that names the handles a child may inherit.
class inheritedHandles {
 public:
  explicit inheritedHandles(HANDLE handle) : handle_(handle) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      error_ = GetLastError();
      return;
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_, sizeof handle_, nullptr,
                                   nullptr)) {
      error_ = GetLastError();
    }
  }
  ~inheritedHandles() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  inheritedHandles(const inheritedHandles&) = delete;
  inheritedHandles& operator=(const inheritedHandles&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }
  DWORD error() const { return error_; }

 private:
  HANDLE handle_;  // the list refers to this member; it must not move
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  DWORD error_ = 0;
};

void releaseWhenEnded(HANDLE process, std::function<void()> whenItFails) {
  try {
    std::thread([process, whenItFails = std::move(whenItFails)] {
      WaitForSingleObject(process, INFINITE);
      DWORD status = 0;
      const bool failed = GetExitCodeProcess(process, &status) && status != 0;
      CloseHandle(process);
      if (failed && whenItFails) whenItFails();
    }).detach();
  } catch (const std::system_error&) {
    CloseHandle(process);  // no thread to wait: let go of it at once
  }
}

outcome startProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                     std::function<void()> whenItFails) {
  std::wstring line;
  appendArgument(line, program);
  for (const auto& argument : arguments) appendArgument(line, argument);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const ownedHandle nullDevice(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nullDevice.valid()) return startFailure(GetLastError());
  // Handles are inherited only when listed, so the listener and the
  // player's other handles stay with the player.
  const inheritedHandles passedOn(nullDevice.value);
  if (passedOn.error() != 0) return startFailure(passedOn.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nullDevice.value;
  startup.StartupInfo.hStdOutput = nullDevice.value;
  startup.StartupInfo.hStdError = nullDevice.value;
  startup.lpAttributeList = passedOn.list();

  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &started)) {
    return startFailure(GetLastError());
  }
  CloseHandle(started.hThread);
  releaseWhenEnded(started.hProcess, std::move(whenItFails));
  return {};
}

}  // namespace

outcome startDetached(const std::string& program, const std::vector<std::string>& arguments,
                      std::function<void()> whenItFails) {
  std::vector<std::wstring> wide;
  for (const auto& argument : arguments) wide.push_back(toWide(argument));
  return startProgram(toWide(program), wide, std::move(whenItFails));
}

// rundll32 ends once it has handed the URL on; its exit status is not the
// browser's, so a failure after the start is not reported.
outcome launch(std::string_view url, std::function<void()>) {
  const std::wstring systemRoot = environmentValue(L"SystemRoot");
  if (!absoluteWindowsPath(systemRoot)) return fail("Windows-Systemordner fehlt");
  const std::filesystem::path handler =
      (std::filesystem::path(systemRoot) / L"System32" / L"rundll32.exe").lexically_normal();
  return startProgram(handler.wstring(), {L"url.dll,FileProtocolHandler", toWide(url)}, {});
}

}  // namespace player
