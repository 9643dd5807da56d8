#include "fileio/os_error_table.h"

#include <gtest/gtest.h>

namespace skeldarn {
namespace {

TEST(OsErrorTable, EveryExtendedCodeMapsAsTheTableSays) {
  const int expected[] = {51, 75, 53, 76, 67, 75, 51, 241, 7, 241, 241, 51, 51, 51, 68, 68, 75, 74,
                          53, 70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 70, 70};
  for (std::uint16_t code = 0; code < std::size(expected); ++code) {
    EXPECT_EQ(errorNumberForOsCode(code), expected[code]) << "code " << code;
  }
  for (int code : {34, 35, 80, 255, 65535}) EXPECT_EQ(errorNumberForOsCode(static_cast<std::uint16_t>(code)), 75) << "code " << code;
}

TEST(OsErrorTable, PlainCodesOfOldSystemsCountAbove18As19) {
  EXPECT_EQ(errorNumberForOsCode(2, 2), 53);
  EXPECT_EQ(errorNumberForOsCode(18, 2), 53);
  EXPECT_EQ(errorNumberForOsCode(19, 2), 70);
  EXPECT_EQ(errorNumberForOsCode(21, 2), 70);
  EXPECT_EQ(errorNumberForOsCode(90, 2), 70);
  EXPECT_EQ(errorNumberForOsCode(21, 3), 71);
}

TEST(OsErrorTable, HardwareCodesFollowRows19To31) {
  const int expected[] = {70, 68, 71, 51, 72, 51, 72, 72, 72, 27, 72, 72, 57, 51, 51, 51};
  for (int code = 0; code < 16; ++code) EXPECT_EQ(errorNumberForHardwareCode(code), expected[code]) << code;
}

}  // namespace
}  // namespace skeldarn
