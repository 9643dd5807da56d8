/*
 * Checks how a table of numbered channels opens, reads, appends to, writes and closes files, by
 * running it against a fake system that logs its requests. A test puts files into the fake, drives
 * the table, then compares the file contents, the logged requests and the error numbers raised.
 * Faults are set on the `os` object, and one meant for an open has to be set before that open.
 * Looped tests outside the Channels fixture build a new set for each row, so no fault or open
 * number carries over; a fixture test keeps one set throughout and clears the log where earlier
 * requests would count.
 */
#include "fileio/channel_table.h"
#include "fileio/line_writer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_channels.h"

namespace skeldarn {
namespace {

using testing::errorOf;
using testing::shown;
using Channels = testing::FakeChannels;

struct ReadSizeCase {
  std::size_t fileSize;
  std::vector<std::size_t> readsAsked;  // at the open and then to the end
};

// The last request asks for exactly what is left, so no extra read is spent on finding the end:
// 300 bytes take one read of 300, and three buffers plus 100 take the 256 at the open, three full
// reads and one of 100.
TEST(ChannelReads, InputAsksForTheWholeFileOrLargeRequestsAndKnowsItsEnd) {
  const ReadSizeCase cases[] = {
      // No size: only a read, of a page, can tell that nothing is there (a
      // file of the system may report none and still hold data).
      {0, {4096}},
      {300, {300}},
      {kDiskReadSize, {kDiskReadSize}},
      // Past one buffer: the end as it stood is read first, at the open.
      {kDiskReadSize + 1, {256, kDiskReadSize, 1}},
      {3 * kDiskReadSize + 100, {256, kDiskReadSize, kDiskReadSize, kDiskReadSize, 100}},
  };
  for (const auto& c : cases) {
    testing::FakeChannelSet set;
    std::string file(c.fileSize, 'x');
    set.openContent(3, file);
    EXPECT_EQ(set.drain(3), file);
    std::vector<std::size_t> asked;
    // The log holds the open and other requests as well, so only the sizes of reads are kept, in
    // the order they were made.
    for (const auto& request : set.os.requests()) {
      if (request.kind == RequestKind::Read) asked.push_back(request.asked);
    }
    EXPECT_EQ(asked, c.readsAsked) << c.fileSize << "\n" << set.os.describeRequests();
  }
}

TEST(ChannelReads, InputGivesTheFileAsItStoodWhateverTheRunAppends) {
  // Nine bytes of lines and 50 of Ctrl-Z padding. The three bytes of the appended record cover
  // three of the padding, which leaves 47 in the file, while the reader must still see all 50.
  const std::string list = "X\r\nX\r\nX\r\n" + std::string(50, '\x1a');
  // A first read that takes it all, and one that comes back short.
  for (std::size_t firstRead : {list.size(), std::size_t{4}}) {
    testing::FakeChannelSet set;
    // Set before the open because the first read happens there. With a first read of 4 bytes the
    // rest is fetched only after the append has changed the file.
    set.os.shortRead(1, firstRead);
    set.openContent(3, list, OpenMode::Input, 128, "L");
    set.open(4, "L", OpenMode::Append);
    printText(set.table, 4, StringValue("Y"));
    endPrintLine(set.table, 4);
    set.table.closeChannel(4);
    EXPECT_EQ(shown(set.drain(3)), shown(list)) << "first read of " << firstRead;
    EXPECT_EQ(shown(set.fake.contents("L")), shown("X\r\nX\r\nX\r\nY\r\n" + std::string(47, '\x1a')));
  }
}

struct AtEndCase {
  std::string contents;
  // 0 means more to read and -1 means the end. In "ab", Ctrl-Z, "c" the answers are 0 before a, 0
  // before b and -1 at the Ctrl-Z, so the c is never reached.
  std::vector<int> answers;  // isAtEnd before each byte taken, then after the last
};

TEST(ChannelReads, IsAtEndAtTheLastByteOrAtCtrlZ) {
  const AtEndCase cases[] = {
      {"", {-1}},
      {"\x1a" "abc", {-1}},
      {"abc", {0, 0, 0, -1}},
      {"ab\x1a" "c", {0, 0, -1}},
      {std::string(128, 'y'), std::vector<int>(128, 0)},
  };
  for (const auto& c : cases) {
    testing::FakeChannelSet set;
    FileChannel& channel = set.openContent(1, c.contents);
    ChannelTable& channels = set.table;
    std::vector<int> answers;
    for (;;) {
      int first = channels.isAtEnd(1);
      // Asking must not use up a byte or change the state, so a second call gives the same answer.
      EXPECT_EQ(channels.isAtEnd(1), first) << "asked twice";
      answers.push_back(first);
      if (first) break;
      // Stops the loop if the channel has no byte although it said it was not at the end; the
      // answers then differ from the table and the test fails instead of spinning.
      if (!channels.readByte(channel).ready) break;
    }
    std::vector<int> expected = c.answers;
    // The row for 128 bytes lists only its zeros, one before each byte, so the closing -1 is added
    // here.
    if (c.contents.size() == 128) expected.push_back(-1);
    EXPECT_EQ(answers, expected) << shown(c.contents);
  }
}

struct AppendCase {
  std::string name;
  std::string before;
  std::string written;
  std::string after;
};

TEST(ChannelAppends, AppendWritesOverTheFirstCtrlZOfTheLast256Bytes) {
  std::string cut300(300, '.');
  // Offset 10 of 300 lies before the last 256 bytes, which begin at offset 44, so this Ctrl-Z is
  // not covered and the text goes to the end.
  cut300[10] = '\x1a';
  std::string first256(256, '.'), first257(257, '.');
  // The boundary from both sides: at offset 0 the Ctrl-Z is the first byte of the window in a file
  // of 256, and one byte outside it in a file of 257.
  first256[0] = first257[0] = '\x1a';
  const AppendCase cases[] = {
      {"covers the Ctrl-Z", "AB\r\n\x1a", "CD\r\n", "AB\r\nCD\r\n"},
      {"Ctrl-Z padding stays", "AB\r\n" + std::string(124, '\x1a'), "CD\r\n", "AB\r\nCD\r\n" + std::string(120, '\x1a')},
      {"close does not cut", "AB\r\n\x1aXYZ\r\n", "Q\r\n", "AB\r\nQ\r\nZ\r\n"},
      {"Ctrl-Z too far back", cut300, "E", cut300 + "E"},
      {"Ctrl-Z at 0 of 256", first256, "E", "E" + first256.substr(1)},
      {"Ctrl-Z at 0 of 257", first257, "E", first257 + "E"},
      {"no Ctrl-Z", "AB\r\n", "CD\r\n", "AB\r\nCD\r\n"},
      {"empty file", "", "CD\r\n", "CD\r\n"},
  };
  for (const auto& c : cases) {
    testing::FakeChannelSet set;
    set.openContent(4, c.before, OpenMode::Append, 128, "T.LST");
    FaultyOs& fresh = set.os;
    ChannelTable& channels = set.table;
    // The window and the byte before it, in one request.
    EXPECT_EQ(fresh.requestCount(RequestKind::Read), c.before.empty() ? 0u : 1u) << c.name;
    for (const auto& request : fresh.requests()) {
      if (request.kind == RequestKind::Read) {
        // A file shorter than 257 bytes is asked for whole, so 5 bytes give a request of 5 and 300
        // bytes one of 257.
        EXPECT_EQ(request.asked, std::min<std::size_t>(c.before.size(), 257)) << c.name;
      }
    }
    channels.writeBytes(*channels.findChannel(4), reinterpret_cast<const std::uint8_t*>(c.written.data()),
                        c.written.size());
    channels.closeChannel(4);
    // Bytes past the written text stay, since closing an append cuts nothing: a 3-byte record over
    // Ctrl-Z, X and Y leaves "Z" and its line end behind it.
    EXPECT_EQ(shown(set.fake.contents("T.LST")), shown(c.after)) << c.name;
  }
}

struct CutAppendCase {
  std::string name;
  std::string before;
  // The length the file is cut to; nullopt leaves it alone.
  std::optional<std::size_t> cutAtOpen;  // another program's cut, after the open
  std::vector<std::string> writes;
  std::optional<std::size_t> cutBetween;  // and after the first write
  std::string after;
};

// Another program cuts the file without a lock (logrotate's copytruncate):
// with no Ctrl-Z to cover, each write lands at the end as it then stands,
// so no hole opens below it. A Ctrl-Z to cover is written over where it
// stood, each write after the one before.
TEST(ChannelAppends, ACutByAnotherProgramLeavesNoHoleUnlessACtrlZIsCovered) {
  // Outside the window searched, so this file must behave like one with no Ctrl-Z at all.
  std::string ctrlZTooFar(300, '.');
  ctrlZTooFar[10] = '\x1a';
  const CutAppendCase cases[] = {
      {"cut to nothing after the open", "AB\r\nCD\r\n", 0, {"EF\r\n"}, std::nullopt, "EF\r\n"},
      {"cut part way after the open", "AB\r\nCD\r\n", 4, {"EF\r\n"}, std::nullopt, "AB\r\nEF\r\n"},
      {"a Ctrl-Z too far back, cut", ctrlZTooFar, 0, {"EF\r\n"}, std::nullopt, "EF\r\n"},
      {"cut between a record and its line end", "AB\r\n", std::nullopt, {"EF", "\r\n"}, 0, "\r\n"},
      {"two writes, no cut", "AB\r\n", std::nullopt, {"EF", "\r\n"}, std::nullopt, "AB\r\nEF\r\n"},
      {"two writes over Ctrl-Z padding", "AB\r\n" + std::string(8, '\x1a'), std::nullopt, {"EF", "\r\n"},
       std::nullopt, "AB\r\nEF\r\n" + std::string(4, '\x1a')},
      {"a Ctrl-Z covered where it stood, cut meanwhile", "AB\r\n\x1a", 0, {"EF\r\n"}, std::nullopt,
       std::string(4, '\0') + "EF\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeChannelSet set;
    set.openContent(4, c.before, OpenMode::Append, 128, "T.LST");
    if (c.cutAtOpen) set.fake.cutFile("T.LST", *c.cutAtOpen);
    for (std::size_t i = 0; i < c.writes.size(); ++i) {
      set.write(4, c.writes[i]);
      // The cut falls after the first write only. With "EF" already written and the file cut to 0,
      // the line end lands at offset 0 and is all that remains.
      if (i == 0 && c.cutBetween) set.fake.cutFile("T.LST", *c.cutBetween);
    }
    set.table.closeChannel(4);
    // For the covered Ctrl-Z the write keeps its offset 4 even in the emptied file, so four NUL
    // bytes come before "EF".
    EXPECT_EQ(shown(set.fake.contents("T.LST")), shown(c.after));
  }
}

TEST(ChannelAppends, AChannelOpenedAgainKeepsNothingOfTheLastOne) {
  // A file whose last line has no end, a record left unfinished on it, a
  // record whose write failed: none of it reaches the next file opened on
  // the same number, nor on another.
  testing::FakeChannelSet set;
  set.fake.addFile("A", "AB");
  set.fake.addFile("B", "");
  set.fake.addFile("C", "hello");
  set.open(4, "A", OpenMode::Append);
  // Text printed without a line end stays pending and is dropped at the close, which is why A
  // still holds just "AB" below.
  printText(set.table, 4, StringValue("unfinished"));
  set.table.closeChannel(4);
  // Number 4 again, on an empty file: neither the pending text nor A's need for a line end may
  // show up in B.
  set.open(4, "B", OpenMode::Append);
  printText(set.table, 4, StringValue("Q"));
  endPrintLine(set.table, 4);
  set.table.closeChannel(4);
  EXPECT_EQ(shown(set.fake.contents("A")), shown("AB"));
  EXPECT_EQ(shown(set.fake.contents("B")), shown("Q\r\n"));

  set.open(5, "A", OpenMode::Append);
  printText(set.table, 5, StringValue("lost"));
  // No byte can be written from here on, so ending the line fails and the record must be given up.
  set.os.diskFullAfter(0);
  EXPECT_EQ(testing::errorOf([&] { endPrintLine(set.table, 5); }), 61);
  set.os.clearFaults();
  printText(set.table, 5, StringValue("R"));
  endPrintLine(set.table, 5);
  set.table.closeChannel(5);
  // A's unfinished last line gets its line end before R. The failed write must not count that line
  // end as done, nor leave "lost" pending.
  EXPECT_EQ(shown(set.fake.contents("A")), shown("AB\r\nR\r\n"));

  set.open(4, "C", OpenMode::Input);
  EXPECT_EQ(set.drain(4), "hello");
}

// Append creates the file when the name is missing, whereas Input on a missing name raises 53.
TEST_F(Channels, AppendCreatesAMissingFileWithTheNameAsHandedOver) {
  open(4, "new.lst", OpenMode::Append);
  write(4, "AB");
  table.closeChannel(4);
  EXPECT_EQ(fake.contents("NEW.LST"), "AB");
  EXPECT_EQ(fake.storedName("NEW.LST"), "NEW.LST");
}

TEST_F(Channels, OutputEmptiesAnExistingFileAndCutsAtClose) {
  fake.addFile("OUT.TXT", "old contents");
  open(2, "OUT.TXT", OpenMode::Output);
  EXPECT_EQ(fake.contents("OUT.TXT"), "");
  write(2, "new");
  table.closeChannel(2);
  EXPECT_EQ(fake.contents("OUT.TXT"), "new");
  // The writes of no bytes set the file's length to the current position, as DOS does: the first
  // empties the old contents at the open, the last cuts after "new" at the close.
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({0, 3, 0}));
}

// Rows break several rules at once, so the number raised shows which check comes first: a bad
// name, then a zero record length for Input, then a number in use, then a device that refuses the
// mode, and last what the system answers.
TEST_F(Channels, OpenChecksInTheirOrder) {
  fake.addFile("A.DAT", "x");
  open(1, "A.DAT", OpenMode::Input);
  struct Case {
    std::string name;
    OpenMode mode;
    std::int16_t number, recordLength;
    std::optional<int> error;
  } cases[] = {
      {"", OpenMode::Input, 1, 0, 64},        {"*.DAT", OpenMode::Input, 1, 0, 64},
      {"A?.TXT", OpenMode::Append, 2, 128, 64}, {"A.DAT", OpenMode::Input, 1, 0, 5},
      {"A.DAT", OpenMode::Input, 1, 128, 55},  {"NULL:", OpenMode::Append, 1, 128, 55},
      {"NULL:", OpenMode::Append, 2, 0, 54},   {"MISSING", OpenMode::Input, 2, 128, 53},
      {"NO\\DIR.DAT", OpenMode::Input, 2, 128, 76},
  };
  // Drops the requests of the setup open, so that the count after the loop covers the refused
  // opens alone.
  os.clearLog();
  for (const auto& c : cases) {
    EXPECT_EQ(openError(c.number, c.name, c.mode, c.recordLength), c.error) << "[" << c.name << "]";
    EXPECT_EQ(table.findChannel(2), nullptr) << "a failed open leaves its number free";
  }
  // Only the last two reached the operating system.
  EXPECT_EQ(os.requestCount(), 2u) << os.describeRequests();
  // Channel 1 was open through all the refusals and must still give its contents.
  EXPECT_EQ(drain(1), "x");
}

TEST_F(Channels, AppendWithRecordLengthZeroIsAccepted) {
  EXPECT_EQ(openError(4, "T", OpenMode::Append, 0), std::nullopt);
  write(4, "x");
  table.closeChannel(4);
  EXPECT_EQ(fake.contents("T"), "x");
}

TEST_F(Channels, NamesReachTheSystemWholeAndAsWritten) {
  fake.addFile("LIST.DAT", "");
  open(1, "list.dat", OpenMode::Input);
  EXPECT_EQ(os.requests().front().name, "list.dat") << "the system resolves the case";
  std::string longName(300, 'n');
  EXPECT_EQ(openError(2, longName, OpenMode::Input), 53);
  EXPECT_EQ(os.requests().back().name, longName) << "never cut, so never another file";
  std::size_t asked = os.requestCount();
  // The explicit length of 15 (10 characters, the NUL and 4 more) keeps what follows the NUL;
  // without it the string would end at "TARGET.LST" and be a valid name.
  EXPECT_EQ(openError(3, std::string("TARGET.LST\0.NEW", 15), OpenMode::Append), 64);
  EXPECT_EQ(os.requestCount(), asked) << "a name holding a NUL never reaches the system";
}

TEST_F(Channels, DeviceNamesFollowTheModeRulesWithoutAskingTheSystem) {
  const char* names[] = {"NULL:", "KYBD:", "SCRN:", "CONS:", "LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};
  for (const char* name : names) {
    std::string device(name);
    bool inputAccepted = device == "KYBD:" || device.starts_with("COM");
    bool outputAccepted = device != "KYBD:";
    std::string lower = device;
    for (char& c : lower) c = static_cast<char>(std::tolower(c));
    // Small letters and trailing text still name the device, and Append is refused on each of
    // them.
    EXPECT_EQ(openError(1, lower + "anything", OpenMode::Append), 54) << name;
    EXPECT_EQ(openError(1, device, OpenMode::Input), inputAccepted ? std::nullopt : std::optional<int>(54)) << name;
    // Frees number 1 for the next open; where the open was refused this does nothing.
    table.closeChannel(1);
    EXPECT_EQ(openError(1, device, OpenMode::Output), outputAccepted ? std::nullopt : std::optional<int>(54)) << name;
    table.closeChannel(1);
  }
  EXPECT_EQ(os.requestCount(), 0u);
  EXPECT_EQ(openError(1, "NUL", OpenMode::Input), 53) << "a short name is a file name";
}

TEST_F(Channels, ReadingOrWritingInTheWrongModeRaises54) {
  fake.addFile("IN", "abc");
  open(1, "IN", OpenMode::Input);
  open(4, "OUT", OpenMode::Append);
  // The number is open but in the wrong mode, which raises 54; the last check uses a number that
  // is not open at all and gets 52.
  EXPECT_EQ(errorOf([&] { write(1, "x"); }), 54);
  EXPECT_EQ(fake.contents("IN"), "abc");
  EXPECT_EQ(errorOf([&] { table.isAtEnd(4); }), 54);
  EXPECT_EQ(errorOf([&] { table.peekByte(*table.findChannel(4)); }), 54);
  EXPECT_EQ(errorOf([&] { table.isAtEnd(9); }), 52);
}

TEST_F(Channels, OpenOnAnOpenNumberLeavesTheOpenChannelReading) {
  fake.addFile("A", "abcdef");
  fake.addFile("B", "zzz");
  open(1, "A", OpenMode::Input);
  FileChannel& channel = *table.findChannel(1);
  // Takes the "a" first, so that the drain after the refused open shows the reading position was
  // kept as well as the file.
  table.readByte(channel);
  EXPECT_EQ(openError(1, "B", OpenMode::Input), 55);
  EXPECT_EQ(drain(1), "bcdef");
}

TEST_F(Channels, CloseOfANumberNotOpenDoesNothing) {
  table.closeChannel(5);
  open(5, "X", OpenMode::Append);
  table.closeChannel(5);
  table.closeChannel(5);
  EXPECT_EQ(os.openHandleCount(), 0u);
  EXPECT_TRUE(table.empty());
}

TEST(ChannelFailures, EveryFailedRequestOfAnOpenLeavesNoChannelAndNoHandle) {
  for (OpenMode mode : {OpenMode::Append, OpenMode::Input, OpenMode::Output}) {
    const char* name = mode == OpenMode::Input ? "IN.DAT" : "T.LST";
    // The append file is not empty, so its open also makes the read that looks for a Ctrl-Z, and
    // that request is failed in its turn too.
    const std::string contents = mode == OpenMode::Input ? "abc" : "AB\r\n\x1a";
    testing::FakeChannelSet counting;
    counting.fake.addFile(name, contents);
    counting.open(1, name, mode);
    // A run without faults tells how many requests the open makes; the loop then repeats it on a
    // new set for each k from 1 to that count, failing request k.
    std::size_t requests = counting.os.requestCount();
    for (std::size_t k = 1; k <= requests; ++k) {
      testing::FakeChannelSet faulty;
      faulty.fake.addFile(name, contents);
      faulty.os.failRequest(static_cast<int>(k), dos::kGeneralFailure);
      auto error = faulty.openError(1, name, mode);
      EXPECT_EQ(error, 57) << "request " << k << "\n" << faulty.os.describeRequests();
      EXPECT_TRUE(faulty.table.empty());
      EXPECT_EQ(faulty.fake.openHandleCount(), 0u) << "request " << k;
    }
  }
}

// The error is reported, yet the number is given up, so a caller can open it again and need not
// close it twice.
TEST_F(Channels, AFailedCloseStillClosesAndFreesTheNumber) {
  open(4, "T", OpenMode::Append);
  os.failRequest(1, dos::kGeneralFailure, RequestKind::Close);
  EXPECT_EQ(errorOf([&] { table.closeChannel(4); }), 57);
  EXPECT_EQ(table.findChannel(4), nullptr);
  EXPECT_EQ(openError(4, "T", OpenMode::Append), std::nullopt);
}

TEST_F(Channels, CloseAllClosesNewestFirstAndStopsAtAFailure) {
  fake.addFile("A", "a");
  open(1, "A", OpenMode::Input);
  open(2, "B", OpenMode::Append);
  open(3, "C", OpenMode::Append);
  os.clearLog();
  // Channel 3 closes, channel 2 fails with 75 and channel 1 is not tried, which makes two
  // requests. The failed channel is freed too, so the second call has only channel 1 left to
  // close.
  os.failRequest(2, dos::kAccessDenied, RequestKind::Close);
  EXPECT_EQ(errorOf([&] { table.closeAllChannels(); }), 75);
  ASSERT_EQ(os.requestCount(), 2u);
  EXPECT_EQ(table.findChannel(3), nullptr);
  EXPECT_EQ(table.findChannel(2), nullptr);
  EXPECT_NE(table.findChannel(1), nullptr);
  table.closeAllChannels();
  EXPECT_TRUE(table.empty());
}

TEST(ChannelFailures, RefusedRequestsRaiseTheirMappedNumber) {
  const std::pair<std::uint16_t, int> rows[] = {{3, 76}, {4, 67}, {5, 75}, {8, 7}, {15, 68}, {19, 70},
                                                {21, 71}, {23, 72}, {28, 27}, {31, 57}, {32, 70}, {50, 75}};
  for (const auto& [code, number] : rows) {
    testing::FakeChannelSet set;
    // Fails the first request of the open with each system code; several codes may share a number,
    // as 19 and 32 both give 70.
    set.os.failRequest(1, code);
    EXPECT_EQ(set.openError(4, "T", OpenMode::Append), number) << code;
  }
}

TEST_F(Channels, ShortWritesRaiseDiskFullOr57OnADevice) {
  open(4, "T", OpenMode::Append);
  // Room for three of the six bytes: the write raises 61, and "abc" stays in the file rather than
  // being taken back.
  os.diskFullAfter(3);
  EXPECT_EQ(errorOf([&] { write(4, "abcdef"); }), 61);
  EXPECT_EQ(fake.contents("T"), "abc");
  os.clearFaults();
  fake.addCharDevice("DEV");
  open(5, "DEV", OpenMode::Output);
  // Write faults are counted over the whole log, so the next write is the count so far plus one;
  // it takes 1 of its 2 bytes.
  os.shortWrite(static_cast<int>(os.requestCount(RequestKind::Write)) + 1, 1);
  EXPECT_EQ(errorOf([&] { write(5, "xy"); }), 57);
}

TEST_F(Channels, EachWriteIsOneRequestAtOnce) {
  open(4, "T", OpenMode::Append);
  write(4, "abc");
  // Read back before any close, which shows that the text is not held in a buffer.
  EXPECT_EQ(fake.contents("T"), "abc");
  write(4, "\r\n");
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({3, 2}));
}

// This name is not one of the built-in devices, so the system has to open it before its kind is
// known; the refusal must then close that handle.
TEST_F(Channels, AppendOnACharacterDeviceRaises54AndGivesTheHandleBack) {
  fake.addCharDevice("TTY");
  EXPECT_EQ(openError(4, "TTY", OpenMode::Append), 54);
  EXPECT_EQ(os.openHandleCount(), 0u);
}

// Every byte of a device passes unchanged, a Ctrl-Z, a Ctrl-C and line
// ends among them: its input ends only when the device says so.
TEST_F(Channels, CharacterDeviceInputEndsWhenTheDeviceSaysSo) {
  // The length of 9 keeps the NUL inside the text, and the literal is split before "b" because b
  // would otherwise be read as a hex digit of the escape.
  const std::string input("a\x1a\x03\r\n\r\0\xff" "b", 9);
  fake.addCharDevice("TTY", input);
  open(1, "TTY", OpenMode::Input);
  EXPECT_EQ(table.isAtEnd(1), 0);
  EXPECT_EQ(table.readByte(table.openedChannel(1)).byte, 'a');
  EXPECT_EQ(table.isAtEnd(1), 0) << "before a Ctrl-Z";
  EXPECT_EQ(shown(drain(1)), shown(input.substr(1)));
  EXPECT_EQ(table.isAtEnd(1), -1);
}

}  // namespace
}  // namespace skeldarn
