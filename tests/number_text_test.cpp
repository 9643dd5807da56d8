#include "fileio/number_text.h"

#include <gtest/gtest.h>

namespace skeldarn {
namespace {

TEST(NumberText, SignDigitsAndOneTrailingBlank) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {0, " 0 "},           {53, " 53 "},
      {-1, "-1 "},          {100, " 100 "},
      {32767, " 32767 "},   {-32768, "-32768 "},
      {2147483647, " 2147483647 "}, {INT32_MIN, "-2147483648 "},
      {1000000000, " 1000000000 "},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(numberText(value).view(), text) << value;
    if (value >= INT16_MIN && value <= INT16_MAX) {
      EXPECT_EQ(numberText(static_cast<std::int16_t>(value)).view(), text) << "16-bit " << value;
    }
  }
}

TEST(NumberText, FatalFormHasNoTrailingBlank) {
  EXPECT_EQ(fatalNumberText(61).view(), " 61");
  EXPECT_EQ(fatalNumberText(0).view(), " 0");
  EXPECT_EQ(fatalNumberText(-5).view(), "-5");
  EXPECT_EQ(fatalNumberText(INT32_MIN).view(), "-2147483648");
}

}  // namespace
}  // namespace skeldarn
