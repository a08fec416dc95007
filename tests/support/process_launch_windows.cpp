#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/process_launch.h"

namespace player {

namespace processLaunch {

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size);
  return converted;
}

// One argument as the C runtime and CommandLineToArgvW split it again:
// quoted when it is empty or holds white space or quotes; backslashes
// doubled only where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  for (auto at = argument.begin();; ++at) {
    std::size_t backslashes = 0;
    while (at != argument.end() && *at == L'\\') ++at, ++backslashes;
    if (at == argument.end()) {
      text.append(backslashes * 2, L'\\');
      break;
    }
    if (*at == L'"') {
      text.append(backslashes * 2 + 1, L'\\');
    } else {
      text.append(backslashes, L'\\');
    }
    text.push_back(*at);
  }
  text.push_back(L'"');
  return text;
}

// The program's own name is read up to the next quote, without escapes.
std::wstring commandLineFor(const request& asked) {
  const std::wstring program = wide(asked.program);
  std::wstring line = program.find_first_of(L" \t") == std::wstring::npos ? program : L"\"" + program + L"\"";
  for (const auto& argument : asked.arguments) line += L" " + quoted(wide(argument));
  return line;
}

// Windows compares environment names without regard to case.
bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The child's whole environment as CreateProcessW takes it. (Boost.Process
// 1.81's own environment initializer does not compile on Windows.)
struct environmentBlock {
  std::vector<wchar_t> block;

  boost::system::error_code on_setup(process::windows::default_launcher& launcher, const std::filesystem::path&,
                                     const std::wstring&) {
    launcher.creation_flags |= CREATE_UNICODE_ENVIRONMENT;
    launcher.environment = block.data();
    return {};
  }
};

std::vector<std::wstring> environmentFor(const request& asked) {
  std::vector<std::wstring> replaced;
  for (const auto& [name, value] : asked.setting) replaced.push_back(wide(name));
  for (const auto& name : asked.unsetting) replaced.push_back(wide(name));

  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring text = entry;
    // Entries such as "=C:=C:\\folder" have an empty-looking name.
    const std::wstring name = text.substr(0, text.find(L'=', 1));
    if (std::none_of(replaced.begin(), replaced.end(), [&](const std::wstring& each) { return sameName(each, name); })) {
      entries.push_back(text);
    }
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : asked.setting) entries.push_back(wide(name) + L"=" + wide(value));
  return entries;
}

}  // namespace

process::process start(boost::asio::io_context& io, const request& asked, process::process_stdio& streams) {
  environmentBlock environment;
  for (const auto& entry : environmentFor(asked)) environment.block.insert(environment.block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  environment.block.push_back(L'\0');
  const std::wstring commandLine = commandLineFor(asked);
  boost::system::error_code error;
  // On the process's own executor type: Boost.Process 1.81 on Windows loses
  // the process handle when it converts a process to another executor type.
  auto child = process::windows::default_launcher()(process::process::executor_type(io.get_executor()), error,
                                                    std::filesystem::path(wide(asked.program)), commandLine.c_str(),
                                                    streams, environment);
  if (error) throw std::runtime_error("cannot start " + asked.program + ": " + error.message());
  return child;
}

// An exit code above 0x7FFFFFFF (an NTSTATUS such as 0xC000013A) reads as a
// negative int, as the C runtime hands it on.
int shellStatus(const process::process& ended) { return static_cast<int>(ended.native_exit_code()); }

bool exitedByItself(const process::process&) { return true; }

bool askToEnd(process::process&) { return false; }

}  // namespace processLaunch

}  // namespace player
