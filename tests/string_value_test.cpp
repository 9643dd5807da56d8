/*
 * Checks the string type the file services pass around: its ordering, its length limit, and how
 * assignment copies or moves. Values are built from text with sv and read back with str. Limits
 * are tested through errorOf, which gives nothing when a call completes, so a join that wrongly
 * succeeds fails the comparison with 15 too.
 */
#include "fileio/string_value.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace skeldarn {
namespace {

using testing::errorOf;
using testing::sv;

struct OrderCase {
  std::string left, right;
  StringOrder order;
};

// The first differing byte decides before length does: "abd" is above the longer "abc  ". Read as
// signed, 0x80 would fall below 0x7F.
TEST(StringValue, ComparesBytesUnsignedThenLength) {
  const OrderCase cases[] = {
      {"abc", "abc", StringOrder::Equal},     {"abc", "ABC", StringOrder::Greater},
      {"abc", "abc ", StringOrder::Less},     {"ab", "abc", StringOrder::Less},
      {"abd", "abc  ", StringOrder::Greater}, {"\x80", "\x7f", StringOrder::Greater},
      {"", "", StringOrder::Equal},           {"", std::string(1, '\0'), StringOrder::Less},
      {std::string("a\0b", 3), std::string("a\0c", 3), StringOrder::Less},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareStrings(sv(c.left), sv(c.right)), c.order) << c.left << " vs " << c.right;
    EXPECT_EQ(sv(c.left) == sv(c.right), c.order == StringOrder::Equal);
  }
}

TEST(StringValue, ZeroBytesAreOrdinaryData) {
  // The explicit 3 is needed, since a bare literal would end at the zero byte.
  StringValue value(std::string_view("a\0b", 3));
  EXPECT_EQ(value.length(), 3u);
  EXPECT_NE(value, sv("a"));
}

TEST(StringValue, JoinsUpToTheLimitAndRaises15Beyond) {
  StringValue full(std::string(kMaxStringLength, 'x'));
  EXPECT_EQ(concatStrings(full, StringValue()).length(), kMaxStringLength);
  EXPECT_EQ(errorOf([&] { concatStrings(full, sv("y")); }), 15);
  EXPECT_EQ(concatStrings(StringValue(), StringValue()).length(), 0u);
  EXPECT_EQ(testing::str(concatStrings(sv("ab"), sv("cd"))), "abcd");
  // A fixed text longer than the limit cannot exist either.
  EXPECT_EQ(errorOf([] { StringValue(std::string(kMaxStringLength + 1, 'x')); }), 15);
}

TEST(StringValue, ActivityLineFitsForIdentitiesUpTo32696Bytes) {
  auto join = [](std::size_t identityLength) {
    StringValue line = concatStrings(StringValue(std::string(identityLength, 'i')), sv(" has been added to VORNE.DAT on "));
    line = concatStrings(std::move(line), sv("03-07-2024"));
    line = concatStrings(std::move(line), sv(" at "));
    return concatStrings(std::move(line), sv("09:05:03"));
  };
  // 32696 + 32 + 10 + 4 + 8 = 32750, exactly the limit.
  EXPECT_EQ(join(32696).length(), kMaxStringLength);
  // Here the first three joins still fit, reaching 32743; only the time's 8 bytes go over.
  EXPECT_EQ(errorOf([&] { join(32697); }), 15);
  EXPECT_EQ(concatStrings(StringValue(std::string(32718, 'i')), sv(" has been added to VORNE.DAT on ")).length(),
            kMaxStringLength);
  // One byte more than above, so the first join already fails: 32719 + 32 = 32751.
  EXPECT_EQ(errorOf([] { concatStrings(StringValue(std::string(32719, 'i')), sv(" has been added to VORNE.DAT on ")); }),
            15);
}

TEST(StringValue, VariablesShareNothingAfterAssignment) {
  StringValue a = sv("first"), b;
  assignString(b, a);
  assignString(a, sv("second"));
  EXPECT_EQ(testing::str(b), "first");
  EXPECT_EQ(testing::str(a), "second");
  // Assigning a variable to itself must not clear the text before it is copied.
  assignString(a, a);
  EXPECT_EQ(testing::str(a), "second");
}

TEST(StringValue, ATemporaryIsMovedNotCopied) {
  StringValue temporary(std::string(1000, 't'));
  // Taken before the move, so an equal address afterwards shows the buffer was handed over.
  const std::uint8_t* storage = temporary.data();
  StringValue variable;
  assignString(variable, std::move(temporary));
  EXPECT_EQ(variable.data(), storage);
}

}  // namespace
}  // namespace skeldarn
