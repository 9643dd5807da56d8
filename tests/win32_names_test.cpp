#include <gtest/gtest.h>

#include <optional>

#include "platform/win32_names.h"

namespace skeldarn {
namespace {

constexpr unsigned kOemUnitedStates = 437;
constexpr unsigned kWindowsWestern = 1252;
constexpr unsigned kUtf8 = 65001;
constexpr unsigned kJapanese = 932;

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
  // Two bytes of one character in a double-byte code page, the second a letter's.
  EXPECT_EQ(windowsName("\x83\x61.LST", kJapanese), L"\u30C2.LST");
}

// A name that is no name in the fallback either is none, never one with a
// replacement character that another name would share.
TEST(Win32Names, BytesThatAreNoCharacterInTheFallbackAreNoName) {
  struct Case {
    const char* what;
    const char* bytes;
    unsigned fallback;
  };
  const Case cases[] = {
      {"a stray byte under UTF-8", "T\xE4.LST", kUtf8},
      {"a lone continuation byte under UTF-8", "T\x80.LST", kUtf8},
      {"a lead byte before a dot in code page 932", "T\x83.LST", kJapanese},
      {"a lead byte at the end in code page 932", "T\x83", kJapanese},
  };
  for (const auto& c : cases) EXPECT_EQ(windowsName(c.bytes, c.fallback), std::nullopt) << c.what;
}

TEST(Win32Names, ANewFileHasItsLastComponentInCapitals) {
  struct Case {
    const wchar_t* given;
    const wchar_t* created;
  };
  const Case cases[] = {
      {L"target.lst", L"TARGET.LST"},
      {L"out\\list.lst", L"out\\LIST.LST"},
      {L"Out/Sub/log.txt", L"Out/Sub/LOG.TXT"},
      {L"c:log.txt", L"c:LOG.TXT"},
      {L"C:\\data\\log.txt", L"C:\\data\\LOG.TXT"},
      {L"\u00E4x.txt", L"\u00E4X.TXT"},  // only a to z change
      {L"\u30C2.lst", L"\u30C2.LST"},    // a character, not its code page's bytes
      {L"\uFF41.lst", L"\uFF41.LST"},    // a full-width a stays
      {L"dir\\", L"dir\\"},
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
