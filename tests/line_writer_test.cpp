#include "fileio/line_writer.h"

#include <gtest/gtest.h>

#include "fake_channels.h"

namespace skeldarn {
namespace {

using testing::errorOf;
using testing::shown;
using testing::sv;
using LineWriter = testing::FakeChannels;

TEST_F(LineWriter, TextThenLineEndIsTwoRequests) {
  open(4, "T", OpenMode::Append);
  printText(table, 4, sv("abc"));
  endPrintLine(table, 4);
  EXPECT_EQ(os.contents("T"), "abc\r\n");
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({3, 2}));
}

TEST_F(LineWriter, AnErrorRecordIsFiveRequestsAnd24Bytes) {
  open(7, "SKELDARN.ERR", OpenMode::Append);
  printText(table, 7, sv("Error "));
  printNumber(table, 7, std::int16_t{53});
  printText(table, 7, sv(" on line "));
  printNumber(table, 7, std::int32_t{0});
  endPrintLine(table, 7);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error  53  on line  0 \r\n");
  EXPECT_EQ(os.contents("SKELDARN.ERR").size(), 24u);
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({6, 4, 9, 3, 2}));
}

TEST_F(LineWriter, TextsGoOutUnchangedAndEmptyOnesNotAtAll) {
  open(4, "T", OpenMode::Append);
  printText(table, 4, StringValue());
  endPrintLine(table, 4);
  std::string long1000(1000, 'L');
  printText(table, 4, sv(long1000));
  endPrintLine(table, 4);
  printText(table, 4, sv("a\r\nb\x1a"));
  endPrintLine(table, 4);
  EXPECT_EQ(shown(os.contents("T")), shown("\r\n" + long1000 + "\r\na\r\nb\x1a\r\n"));
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({2, 1000, 2, 5, 2}));
}

TEST_F(LineWriter, WrongChannelsWriteNothing) {
  os.addFile("IN", "data");
  open(1, "IN", OpenMode::Input);
  EXPECT_EQ(errorOf([&] { printText(table, 9, sv("x")); }), 52);
  EXPECT_EQ(errorOf([&] { printText(table, 9, StringValue()); }), 52);
  EXPECT_EQ(errorOf([&] { printNumber(table, 9, std::int16_t{1}); }), 52);
  EXPECT_EQ(errorOf([&] { endPrintLine(table, 9); }), 52);
  EXPECT_EQ(errorOf([&] { printText(table, 1, sv("x")); }), 54);
  EXPECT_EQ(errorOf([&] { printText(table, 1, StringValue()); }), std::nullopt);
  EXPECT_EQ(errorOf([&] { printNumber(table, 1, std::int32_t{1}); }), 54);
  EXPECT_EQ(errorOf([&] { endPrintLine(table, 1); }), 54);
  EXPECT_EQ(os.contents("IN"), "data");
  EXPECT_EQ(os.requestCount(RequestKind::Write), 0u);
}

TEST_F(LineWriter, ADiskThatFillsInAnItemKeepsWhatFitAndStops) {
  open(7, "E", OpenMode::Append);
  os.diskFullAfter(8);
  auto error = errorOf([&] {
    printText(table, 7, sv("Error "));
    printNumber(table, 7, std::int16_t{61});
    printText(table, 7, sv(" on line "));
    endPrintLine(table, 7);
  });
  EXPECT_EQ(error, 61);
  EXPECT_EQ(os.contents("E"), "Error  6");
  EXPECT_EQ(os.requestCount(RequestKind::Write), 2u);
  EXPECT_NE(table.findChannel(7), nullptr);
}

}  // namespace
}  // namespace skeldarn
