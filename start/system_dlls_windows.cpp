// Every DLL the program loads after its start comes from System32: never
// from the program's own folder (where a downloaded player.exe sits beside
// whatever else was downloaded), the current folder or PATH. The DLLs that
// are no KnownDLLs are imported with delay (cmake/windows-dependencies.cmake),
// so this hook runs before any of them is looked for.
#include <windows.h>

namespace player {

namespace {
// The highest constructor priority: before the libraries' own start-up code.
[[gnu::constructor(101)]] void searchSystemFolderOnly() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
}  // namespace

}  // namespace player

// Referenced by the linker option that keeps this file in every program.
extern "C" void playerSearchSystemDllsOnly() {}
