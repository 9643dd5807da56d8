/*
 * Decodes configured names to UTF-16, shapes them for Win32 calls and encodes them back to UTF-8.
 * A caller decodes first, then capitalises and checks component lengths, and makes the full path
 * before its long form. Conversions call the system twice, once for the size and once to fill the
 * string.
 */
#include "platform/win32_names.h"

#include <windows.h>

namespace skeldarn {

std::optional<std::wstring> windowsName(std::string_view name, unsigned fallbackCodePage) {
  // Must leave here: converting no bytes gives 0, which below means an invalid sequence.
  if (name.empty()) return std::wstring();
  const int length = static_cast<int>(name.size());
  UINT codePage = CP_UTF8;
  int wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
  if (wide == 0) {
    codePage = fallbackCodePage;
    wide = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0);
    if (wide == 0) return std::nullopt;
  }
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), length, result.data(), wide);
  return result;
}

unsigned nameFallbackCodePage() {
  // 0 means the process has no console.
  UINT console = GetConsoleCP();
  return console != 0 ? console : GetOEMCP();
}

std::string utf8Name(const std::wstring& name) {
  if (name.empty()) return {};
  const int length = static_cast<int>(name.size());
  int bytes = WideCharToMultiByte(CP_UTF8, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), length, result.data(), bytes, nullptr, nullptr);
  return result;
}

std::wstring withCapitalLastComponent(std::wstring_view name) {
  std::wstring result(name);
  std::size_t start = 0;
  // A drive prefix is no part of the component: "c:name" becomes "c:NAME".
  if (result.size() >= 2 && result[1] == L':' && ((result[0] >= L'a' && result[0] <= L'z') ||
                                                   (result[0] >= L'A' && result[0] <= L'Z'))) {
    start = 2;
  }
  for (std::size_t i = start; i < result.size(); ++i) {
    if (result[i] == L'\\' || result[i] == L'/') start = i + 1;
  }
  for (std::size_t i = start; i < result.size(); ++i) {
    if (result[i] >= L'a' && result[i] <= L'z') result[i] = static_cast<wchar_t>(result[i] - L'a' + L'A');
  }
  return result;
}

bool hasOverlongComponent(const std::wstring& name, bool utf8Limit) {
  constexpr std::size_t kLongest = 255;
  std::size_t start = 0;
  // Ends because the last component sets start to size + 1; empty components pass.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(L"\\/", start);
    if (end == std::wstring::npos) end = name.size();
    std::size_t units = end - start;
    // With utf8Limit, 100 euro signs pass here as 100 units but are refused below as 300 bytes.
    if (units > kLongest) return true;
    // Each UTF-16 unit is at most 3 bytes of UTF-8: only long ones need counting.
    if (utf8Limit && units * 3 > kLongest &&
        WideCharToMultiByte(CP_UTF8, 0, name.data() + start, static_cast<int>(units), nullptr, 0, nullptr, nullptr) >
            static_cast<int>(kLongest)) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

bool namesKeptAsUtf8() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

std::wstring fullPath(const std::wstring& name) {
  // Without a buffer the size includes the terminator, with one it does not: 5, then 4 for "C:\A".
  // A second result not below the size is therefore a failure.
  DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return name;
  full.resize(length);
  return full;
}

std::wstring longPathForm(const std::wstring& fullPath) {
  // MAX_PATH counts the terminator, so 259 characters still pass unchanged.
  if (fullPath.size() < MAX_PATH) return fullPath;
  // Already in a form the system takes as it stands.
  if (fullPath.rfind(L"\\\\?\\", 0) == 0 || fullPath.rfind(L"\\\\.\\", 0) == 0) return fullPath;
  // Tested after the prefixes above, which also begin with two backslashes. \\server\share becomes
  // \\?\UNC\server\share.
  if (fullPath.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + fullPath.substr(2);
  return L"\\\\?\\" + fullPath;
}

}  // namespace skeldarn
