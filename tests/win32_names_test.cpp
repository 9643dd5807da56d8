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

}  // namespace
}  // namespace skeldarn
