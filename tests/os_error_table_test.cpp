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
TEST(OsErrorTable, AHardwareCodeIsRecordedAsTheExtendedCodeItStandsFor) {
  // Codes 0 to 12 are extended codes 19 to 31; the rest have no meaning.
  const std::int16_t numbers[16] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
  for (int code = 0; code < 16; ++code) EXPECT_EQ(errorNumberForHardwareCode(code), numbers[code]) << code;
  EXPECT_EQ(errorNumberForHardwareCode(-1), 51);
  EXPECT_EQ(errorNumberForHardwareCode(16), 51);
}

TEST(OsErrorTable, PlainCodesOfSystemsBeforeVersion3CountAbove18AsWriteProtected) {
  const struct {
    std::uint16_t code;
    int version;
    int number;
  } rows[] = {
      {2, 2, 53},  {5, 2, 75},  {18, 2, 53}, {19, 2, 70}, {21, 2, 70}, {32, 2, 70},
      {90, 2, 70}, {21, 3, 71}, {32, 3, 70}, {90, 3, 75}, {2, 5, 53},  {21, 5, 71},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(errorNumberForOsCode(row.code, row.version), row.number) << row.code << " on version " << row.version;
  }
}

}  // namespace
}  // namespace skeldarn
