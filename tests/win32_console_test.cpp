#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32_os.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

// The text of one row of the console's screen buffer.
std::string row(HANDLE console, SHORT y, DWORD width) {
  std::string text(width, '\0');
  DWORD got = 0;
  ReadConsoleOutputCharacterA(console, text.data(), width, COORD{0, y}, &got);
  text.resize(got);
  return text;
}

HANDLE openConsole() {
  return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// Run with standard output elsewhere (a file or a pipe) and standard error
// on the console: the layer must find the console all the same. Under Wine
// the console is the terminal Wine was started in (the test command gives
// it one, in tmux); with none, a console of the process's own.
TEST(Win32Console, TheScreenIsClearedAndTheReportWrittenAtItsTop) {
  HANDLE console = openConsole();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console can be had here";
    console = openConsole();
    ASSERT_NE(console, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_ERROR_HANDLE, console);
    if (!GetConsoleScreenBufferInfo(console, &info)) {
      CloseHandle(console);
      FreeConsole();
      GTEST_SKIP() << "this console has no screen buffer (Wine without a terminal)";
    }
  }
  DWORD written = 0;
  SetConsoleCursorPosition(console, COORD{0, 3});
  WriteConsoleA(console, "left over", 9, &written, nullptr);
  FillConsoleOutputAttribute(console, FOREGROUND_RED | BACKGROUND_BLUE, 4, COORD{0, 3}, &written);
  SetConsoleTextAttribute(console, info.wAttributes);

  Win32Os os;
  ASSERT_TRUE(os.hasScreen());
  os.clearScreen();
  os.screenLineBreak();
  os.writeScreen("Error 75 at pgm-ctr: 27");

  const DWORD width = static_cast<DWORD>(info.dwSize.X);
  EXPECT_EQ(row(console, 0, width), std::string(width, ' '));
  EXPECT_EQ(row(console, 1, width), "Error 75 at pgm-ctr: 27" + std::string(width - 23, ' '));
  EXPECT_EQ(row(console, 3, width), std::string(width, ' ')) << "the old text stays";
  WORD attribute = 0;
  DWORD got = 0;
  ReadConsoleOutputAttribute(console, &attribute, 1, COORD{0, 3}, &got);
  EXPECT_EQ(attribute, info.wAttributes) << "not the normal colours";
  CloseHandle(console);
}

// A name outside ASCII is shown as it is only where the console shows
// UTF-8, its output code page 65001, and as escapes in any other: here in
// a report sent elsewhere, which is read where it was made, by a program
// that shares this process's console.
TEST(Win32Console, ANameOutsideAsciiIsShownAsTheConsoleShowsIt) {
  struct Case {
    UINT codePage;
    const char* shown;
  };
  const Case cases[] = {
      {437, "\"SOURCE-\"\\xC3\\xA9\".TXT\""},
      {850, "\"SOURCE-\"\\xC3\\xA9\".TXT\""},
      {65001, "\"SOURCE-\xC3\xA9.TXT\""},
  };
  const UINT oldPage = GetConsoleOutputCP();
  if (oldPage == 0) GTEST_SKIP() << "this process has no console";
  const testing::fs::path dir = testing::freshFolder();
  testing::writeFile(dir / "SKELDARN.CFG", "SOURCE-\xC3\xA9.TXT,T,A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    ASSERT_TRUE(SetConsoleOutputCP(c.codePage));
    testing::Started started = testing::startBinary(dir, 0, L"--check");
    if (started.process.hThread) ResumeThread(started.process.hThread);
    testing::BinaryOutcome outcome = testing::finish(started);
    EXPECT_EQ(outcome.status, 1u) << outcome.out;
    EXPECT_NE(outcome.out.find("source file    " + std::string(c.shown) + " -> "), std::string::npos) << outcome.out;
  }
  SetConsoleOutputCP(oldPage);
  std::error_code ignored;
  testing::fs::remove_all(dir, ignored);
}

}  // namespace
}  // namespace skeldarn
