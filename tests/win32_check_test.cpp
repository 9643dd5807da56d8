// --check of the built .exe forecasts what a run records for a target list
// Windows would refuse to create.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

#include "check_forecast.h"
#include "win32_binary_run.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;
using namespace std::chrono_literals;

class Win32Check : public Win32FolderTest {};

TEST_F(Win32Check, ACreateWindowsWouldRefuseIsForecastAsTheRunRecordsIt) {
  struct Case {
    const char* target;
    DWORD status;
    const char* says;
  };
  const Case cases[] = {
      {"PRN", 1, "error 76"},
      {"COM9", 1, "error 76"},
      {"Q:\\T.LST", 1, "error 76"},
      {"NODIR\\T.LST", 1, "error 76"},
      // Detached, the program has no console to open.
      {"CON", 1, "\"CON\" -> cannot be opened (error 68"},
      {"T.LST", 0, "an addition creates it"},
  };
  writeFile(dir_ / "SOURCE.TXT", "x,abc");
  writeFile(dir_ / "SKELDARN.DAT", "abc\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    writeFile(dir_ / "SKELDARN.CFG", std::string("SOURCE.TXT,") + c.target + ",A.LOG");
    BinaryOutcome outcome = runBinaryWithin(dir_, 30s, L"--check");
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.status) << outcome.out;
    EXPECT_NE(outcome.out.find(c.says), std::string::npos) << outcome.out;
    EXPECT_FALSE(fs::exists(dir_ / "SKELDARN.ERR"));
    EXPECT_FALSE(fs::exists(dir_ / "T.LST"));
  }
}

// A task without "Start in" runs in the system folder: the check says so,
// and writes nothing there. A job's own folder gets no such warning.
TEST_F(Win32Check, ACheckInTheSystemFolderSaysSo) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<UINT>(MAX_PATH));
  const fs::path systemFolder(std::wstring(system, length));
  const bool errorLogThere = fs::exists(systemFolder / "SKELDARN.ERR");
  const std::string warning = "is one of the system's own, where a task without \"Start in\" runs";
  BinaryOutcome inSystem = runBinaryWithin(systemFolder, 30s, L"--check");
  EXPECT_TRUE(inSystem.exited);
  EXPECT_NE(unwrapped(inSystem.out).find(warning), std::string::npos) << inSystem.out;
  EXPECT_EQ(fs::exists(systemFolder / "SKELDARN.ERR"), errorLogThere);
  BinaryOutcome inJob = runBinaryWithin(dir_, 30s, L"--check");
  EXPECT_TRUE(inJob.exited);
  EXPECT_EQ(unwrapped(inJob.out).find(warning), std::string::npos) << inJob.out;
}

}  // namespace
}  // namespace skeldarn
