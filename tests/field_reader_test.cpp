/*
 * Drives readField, readLine and isAtEnd over in-memory input and compares every value or error
 * number with a table. A case is an input and a list of steps on one open channel, so each step
 * starts where the one before stopped. The tables are replayed at several read sizes, since where
 * a refill falls must not change a result. Separate tests cover the length limit, channels not
 * open for input and a failed read.
 */
#include "fileio/field_reader.h"

#include <gtest/gtest.h>

#include "fake_channels.h"

namespace skeldarn {
namespace {

using testing::errorOf;
using testing::shown;
using Reader = testing::FakeChannels;

// One call on the channel: F readField, L readLine, E isAtEnd; and what it
// gives: the value, or "#n" for error n, or "-1"/"0" for isAtEnd.
struct Step {
  char op;
  std::string expected;
};

struct ReaderCase {
  std::string input;
  std::vector<Step> steps;
};

// Turns a RunFailure into text, so a table can expect an error in mid-sequence and go on to the
// next step.
std::string run(ChannelTable& table, char op) {
  try {
    switch (op) {
      case 'F': return std::string(readField(table, 1).view());
      case 'L': return std::string(readLine(table, 1).view());
      default: return std::to_string(table.isAtEnd(1));
    }
  } catch (const RunFailure& failure) {
    return "#" + std::to_string(failure.errorNumber());
  }
}

// Builds a new channel set per call, so no position or buffered byte carries over between cases or
// read sizes.
void check(const ReaderCase& c, std::size_t readSize) {
  testing::FakeChannelSet set(readSize);
  set.openContent(1, c.input);
  ChannelTable& table = set.table;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    EXPECT_EQ(shown(run(table, c.steps[i].op)), shown(c.steps[i].expected))
        << "input [" << shown(c.input) << "] step " << i + 1 << " (" << c.steps[i].op << "), read size "
        << readSize;
  }
}

// Must stand before the tables: objects at this level are initialized in order, and the tables
// build their inputs from it.
const std::string kQ = "\"";

// Blanks go only before a value: "  abc  ,def" gives "abc  ". A quote opens a quoted field only as
// the first byte after blanks; a tab before it makes it ordinary text. Inside quotes, CR, LF and
// Ctrl-Z are data. Literals are split after \x1a because a following c or d would be read as part
// of the hex escape.
const ReaderCase kFieldCases[] = {
    {"a,b\r\nc\r\n", {{'F', "a"}, {'F', "b"}, {'F', "c"}, {'E', "-1"}, {'F', "#62"}}},
    {"  abc  ,def\r\n", {{'F', "abc  "}, {'F', "def"}}},
    {" " + kQ + "a,b" + kQ + "  ,c\r\n", {{'F', "a,b"}, {'F', "c"}}},
    {kQ + "ab" + kQ + kQ + "cd" + kQ + "\r\n", {{'F', "ab"}, {'F', "cd"}}},
    {" 007.50 ,x", {{'F', "007.50 "}, {'F', "x"}}},
    {kQ + "ab" + kQ + "xy,z\r\n", {{'F', "ab"}, {'F', "xy"}, {'F', "z"}}},
    {kQ + "a\r\nb\x1a" "c" + kQ, {{'F', "a\r\nb\x1a" "c"}, {'E', "-1"}}},
    {kQ + "abc", {{'F', "abc"}, {'F', "#62"}}},
    {"\t" + kQ + "abc" + kQ + ",d", {{'F', kQ + "abc" + kQ}, {'F', "d"}}},
    {"\t x", {{'F', " x"}}},
    {"a\tb\nc\r\n", {{'F', "abc"}}},
    {"ab\ncd\n", {{'F', "abcd"}, {'F', "#62"}}},
    {"ab\rcd\r", {{'F', "ab"}, {'F', "cd"}}},
    {",x\r\n", {{'F', ""}, {'F', "x"}}},
    {"\r\nx", {{'F', ""}, {'F', "x"}}},
    {"abc\x1a" "def", {{'F', "abc"}, {'E', "-1"}, {'F', "#62"}, {'L', "#62"}}},
    {"   ", {{'F', "#62"}}},
    {"", {{'F', "#62"}}},
    {"\x1a", {{'F', "#62"}, {'E', "-1"}}},
    {std::string("a\0b,c", 5), {{'F', std::string("a\0b", 3)}, {'F', "c"}}},
    {kQ + "x" + kQ + " \t\n,y", {{'F', "x"}, {'F', "y"}}},
    {kQ + "x" + kQ + "\x1a", {{'F', "x"}, {'E', "-1"}}},
    {kQ + kQ + ",y", {{'F', ""}, {'F', "y"}}},
    {"a" + kQ + "b,c", {{'F', "a" + kQ + "b"}, {'F', "c"}}},
};

// One LF after the CR belongs to the line end, a second does not: "xyz\r\n\n" gives "xyz", then
// "\n".
const ReaderCase kLineCases[] = {
    {"a\tb\nc\r\n", {{'L', "a\tb\nc"}, {'E', "-1"}}},
    {"ab\ncd\n", {{'L', "ab\ncd\n"}, {'L', "#62"}}},
    {"ab\rcd\r", {{'L', "ab"}, {'L', "cd"}, {'E', "-1"}}},
    {"\r\nx", {{'L', ""}, {'L', "x"}}},
    {"abc\r\r\ndef", {{'L', "abc"}, {'L', ""}, {'L', "def"}, {'E', "-1"}, {'L', "#62"}}},
    {"abc\x1a" "def\r\n", {{'L', "abc"}, {'E', "-1"}, {'L', "#62"}}},
    {"   ", {{'L', "   "}}},
    {"xyz\r\n", {{'L', "xyz"}, {'E', "-1"}}},
    {"xyz\r\n\n", {{'L', "xyz"}, {'E', "0"}, {'L', "\n"}, {'E', "-1"}}},
    {"", {{'E', "-1"}, {'L', "#62"}}},
    {"\x1a" "abc", {{'E', "-1"}, {'L', "#62"}}},
    {std::string("a\0,\"b", 5), {{'L', std::string("a\0,\"b", 5)}}},
    {"a,b\r\nrest", {{'F', "a"}, {'L', "b"}, {'L', "rest"}}},
};

TEST(FieldReader, FieldsSkipLeadingBlanksDropTabsAndLineFeedsAndHonourQuotes) {
  for (const auto& c : kFieldCases) {
    check(c, 128);
    check(c, 1);  // every byte on a refill of its own
    // Splits `"x" \t\n,y` after the closing quote and again before the comma, so skipping to the
    // separator spans two refills.
    check(c, 3);
  }
}

TEST(FieldReader, LinesEndAtCarriageReturnOrCtrlZAndKeepEveryOtherByte) {
  for (const auto& c : kLineCases) {
    check(c, 128);
    check(c, 1);
    // Splits "xyz\r\n" between CR and LF, so the LF must be dropped across a refill.
    check(c, 2);
  }
}

TEST(FieldReader, LongValuesComeBackWholeUpToTheLimit) {
  for (std::size_t length : {255u, 256u, 257u, 512u, 32750u}) {
    std::string text(length, 'v');
    check({text + "\r\n" + text, {{'L', text}, {'F', text}}}, 128);
    check({kQ + text + kQ, {{'F', text}}}, 128);
  }
  // One byte over the longest accepted value, 32750. In the quoted case no closing quote follows,
  // yet the result is 15, not the text cut short at the end of data.
  std::string tooLong(32751, 'v');
  check({tooLong + "\r\n", {{'L', "#15"}}}, 128);
  check({tooLong + ",", {{'F', "#15"}}}, 128);
  check({kQ + tooLong, {{'F', "#15"}}}, 128);
}

TEST_F(Reader, AHugeLineStopsAtTheLimitWithoutReadingOn) {
  openContent(1, std::string(1 << 20, 'v'));
  EXPECT_EQ(errorOf([&] { readLine(table, 1); }), 15);
  // At 128 bytes a read, 32751 bytes take 256 requests and the whole input 8192.
  EXPECT_LT(os.requestCount(RequestKind::Read), 300u);
}

TEST_F(Reader, ChannelMustBeOpenForInput) {
  open(4, "T", OpenMode::Append);
  EXPECT_EQ(errorOf([&] { readField(table, 4); }), 54);
  EXPECT_EQ(errorOf([&] { readLine(table, 4); }), 54);
  EXPECT_EQ(errorOf([&] { readField(table, 1); }), 52);
  table.closeChannel(4);
  EXPECT_EQ(errorOf([&] { readLine(table, 4); }), 52);
}

TEST_F(Reader, AFailedRefillPassesThroughUnchanged) {
  // The text must outgrow one read, or the third Read request that is to fail would never be made.
  std::string lines;
  while (lines.size() <= kDiskReadSize) lines += std::string(98, 'a') + "\r\n";
  openContent(1, lines);
  os.failRequest(3, 23, RequestKind::Read);  // after the end's and the first
  auto error = errorOf([&] {
    while (table.isAtEnd(1) == 0) readLine(table, 1);
  });
  EXPECT_EQ(error, 72);
  // The failed read leaves the channel in the table.
  EXPECT_NE(table.findChannel(1), nullptr);
}

}  // namespace
}  // namespace skeldarn
