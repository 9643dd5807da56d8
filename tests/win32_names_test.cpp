#include <gtest/gtest.h>

#include "platform/win32_names.h"

namespace skeldarn {
namespace {

constexpr unsigned kOemUnitedStates = 437;
constexpr unsigned kWindowsWestern = 1252;

TEST(Win32Names, UtfEightNamesAreTakenAsUtfEight) {
  // A-umlaut as UTF-8, whatever the fallback.
  EXPECT_EQ(windowsName("\xC3\x84RGER.TXT", kOemUnitedStates), L"\u00C4RGER.TXT");
  EXPECT_EQ(windowsName("\xC3\x84RGER.TXT", kWindowsWestern), L"\u00C4RGER.TXT");
  EXPECT_EQ(windowsName("dir\\sub/x.txt", kOemUnitedStates), L"dir\\sub/x.txt");
}

TEST(Win32Names, OtherBytesAreReadWholeInTheFallbackCodePage) {
  // 0x8E is A-umlaut in code page 437, Z-caron in 1252; alone it is no UTF-8.
  EXPECT_EQ(windowsName("\x8E.TXT", kOemUnitedStates), L"\u00C4.TXT");
  EXPECT_EQ(windowsName("\x8E.TXT", kWindowsWestern), L"\u017D.TXT");
  // One stray byte puts the whole name in the fallback, valid UTF-8 included.
  EXPECT_EQ(windowsName("\xC3\x84\x8E", kOemUnitedStates), L"\u251C\u00E4\u00C4");
}

TEST(Win32Names, ANewFileHasItsLastComponentInCapitals) {
  struct Case {
    const char* given;
    const char* created;
  };
  const Case cases[] = {
      {"target.lst", "TARGET.LST"},
      {"out\\list.lst", "out\\LIST.LST"},
      {"Out/Sub/log.txt", "Out/Sub/LOG.TXT"},
      {"c:log.txt", "c:LOG.TXT"},
      {"C:\\data\\log.txt", "C:\\data\\LOG.TXT"},
      {"\xC3\xA4x.txt", "\xC3\xA4X.TXT"},  // only a to z change
      {"dir\\", "dir\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(withCapitalLastComponent(c.given), c.created) << c.given;
}

TEST(Win32Names, AComponentLongerThanTheSystemKeepsIsFound) {
  const std::wstring euros85(85, L'\u20AC'), euros86(86, L'\u20AC');  // 255 and 258 bytes of UTF-8
  struct Case {
    const char* what;
    std::wstring name;
    bool utf8Limit;
    bool overlong;
  };
  const Case cases[] = {
      {"255 units", L"C:\\" + std::wstring(255, L'a') + L"\\x", false, false},
      {"256 units", L"C:\\" + std::wstring(256, L'a') + L"\\x", false, true},
      {"256 units in a folder", L"dir/" + std::wstring(256, L'a') + L"/x.txt", false, true},
      {"255 bytes of UTF-8", L"dir\\" + euros85, true, false},
      {"258 bytes of UTF-8", L"dir\\" + euros86, true, true},
      {"258 bytes where only units count", L"dir\\" + euros86, false, false},
      {"a long path of short components", std::wstring(L"C:") + [] {
         std::wstring path;
         for (int i = 0; i < 20; ++i) path += L"\\" + std::wstring(40, L'd');
         return path;
       }(), true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasOverlongComponent(c.name, c.utf8Limit), c.overlong) << c.what;
}

TEST(Win32Names, APathOverTheOldLimitTakesTheLongForm) {
  const std::wstring deep = L"C:\\" + std::wstring(300, L'd');
  struct Case {
    const char* what;
    std::wstring full;
    std::wstring given;
  };
  const Case cases[] = {
      {"short", L"C:\\data\\x.txt", L"C:\\data\\x.txt"},
      {"259 characters", L"C:\\" + std::wstring(256, L'd'), L"C:\\" + std::wstring(256, L'd')},
      {"260 characters", L"C:\\" + std::wstring(257, L'd'), L"\\\\?\\C:\\" + std::wstring(257, L'd')},
      {"long on a drive", deep, L"\\\\?\\" + deep},
      {"long on a share", L"\\\\server\\share\\" + std::wstring(300, L's'),
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L's')},
      {"long and already in the long form", L"\\\\?\\" + deep, L"\\\\?\\" + deep},
      {"long device path", L"\\\\.\\" + std::wstring(300, L'p'), L"\\\\.\\" + std::wstring(300, L'p')},
  };
  for (const auto& c : cases) EXPECT_EQ(longPathForm(c.full), c.given) << c.what;
}

}  // namespace
}  // namespace skeldarn
