#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>

#include "fileio/channel_table.h"
#include "platform/win32_os.h"
#include "win32_test_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class Win32OsTest : public Win32FolderTest {
 protected:
  std::string at(const std::string& relative) { return utf8(dir_) + "\\" + relative; }
  std::uint16_t opened(OsResult result) {
    EXPECT_FALSE(result.failed()) << "error " << result.errorCode;
    return static_cast<std::uint16_t>(result.value);
  }
  std::string readAll(std::uint16_t handle) {
    std::string bytes;
    std::uint8_t chunk[7];
    for (;;) {
      OsResult got = os_.readFile(handle, chunk, sizeof chunk);
      EXPECT_FALSE(got.failed());
      if (got.failed() || got.value == 0) return bytes;
      bytes.append(reinterpret_cast<char*>(chunk), got.value);
    }
  }

  // Lets go of what the test wrote, so its folder can be removed.
  void TearDown() override {
    os_.flushWrittenFiles();
    Win32FolderTest::TearDown();
  }

  Win32Os os_;
};

TEST_F(Win32OsTest, NamesAreFoundWhateverTheirCaseAndSeparators) {
  writeFile(dir_ / "Mixed.Txt", "data");
  for (std::string name : {at("Mixed.Txt"), at("MIXED.TXT"), utf8(dir_) + "/mixed.txt"}) {
    SCOPED_TRACE(name);
    std::uint16_t handle = opened(os_.openFile(name, FileAccess::Read));
    EXPECT_EQ(readAll(handle), "data");
    os_.closeFile(handle);
  }
  // The drive letter is the system's own: it may be written in either case.
  std::string lowerDrive = at("Mixed.Txt");
  lowerDrive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerDrive[0])));
  ASSERT_EQ(lowerDrive[1], ':');
  os_.closeFile(opened(os_.openFile(lowerDrive, FileAccess::Read)));
}

TEST_F(Win32OsTest, RefusalsGiveTheDosCodeOfTheirMeaning) {
  fs::create_directory(dir_ / "FOLDER");
  DWORD drives = GetLogicalDrives();
  char missingDrive = 0;
  for (char letter = 'Y'; letter >= 'D' && !missingDrive; --letter) {
    if (!(drives & (1u << (letter - 'A')))) missingDrive = letter;
  }
  ASSERT_NE(missingDrive, 0) << "every drive letter is in use";
  struct Case {
    const char* what;
    std::string name;
    bool create;
    std::uint16_t code;
  };
  const Case cases[] = {
      {"missing file", at("NONE.TXT"), false, dos::kFileNotFound},
      {"missing folder", at("NODIR\\NONE.TXT"), false, dos::kPathNotFound},
      {"create in a missing folder", at("NODIR\\NEW.TXT"), true, dos::kPathNotFound},
      {"a folder", at("FOLDER"), false, dos::kAccessDenied},
      {"create where a folder stands", at("folder"), true, dos::kAccessDenied},
      {"a character Windows forbids", at("A<B.TXT"), false, dos::kPathNotFound},
      {"create with a character Windows forbids", at("A|B.TXT"), true, dos::kPathNotFound},
      // Windows reports a path not found; Wine a file not found.
      {"a drive that is not there", std::string(1, missingDrive) + ":\\SOURCE.TXT", false,
       underWine() ? dos::kFileNotFound : dos::kPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OsResult result = c.create ? os_.createFile(c.name) : os_.openFile(c.name, FileAccess::ReadWrite);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.errorCode, c.code);
  }
}

// A refused request carries Windows' own code beside the DOS one; one the
// layer refuses by itself carries none.
TEST_F(Win32OsTest, ARefusalCarriesTheWin32CodeBesideTheDosCode) {
  writeFile(dir_ / "LIST.TXT", "abc");
  const std::uint16_t writer = opened(os_.openFile(at("LIST.TXT"), FileAccess::Write));
  std::uint8_t byte = 0;
  const struct {
    const char* what;
    OsResult result;
    std::uint16_t code;
    std::uint32_t win32Code;
  } cases[] = {
      {"a missing file", os_.openFile(at("NONE.TXT"), FileAccess::Read), dos::kFileNotFound, ERROR_FILE_NOT_FOUND},
      {"a read of a handle open for writing only", os_.readFile(writer, &byte, 1), dos::kAccessDenied,
       ERROR_ACCESS_DENIED},
      {"a handle never opened", os_.readFile(4000, &byte, 1), dos::kInvalidHandle, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.result.errorCode, c.code) << c.what;
    EXPECT_EQ(c.result.hostError, c.win32Code) << c.what;
  }
  os_.closeFile(writer);
}

// An account is a SID, no number, so no id is told; Wine runs every
// program as an elevated administrator, whose links rule applies.
TEST_F(Win32OsTest, TheRunUserTellsWhetherItIsPrivilegedAndNoId) {
  RunUser user = os_.runUser();
  EXPECT_FALSE(user.known);
  EXPECT_EQ(user.id, 0u);
  if (underWine()) {
    EXPECT_TRUE(user.privileged);
  }
}

// Where a scheduled task without a "Start in" folder runs, and writes its
// SKELDARN.ERR, however the folder is spelt; no other folder.
TEST_F(Win32OsTest, WindowsOwnFoldersAreToldFromAJobFolder) {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::string systemFolder = utf8(fs::path(system)), windowsFolder = utf8(fs::path(windows));
  std::string lower = systemFolder;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string folder;
    bool system;
  };
  const Case cases[] = {
      {systemFolder, true},
      {lower, true},
      {systemFolder + "\\", true},
      {windowsFolder, true},
      {systemFolder + "\\drivers", false},
      {systemFolder.substr(0, 3), false},
      {utf8(dir_), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(Win32Os::isWindowsFolder(c.folder), c.system);
  }
}

// Another program's cut, through a handle of its own and with no lock.
void cutFile(const fs::path& file, std::size_t length) {
  HANDLE other = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(length);
  EXPECT_TRUE(SetFilePointerEx(other, to, nullptr, FILE_BEGIN) && SetEndOfFile(other));
  CloseHandle(other);
}

// Through the channels: with no Ctrl-Z to cover, a record lands at the end
// as another program's cut left it; a Ctrl-Z is still covered.
TEST_F(Win32OsTest, AnAppendAfterACutByAnotherProgramLeavesNoHole) {
  struct Case {
    const char* what;
    std::string before;
    std::optional<std::size_t> cutTo;
    std::string after;
  };
  const Case cases[] = {
      {"cut to nothing", "AB\r\nCD\r\n", 0, "EF\r\n"},
      {"cut part way", "AB\r\nCD\r\n", 4, "AB\r\nEF\r\n"},
      {"a Ctrl-Z to cover", "AB\r\n\x1a\x1a", std::nullopt, "AB\r\nEF\r\n"},
  };
  const fs::path file = dir_ / "T.LST";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(file, c.before);
    ChannelTable table(os_);
    table.openChannel(4, StringValue(at("T.LST")), OpenMode::Append, 128);
    if (c.cutTo) cutFile(file, *c.cutTo);
    const std::string record = "EF\r\n";
    table.writeBytes(*table.findChannel(4), reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
    table.closeChannel(4);
    EXPECT_EQ(readFile(file), c.after);
  }
}

TEST_F(Win32OsTest, TheNullDeviceIsACharacterDeviceWithNoInput) {
  const OpenedFile device = os_.openFile("NUL", FileAccess::ReadWrite);
  EXPECT_TRUE(device.charDevice);
  std::uint16_t handle = opened(device);
  const std::uint8_t bytes[] = {'x', 'y'};
  EXPECT_EQ(os_.writeFile(handle, bytes, 2).value, 2u);
  EXPECT_FALSE(os_.writeFile(handle, nullptr, 0).failed());  // no cut on a device
  EXPECT_EQ(os_.inputEnded(handle).value, 1u);
  os_.closeFile(handle);
}

TEST_F(Win32OsTest, APipeIsACharacterDeviceWhoseInputEndsWithItsWriter) {
  std::wstring pipeName = L"\\\\.\\pipe\\skeldarn-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0,
                                   nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  std::string name = "\\\\.\\pipe\\skeldarn-test-" + std::to_string(GetCurrentProcessId());
  const OpenedFile pipe = os_.openFile(name, FileAccess::Read);
  EXPECT_TRUE(pipe.charDevice);
  std::uint16_t handle = opened(pipe);
  DWORD put = 0;
  // Nothing below waits: the bytes are there, then the writer is gone.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_TRUE(WriteFile(server, "ab", 2, &put, nullptr));
  EXPECT_EQ(os_.inputEnded(handle).value, 0u);
  EXPECT_EQ(os_.inputEnded(handle).value, 0u);  // asking again takes nothing
  std::uint8_t byte = 0;
  ASSERT_EQ(os_.readFile(handle, &byte, 1).value, 1u);
  EXPECT_EQ(byte, 'a');
  CloseHandle(server);
  ASSERT_EQ(os_.readFile(handle, &byte, 1).value, 1u);
  EXPECT_EQ(byte, 'b');
  EXPECT_EQ(os_.inputEnded(handle).value, 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(2)) << "waited on a pipe with input";
  os_.closeFile(handle);

  // A pipe with no server is refused at once, never waited for.
  auto started = std::chrono::steady_clock::now();
  OsResult none = os_.openFile(name, FileAccess::Read);
  EXPECT_TRUE(none.failed());
  EXPECT_EQ(none.errorCode, dos::kFileNotFound);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

// A file written is held, closed or not, until the flush has put it on
// disk; then it is let go, and a flush with nothing written since holds
// nothing.
TEST_F(Win32OsTest, AFileWrittenIsHeldUntilTheFlushAndLetGoThen) {
  const std::wstring path = (dir_ / "HELD.TXT").wstring();
  std::uint16_t handle = opened(os_.createFile(at("held.txt")));
  const std::uint8_t bytes[] = {'x'};
  EXPECT_EQ(os_.writeFile(handle, bytes, 1).value, 1u);
  os_.closeFile(handle);
  EXPECT_FALSE(DeleteFileW(path.c_str())) << "nothing holds the file for the flush";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  for (int round = 0; round < 2; ++round) {
    OsResult flushed = os_.flushWrittenFiles();
    EXPECT_FALSE(flushed.failed()) << round;
    EXPECT_EQ(flushed.value, 0u) << round;
  }
  EXPECT_EQ(readFile(dir_ / "HELD.TXT"), "x");
  EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

TEST_F(Win32OsTest, TheClockIsTheLocalTimeInHundredths) {
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  ClockReading clock = os_.readClock();
  GetLocalTime(&after);
  auto hundredths = [](int h, int m, int s, int c) { return ((h * 60 + m) * 60 + s) * 100 + c; };
  const LocalTime& read = clock.second;
  int at = hundredths(read.hours, read.minutes, read.seconds, clock.hundredths);
  if (before.wDay != after.wDay || (read.hours == 23 && read.minutes == 59 && read.seconds == 59)) {
    GTEST_SKIP() << "midnight passed";
  }
  EXPECT_EQ(read.year, before.wYear);
  EXPECT_EQ(read.month, before.wMonth);
  EXPECT_EQ(read.day, before.wDay);
  const LocalTime& next = clock.nextSecond;
  EXPECT_EQ(hundredths(next.hours, next.minutes, next.seconds, 0), hundredths(read.hours, read.minutes, read.seconds, 0) + 100)
      << "the next second, with no switch of the clock in sight";
  EXPECT_GE(at, hundredths(before.wHour, before.wMinute, before.wSecond, before.wMilliseconds / 10));
  EXPECT_LE(at, hundredths(after.wHour, after.wMinute, after.wSecond, after.wMilliseconds / 10));
}

}  // namespace
}  // namespace skeldarn
