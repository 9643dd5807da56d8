#include "fileio/os_error_table.h"

#include <gtest/gtest.h>

#include "platform/os_interface.h"

namespace skeldarn {
namespace {

// The codes the hosts give, each to the number a run records for it.
TEST(OsErrorTable, EachCodeAHostGivesIsRecordedByItsMeaning) {
  struct Row {
    const char* meaning;
    std::uint16_t code;
    int number;
  };
  const Row rows[] = {
      {"file not found", dos::kFileNotFound, 53},
      {"path not found", dos::kPathNotFound, 76},
      {"too many open files", dos::kTooManyOpenFiles, 67},
      {"access denied", dos::kAccessDenied, 75},
      {"handle not valid", dos::kInvalidHandle, 51},
      {"not enough memory", dos::kNotEnoughMemory, 7},
      {"drive not valid", dos::kInvalidDrive, 68},
      {"not the same device", dos::kNotSameDevice, 74},
      {"write-protected", dos::kWriteProtected, 70},
      {"unit not recognised", dos::kUnknownUnit, 68},
      {"seek error", dos::kSeekError, 72},
      {"general failure", dos::kGeneralFailure, 57},
      {"sharing violation", dos::kSharingViolation, 70},
      {"a code past the table", 34, 75},
  };
  for (const auto& row : rows) EXPECT_EQ(errorNumberForOsCode(row.code), row.number) << row.meaning;
}

// No host of this program reports hardware errors or is older than DOS 3;
// the two rules stand here, off the interface, as the table states them.
TEST(OsErrorTable, AHardwareCodeIsTheRowOfItsExtendedCode) {
  for (int code = 0; code <= 12; ++code) {
    EXPECT_EQ(errorNumberForHardwareCode(code), errorNumberForOsCode(static_cast<std::uint16_t>(19 + code))) << code;
  }
  for (int code : {13, 14, 15}) EXPECT_EQ(errorNumberForHardwareCode(code), 51) << code;
  EXPECT_EQ(errorNumberForHardwareCode(2), 71) << "drive not ready";
}

TEST(OsErrorTable, PlainCodesOfSystemsBeforeVersion3CountAbove18As19) {
  const std::int16_t writeProtected = errorNumberForOsCode(19);
  for (std::uint16_t code = 0; code <= 90; ++code) {
    std::int16_t expected = code > 18 ? writeProtected : errorNumberForOsCode(code);
    EXPECT_EQ(errorNumberForOsCode(code, 2), expected) << code;
  }
  EXPECT_NE(errorNumberForOsCode(21, 3), writeProtected) << "extended codes stand as they are";
}

}  // namespace
}  // namespace skeldarn
