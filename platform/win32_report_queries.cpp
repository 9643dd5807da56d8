// What reports ask of Windows beside the names: asked without opening or
// taking anything.

#include <windows.h>

#include <string>

#include "platform/win32_names.h"
#include "platform/win32_os.h"
#include "platform/win32_planted_links.h"

namespace skeldarn {

std::string Win32Os::workingDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  length = GetCurrentDirectoryW(length, path.data());
  path.resize(length);
  return utf8Name(path);
}

bool Win32Os::consoleShowsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// An account is a SID, no number: only whether it is privileged is told.
RunUser Win32Os::runUser() { return RunUser{false, 0, runsPrivileged()}; }

}  // namespace skeldarn
