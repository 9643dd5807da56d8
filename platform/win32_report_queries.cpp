// What reports ask of Windows beside the names: asked without opening or
// taking anything.

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/win32_names.h"
#include "platform/win32_os.h"
#include "platform/win32_planted_links.h"

namespace skeldarn {

// Answers from the live process on each call, except for the privilege, which is looked up once
// and kept. Paths cross between UTF-16 and UTF-8 on the way, and a path that cannot be had or
// converted gives an empty string or false.
std::string Win32Os::workingDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  length = GetCurrentDirectoryW(length, path.data());
  // The first call counts the terminating null, the second does not: 8, then 7 for C:\Work.
  path.resize(length);
  return utf8Name(path);
}

bool Win32Os::isWindowsFolder(std::string_view path) {
  std::optional<std::wstring> wide = windowsName(path, CP_UTF8);
  if (!wide || wide->empty()) return false;
  auto withoutEndSeparator = [](std::wstring folder) {
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
  };
  const std::wstring folder = withoutEndSeparator(*wide);
  using Query = UINT(WINAPI*)(LPWSTR, UINT);
  for (Query query : {Query{GetSystemDirectoryW}, Query{GetWindowsDirectoryW}, Query{GetSystemWow64DirectoryW}}) {
    wchar_t own[MAX_PATH];
    const UINT length = query(own, MAX_PATH);
    // Zero means failure, MAX_PATH or more a buffer too small; the other folders still get their
    // turn.
    if (length == 0 || length >= MAX_PATH) continue;
    const std::wstring system = withoutEndSeparator(std::wstring(own, length));
    if (CompareStringOrdinal(system.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

bool Win32Os::consoleShowsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// An account is a SID, no number: only whether it is privileged is told.
RunUser Win32Os::runUser() { return RunUser{false, 0, runsPrivileged()}; }

}  // namespace skeldarn
