/* Stands in for Wine's rundll32.exe in the launch check: records the
 * arguments it was started with, one per line in UTF-8, in a file named after
 * itself plus ".args", and writes a marker to its standard output and error,
 * which must not reach the player's (they are to be the null device). */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>

static void writeMarker(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD written = 0;
  static const char marker[] = "rundll32 stub output\n";
  if (handle != NULL && handle != INVALID_HANDLE_VALUE) WriteFile(handle, marker, sizeof marker - 1, &written, NULL);
}

int main(void) {
  wchar_t path[MAX_PATH + 8];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  wcscat(path, L".args");

  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == NULL) return 1;
  FILE* out = _wfopen(path, L"wb");
  if (out == NULL) return 1;
  for (int i = 1; i < count; ++i) {
    char text[8192];
    int size = WideCharToMultiByte(CP_UTF8, 0, arguments[i], -1, text, sizeof text, NULL, NULL);
    if (size > 0) fprintf(out, "%s\n", text);
  }
  fclose(out);
  LocalFree(arguments);

  writeMarker(STD_OUTPUT_HANDLE);
  writeMarker(STD_ERROR_HANDLE);
  return 0;
}
