/*
 * Checks how a Windows failure becomes the error number a run records, by way of two tables:
 * dosCodeForWin32Error gives a DOS code, and errorNumberForOsCode turns that into the number. Only
 * the final number is compared, so a change in either table can fail a row.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "fileio/os_error_table.h"
#include "platform/win32_error_table.h"

namespace skeldarn {
namespace {

// What a Win32 failure finally raises, through the file services' table.
int errorNumberFor(DWORD error) { return errorNumberForOsCode(dosCodeForWin32Error(error), 5); }

TEST(Win32ErrorTable, EachFailureReachesTheErrorNumberItMeans) {
  struct Case {
    // Full DWORD width, so that 0x12345678 reaches the lookup uncut.
    DWORD error;
    int number;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND, 53},
      {ERROR_PATH_NOT_FOUND, 76},
      {ERROR_TOO_MANY_OPEN_FILES, 67},
      {ERROR_ACCESS_DENIED, 75},
      {ERROR_INVALID_HANDLE, 51},
      {ERROR_NOT_ENOUGH_MEMORY, 7},
      {ERROR_OUTOFMEMORY, 7},  // 14, which DOS leaves without a meaning
      {ERROR_INVALID_DRIVE, 68},
      {ERROR_NOT_SAME_DEVICE, 74},
      {ERROR_WRITE_PROTECT, 70},
      {ERROR_BAD_UNIT, 68},
      {ERROR_NOT_READY, 71},
      {ERROR_CRC, 72},
      {ERROR_WRITE_FAULT, 72},
      {ERROR_READ_FAULT, 72},
      {ERROR_GEN_FAILURE, 57},
      {ERROR_SHARING_VIOLATION, 70},
      {ERROR_LOCK_VIOLATION, 70},
      {ERROR_INVALID_NAME, 76},
      {ERROR_BAD_PATHNAME, 76},
      {ERROR_FILENAME_EXCED_RANGE, 76},
      {ERROR_DIRECTORY, 76},
      {ERROR_BAD_NETPATH, 76},
      {ERROR_FILE_EXISTS, 75},
      {ERROR_ALREADY_EXISTS, 75},
      {ERROR_NETWORK_ACCESS_DENIED, 75},
      {ERROR_NOT_SUPPORTED, 75},
      {ERROR_PIPE_BUSY, 70},
      {ERROR_DISK_FULL, 57},
      {ERROR_HANDLE_DISK_FULL, 57},
      // Unknown codes are a general failure, never "access refused".
      {ERROR_INVALID_PARAMETER, 57},
      {ERROR_NEGATIVE_SEEK, 57},
      {0xFFFF, 57},
      {0x12345678, 57},
  };
  for (const auto& c : cases) {
    // Numbers repeat (four codes give 70), so the message names the Win32 code.
    EXPECT_EQ(errorNumberFor(c.error), c.number) << "Win32 error " << c.error;
  }
}

// The number cannot single out a full disk: ERROR_DISK_FULL and ERROR_GEN_FAILURE both give 57,
// yet only the first may pass here.
TEST(Win32ErrorTable, OnlyTheTwoDiskFullCodesAreAShortWrite) {
  EXPECT_TRUE(isDiskFullError(ERROR_DISK_FULL));
  EXPECT_TRUE(isDiskFullError(ERROR_HANDLE_DISK_FULL));
  // The braces give every element one type, which the list's deduction needs.
  for (DWORD other : {DWORD{ERROR_WRITE_FAULT}, DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_GEN_FAILURE}, DWORD{0}}) {
    EXPECT_FALSE(isDiskFullError(other)) << other;
  }
}

}  // namespace
}  // namespace skeldarn
