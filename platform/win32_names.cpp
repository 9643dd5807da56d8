#include "platform/win32_names.h"

#include <windows.h>

namespace skeldarn {

std::wstring windowsName(std::string_view name, unsigned fallbackCodePage) {
  if (name.empty()) return {};
  const int length = static_cast<int>(name.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int wide = MultiByteToWideChar(codePage, flags, name.data(), length, nullptr, 0);
  if (wide == 0) {
    codePage = fallbackCodePage;
    flags = 0;
    wide = MultiByteToWideChar(codePage, flags, name.data(), length, nullptr, 0);
  }
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, flags, name.data(), length, result.data(), wide);
  return result;
}

unsigned nameFallbackCodePage() {
  UINT console = GetConsoleCP();
  return console != 0 ? console : GetOEMCP();
}

std::string withCapitalLastComponent(std::string_view name) {
  std::string result(name);
  std::size_t start = result.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  for (std::size_t i = start; i < result.size(); ++i) {
    if (result[i] >= 'a' && result[i] <= 'z') result[i] = static_cast<char>(result[i] - 'a' + 'A');
  }
  return result;
}

}  // namespace skeldarn
