/*
 * Checks how pieces of text and numbers, printed to a channel of a fake system, become bytes in a
 * file and write requests. The pieces wait in the channel until endPrintLine adds the line end and
 * sends the whole line as one request. The tests therefore end the line first, then compare the
 * file's contents and the sizes or count of the writes.
 */
#include "fileio/line_writer.h"

#include <gtest/gtest.h>

#include "fake_channels.h"

namespace skeldarn {
namespace {

using testing::errorOf;
using testing::shown;
using testing::sv;
using LineWriter = testing::FakeChannels;

TEST_F(LineWriter, TextThenLineEndIsOneRequestWhenTheLineEnds) {
  open(4, "T", OpenMode::Append);
  printText(table, 4, sv("abc"));
  EXPECT_EQ(os.requestCount(RequestKind::Write), 0u);
  endPrintLine(table, 4);
  EXPECT_EQ(fake.contents("T"), "abc\r\n");
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({5}));
}

// Numbers print with a space on both sides: 6 + 4 + 9 + 3 bytes and the 2 of the line end make 24.
TEST_F(LineWriter, AnErrorRecordIsOneRequestOf24Bytes) {
  open(7, "SKELDARN.ERR", OpenMode::Append);
  printText(table, 7, sv("Error "));
  printNumber(table, 7, std::int16_t{53});
  printText(table, 7, sv(" on line "));
  printNumber(table, 7, std::int32_t{0});
  endPrintLine(table, 7);
  EXPECT_EQ(fake.contents("SKELDARN.ERR"), "Error  53  on line  0 \r\n");
  EXPECT_EQ(fake.contents("SKELDARN.ERR").size(), 24u);
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({24}));
}

TEST_F(LineWriter, TextsGoOutUnchangedAndEmptyOnesNotAtAll) {
  open(4, "T", OpenMode::Append);
  printText(table, 4, StringValue());
  endPrintLine(table, 4);
  std::string long1000(1000, 'L');
  printText(table, 4, sv(long1000));
  endPrintLine(table, 4);
  // A line end or Ctrl-Z inside the text is plain data: these 5 bytes and the line end give the 7
  // asked for.
  printText(table, 4, sv("a\r\nb\x1a"));
  endPrintLine(table, 4);
  EXPECT_EQ(shown(fake.contents("T")), shown("\r\n" + long1000 + "\r\na\r\nb\x1a\r\n"));
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({2, 1002, 7}));
}

TEST_F(LineWriter, WrongChannelsWriteNothing) {
  fake.addFile("IN", "data");
  open(1, "IN", OpenMode::Input);
  EXPECT_EQ(errorOf([&] { printText(table, 9, sv("x")); }), 52);
  // Even an empty text needs an open channel; on one open for input, though, it passes without
  // error, since it has nothing to write.
  EXPECT_EQ(errorOf([&] { printText(table, 9, StringValue()); }), 52);
  EXPECT_EQ(errorOf([&] { printNumber(table, 9, std::int16_t{1}); }), 52);
  EXPECT_EQ(errorOf([&] { endPrintLine(table, 9); }), 52);
  EXPECT_EQ(errorOf([&] { printText(table, 1, sv("x")); }), 54);
  EXPECT_EQ(errorOf([&] { printText(table, 1, StringValue()); }), std::nullopt);
  EXPECT_EQ(errorOf([&] { printNumber(table, 1, std::int32_t{1}); }), 54);
  EXPECT_EQ(errorOf([&] { endPrintLine(table, 1); }), 54);
  EXPECT_EQ(fake.contents("IN"), "data");
  EXPECT_EQ(os.requestCount(RequestKind::Write), 0u);
}

TEST_F(LineWriter, ADiskThatFillsInARecordKeepsWhatFitAndStops) {
  open(7, "E", OpenMode::Append);
  // Room for 8 bytes keeps "Error " and the first two of " 61 ".
  os.diskFullAfter(8);
  auto error = errorOf([&] {
    printText(table, 7, sv("Error "));
    printNumber(table, 7, std::int16_t{61});
    printText(table, 7, sv(" on line "));
    endPrintLine(table, 7);
  });
  EXPECT_EQ(error, 61);
  EXPECT_EQ(fake.contents("E"), "Error  6");
  EXPECT_EQ(os.requestCount(RequestKind::Write), 1u);
  // The failed write leaves the channel open, so closing it is still the caller's task.
  EXPECT_NE(table.findChannel(7), nullptr);
}

struct LineStartCase {
  const char* name;
  std::string before, after;
};

TEST_F(LineWriter, AnAppendedRecordStartsOnALineOfItsOwn) {
  std::string longNoEnd(300, 'x');
  // Trailing Ctrl-Z bytes are overwritten from the first one on, and the file is not cut. In the
  // last case 44 letters precede 256 Ctrl-Z; the missing line end and the record take 7 of these,
  // so 249 remain.
  const LineStartCase cases[] = {
      {"empty file", "", "new\r\n"},
      {"last line ended", "old\r\n", "old\r\nnew\r\n"},
      {"bare line feed", "old\n", "old\nnew\r\n"},
      {"bare carriage return", "old\r", "old\rnew\r\n"},
      {"last line without a line end", "old", "old\r\nnew\r\n"},
      {"a record cut short", "Error  6", "Error  6\r\nnew\r\n"},
      {"Ctrl-Z after a line end", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"Ctrl-Z after an unended line", "old\x1a\x1a", "old\r\nnew\r\n"},
      {"Ctrl-Z first", "\x1a", "new\r\n"},
      {"a long last line", longNoEnd, longNoEnd + "\r\nnew\r\n"},
      {"Ctrl-Z at the window's start", longNoEnd.substr(0, 44) + std::string(256, '\x1a'),
       longNoEnd.substr(0, 44) + "\r\nnew\r\n" + std::string(256 - 7, '\x1a')},
  };
  for (const auto& c : cases) {
    testing::FakeChannelSet set;
    set.openContent(4, c.before, OpenMode::Append, 128, "T");
    printText(set.table, 4, sv("new"));
    endPrintLine(set.table, 4);
    set.table.closeChannel(4);
    EXPECT_EQ(shown(set.fake.contents("T")), shown(c.after)) << c.name;
    // The line end supplied for an unended last line must travel in the record's own request.
    EXPECT_EQ(set.os.requestCount(RequestKind::Write), 1u) << c.name;
  }
}

}  // namespace
}  // namespace skeldarn
