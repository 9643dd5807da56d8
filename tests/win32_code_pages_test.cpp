// Names on the built .exe under the code pages an administrator meets: UTF-8
// (the system-wide setting, which covers runs without a console) and the
// double-byte pages of East Asia. One name is one file: two names never end
// in one, and a name never ends in another's. CTest runs this once per code
// page, with the locale Wine takes it from (LC_ALL) and the page the rows
// are for (SKELDARN_CODE_PAGE); --check must say what the run then does.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "activity_record.h"
#include "check_forecast.h"
#include "folder_snapshot.h"
#include "run_texts.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using namespace std::chrono_literals;

std::wstring wideOf(const std::string& utf8) {
  std::wstring wide(utf8.size(), L'\0');
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                                   static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(length));
  return wide;
}

std::string utf8Of(const std::wstring& wide) {
  std::string utf8(wide.size() * 3, '\0');
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length));
  return utf8;
}

// A flat folder by the names Windows gives its entries, as UTF-8: what the
// C library would make of them depends on the very code page under test.
void putFiles(const fs::path& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    HANDLE file = CreateFileW((dir.wstring() + L"\\" + wideOf(name)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
  }
}

Files filesIn(const fs::path& dir) {
  Files found;
  WIN32_FIND_DATAW entry;
  HANDLE listing = FindFirstFileW((dir.wstring() + L"\\*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return found;
  do {
    std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    found[utf8Of(name)] = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                              ? kDirectory
                              : readFile(dir / fs::path(name));
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return found;
}

struct CodePageRow {
  unsigned codePage;
  const char* name;
  std::string config;  // SKELDARN.CFG's bytes: the names as the code page writes them
  Files files;         // beside SKELDARN.CFG, SOURCE.TXT and SKELDARN.DAT, by UTF-8 name
  Files after;         // what the run leaves changed or new, undated
};

class Win32CodePage : public Win32FolderTest {};

TEST_F(Win32CodePage, OneNameIsOneFile) {
  wchar_t given[16] = {};
  if (GetEnvironmentVariableW(L"SKELDARN_CODE_PAGE", given, 16) == 0) {
    GTEST_SKIP() << "run by CTest, once per code page";
  }
  const unsigned codePage = static_cast<unsigned>(std::wcstoul(given, nullptr, 10));
  // The locale must have set the page, or the rows would prove nothing.
  ASSERT_EQ(GetACP(), codePage);
  ASSERT_EQ(GetOEMCP(), codePage);
  const std::string abc = undatedRecord("abc");
  const std::string other = "another job's\r\n";
  const CodePageRow rows[] = {
      // Both are U+FFFD when every byte that is no UTF-8 is replaced.
      {65001, "two names that are no UTF-8", "SOURCE.TXT,T\xE4.LST,T\xF6.LST", {}, {{"SKELDARN.ERR", record(76)}}},
      {65001, "a source name that is no UTF-8", "S\xE4.TXT,TARGET.LST,ACTIVITY.LOG", {{"S\xEF\xBF\xBD.TXT", "x,abc"}},
       {{"SKELDARN.ERR", record(76)}}},
      {65001, "names in UTF-8", "SOURCE.TXT,t\xC3\xA4.lst,\xC3\xA4.log", {},
       {{"T\xC3\xA4.LST", "abc\r\n"}, {"\xC3\xA4.LOG", abc}}},
      // The second byte of each is a small letter's, which must stay as it is.
      {932, "katakana di beside katakana a", "SOURCE.TXT,\x83\x61.LST,ACTIVITY.LOG",
       {{"\xE3\x82\xA2.LST", other}}, {{"\xE3\x83\x82.LST", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
      {932, "a lead byte with no trail byte", "SOURCE.TXT,T\x83.LST,ACTIVITY.LOG", {}, {{"SKELDARN.ERR", record(76)}}},
      {936, "U+4E64 beside U+4E04", "SOURCE.TXT,TARGET.LST,\x81\x61.LOG", {{"\xE4\xB8\x84.LOG", other}},
       {{"TARGET.LST", "abc\r\n"}, {"\xE4\xB9\xA4.LOG", abc}}},
      {949, "U+AC35 beside U+AC02", "SOURCE.TXT,\x81\x61.LST,ACTIVITY.LOG", {{"\xEA\xB0\x82.LST", other}},
       {{"\xEA\xB0\xB5.LST", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
      {950, "U+5140 beside U+4E59", "SOURCE.TXT,\xA4\x61.LST,ACTIVITY.LOG", {{"\xE4\xB9\x99.LST", other}},
       {{"\xE5\x85\x80.LST", "abc\r\n"}, {"ACTIVITY.LOG", abc}}},
  };
  int ran = 0;
  for (const CodePageRow& row : rows) {
    if (row.codePage != codePage) continue;
    SCOPED_TRACE(row.name);
    ++ran;
    emptyFolder();
    const Files start =
        overlaid({{"SKELDARN.CFG", row.config}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}}, row.files);
    putFiles(dir_, start);
    BinaryOutcome checked = runBinaryWithin(dir_, 60s, L"--check");
    EXPECT_TRUE(sameFolder(filesIn(dir_), start)) << "the check changed the folder";
    BinaryOutcome outcome = runBinaryWithin(dir_, 60s);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_EQ(outcome.err, "");
    const Files end = filesIn(dir_);
    EXPECT_TRUE(sameFolder(undated(end), overlaid(start, row.after)));
    EXPECT_EQ(forecastOf(checked.out), resultOf(start, end, outcome.err)) << checked.out;
  }
  EXPECT_GT(ran, 0) << "no row for code page " << codePage;
}

}  // namespace
}  // namespace skeldarn
