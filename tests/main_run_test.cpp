#include <gtest/gtest.h>

#include <map>

#include "activity_record.h"
#include "app/check_run.h"
#include "app/error_places.h"
#include "fake_run.h"
#include "platform/faulty_os.h"
#include "test_support.h"

namespace skeldarn {
namespace {

using testing::activityRecord;
using testing::addStandardFiles;
using testing::runInProcess;
using testing::shown;

TEST(MainRun, EveryEqualLineIsAddedInOrder) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n");
  auto result = runInProcess(os);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(os.contents("TARGET.LST"), "abc\r\nabc\r\nabc\r\n");
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), activityRecord("abc") + activityRecord("abc") + activityRecord("abc"));
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.screen(), FakeOs::kClearMark);
  EXPECT_EQ(os.openHandleCount(), 0u);
}

TEST(MainRun, EachRecordIsOneWriteWithItsOwnReadingOfTheClock) {
  FakeOs fake;
  FaultyOs os(fake);
  addStandardFiles(fake, "abc\r\nabc\r\n");
  runInProcess(os);
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({5, 59, 5, 59}));
  EXPECT_EQ(fake.clockReads(), 2) << "one reading for the date and time of each record";
}

TEST(MainRun, NoMatchOpensNeitherTargetNorLog) {
  FakeOs fake;
  FaultyOs os(fake);
  fake.addFile("SKELDARN.CFG", "SRC.TXT,NO\\SUCH\\DIR.LST,LOG");
  fake.addFile("SRC.TXT", "first,abc");
  fake.addFile("SKELDARN.DAT", "abd\r\n\x1a" "abc\r\n");
  runInProcess(os);
  EXPECT_FALSE(fake.exists("LOG"));
  EXPECT_FALSE(fake.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.requestCount(RequestKind::Create), 0u);
}

struct FileCase {
  const char* name;
  std::string matchList;
  std::map<std::string, std::string> overlay;  // over the standard files
  std::map<std::string, std::string> after;
};

TEST(MainRun, WhatTheFilesHoldAfterAGoodRun) {
  const FileCase cases[] = {
      {"an empty identity matches empty lines",
       "a\r\n\r\nb\r\n\r\n",
       {{"SRC.TXT", "first,\r\n"}},
       {{"TARGET.LST", "\r\n\r\n"}, {"ACTIVITY.LOG", activityRecord("") + activityRecord("")}}},
      {"target and log may be one file",
       "abc\r\nabc",
       {{"SKELDARN.CFG", "SRC.TXT,BOTH.TXT,both.txt"}},
       {{"BOTH.TXT", "abc\r\n" + activityRecord("abc") + "abc\r\n" + activityRecord("abc")}}},
      {"a match list that is its own target is scanned as it stood",
       "abc\r\nabc\r\n",
       {{"SKELDARN.CFG", "SRC.TXT,SKELDARN.DAT,ACTIVITY.LOG"}},
       {{"SKELDARN.DAT", "abc\r\nabc\r\nabc\r\nabc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc") + activityRecord("abc")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs os;
    addStandardFiles(os, c.matchList);
    for (const auto& [name, bytes] : c.overlay) os.addFile(name, bytes);
    EXPECT_EQ(runInProcess(os).exitStatus, 0);
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(shown(os.contents(name)), shown(bytes)) << name;
    EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  }
}

TEST(MainRun, ACtrlZEndsAListOnDiskButIsAnEmptyLineOnADevice) {
  for (bool device : {false, true}) {
    FakeOs os;
    addStandardFiles(os, "");
    if (device) os.addCharDevice("SKELDARN.DAT", "abc\r\n\x1a" "abc\r\n");
    else os.addFile("SKELDARN.DAT", "abc\r\n\x1a" "abc\r\n");
    runInProcess(os);
    EXPECT_EQ(os.contents("TARGET.LST"), "abc\r\n") << device;
    EXPECT_EQ(os.contents("SKELDARN.ERR"), device ? "Error  62  on line  0 \r\n" : "") << device;
  }
}

TEST(MainRun, AFailureWritesOneRecordAndEndsTheRun) {
  FakeOs os;
  os.addFile("SKELDARN.ERR", "Error  53  on line  0 \r\n");
  runInProcess(os);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error  53  on line  0 \r\nError  53  on line  0 \r\n");
  EXPECT_EQ(os.screen(), FakeOs::kClearMark) << "nothing else is shown";
}

TEST(MainRun, AFailureInTheHandlerShowsTheFatalReportAlone) {
  FakeOs os;
  os.addDirectory("SKELDARN.ERR");
  auto result = runInProcess(os);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 75 at pgm-ctr: 27\n");
}

TEST(MainRun, ARecordCutByAFullDiskIsNotContinuedByTheNextRun) {
  FakeOs fake;
  FaultyOs os(fake);
  os.diskFullAfter(6);
  runInProcess(os);
  EXPECT_EQ(fake.contents("SKELDARN.ERR"), "Error ");
  EXPECT_EQ(fake.screen(), std::string(FakeOs::kClearMark) + "\nError 61 at pgm-ctr: 32\n");
  os.clearFaults();
  runInProcess(os);
  EXPECT_EQ(shown(fake.contents("SKELDARN.ERR")), shown("Error \r\nError  53  on line  0 \r\n"));
}

TEST(MainRun, AnInternalFailureIsNeverTrapped) {
  FakeOs fake;
  FaultyOs os(fake);
  os.failRequest(1, 7);  // memory control blocks damaged
  runInProcess(os);
  EXPECT_FALSE(fake.exists("SKELDARN.ERR"));
  EXPECT_EQ(fake.screen(), std::string(FakeOs::kClearMark) + "\nError 241 at pgm-ctr: 1\n");
}

TEST(MainRun, WithoutAScreenTheFatalReportIsOneLineThatNamesTheFileOnlyWhenItIsTheErrorLog) {
  FakeOs fake;
  FaultyOs os(fake);
  fake.setHasScreen(false);
  os.failRequest(1, 7);
  runInProcess(os);
  EXPECT_EQ(fake.screen(), std::string(FakeOs::kClearMark) +
                               "skeldarn: Error 241 at pgm-ctr: 1: internal failure (damaged memory control)\n");

  FakeOs fullFake;
  FaultyOs full(fullFake);
  fullFake.setHasScreen(false);
  full.diskFullAfter(0);
  runInProcess(full);
  EXPECT_EQ(fullFake.screen(), std::string(FakeOs::kClearMark) + "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n");
}

TEST(MainRun, AnIdentityTooLongForItsActivityLineFailsBeforeAnyRecord) {
  for (std::size_t length : {std::size_t{32696}, std::size_t{32697}}) {
    FakeOs os;
    std::string identity(length, 'i');
    addStandardFiles(os, identity + "\r\n");
    os.addFile("SRC.TXT", "first," + identity);
    runInProcess(os);
    bool fits = length == 32696;
    EXPECT_EQ(os.contents("TARGET.LST").size(), fits ? length + 2 : 0) << length;
    EXPECT_EQ(os.contents("ACTIVITY.LOG").size(), fits ? length + 56 : 0) << length;
    EXPECT_EQ(os.exists("TARGET.LST"), fits) << "not even created";
    EXPECT_EQ(os.contents("SKELDARN.ERR"), fits ? "" : "Error  15  on line  0 \r\n") << length;
  }
}

TEST(MainRun, AFailedCloseAtTheEndIsNotRecorded) {
  FakeOs fake;
  FaultyOs os(fake);
  addStandardFiles(fake, "x\r\n");
  FakeOs probeFake;
  FaultyOs probe(probeFake);
  addStandardFiles(probeFake, "x\r\n");
  runInProcess(probe);
  os.failRequest(static_cast<int>(probe.requestCount(RequestKind::Close)), dos::kGeneralFailure, RequestKind::Close);
  EXPECT_EQ(runInProcess(os).exitStatus, 0);
  EXPECT_FALSE(fake.exists("SKELDARN.ERR"));
}

// --check over the same faults, where only the fake reaches them: it names
// the step of the run's reading that fails, and the run then records what
// it announced.
TEST(CheckRun, AFaultInTheReadingIsAnnouncedAtItsStep) {
  struct Case {
    const char* name;
    int nth;
    std::uint16_t code;
    RequestKind kind;
    int status;
    std::string says;
    std::string recorded;  // by the run, with the same fault
  };
  const Case cases[] = {
      {"closing the configuration", 1, dos::kGeneralFailure, RequestKind::Close, 1,
       "it records error 57 (device input/output failure) in SKELDARN.ERR, closing SKELDARN.CFG.\n",
       "Error  57  on line  0 \r\n"},
      {"closing the source file", 2, dos::kGeneralFailure, RequestKind::Close, 1,
       "it records error 57 (device input/output failure) in SKELDARN.ERR, closing the source file \"SRC.TXT\".\n",
       "Error  57  on line  0 \r\n"},
      // The list's tail, its first buffer, then the second, which fails
      // within the line that the first buffer's end cuts.
      {"reading the match list past its first buffer", 5, dos::kSeekError, RequestKind::Read, 1,
       "it records error 72 (disk media failure) in SKELDARN.ERR, reading line " +
           std::to_string(kDiskReadSize / 3 + 1) + " of SKELDARN.DAT.\n",
       "Error  72  on line  0 \r\n"},
      {"an internal failure", 1, 7 /* memory control blocks damaged */, RequestKind::Open, check::kCheckNotMade,
       "the check could not be made: internal failure 241 opening SKELDARN.CFG\n", ""},
  };
  std::string list;
  while (list.size() < kDiskReadSize + 1000) list += "x\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs checkedFake;
    FaultyOs checked(checkedFake);
    addStandardFiles(checkedFake, list);
    checked.failRequest(c.nth, c.code, c.kind);
    CheckOutcome outcome = checkRun(checked);
    EXPECT_EQ(outcome.status, c.status) << outcome.report;
    EXPECT_TRUE(outcome.report.ends_with(c.says)) << outcome.report;
    EXPECT_FALSE(checkedFake.exists("SKELDARN.ERR"));

    FakeOs ranFake;
    FaultyOs ran(ranFake);
    addStandardFiles(ranFake, list);
    ran.failRequest(c.nth, c.code, c.kind);
    runInProcess(ran);
    EXPECT_EQ(ranFake.contents("SKELDARN.ERR"), c.recorded);
  }
}

// --check looks at every line where the run scans for equal ones: over
// lists whose line ends, Ctrl-Z and buffer edges a scan could take
// otherwise, both count the same additions.
TEST(CheckRun, CountsTheAdditionsTheRunMakes) {
  // Lines up to two bytes before the first buffer's edge, so that "abc"
  // runs over it.
  std::string straddling;
  while (straddling.size() + 102 <= kDiskReadSize - 2 - 24) straddling += std::string(100, 'z') + "\r\n";
  straddling += std::string(kDiskReadSize - 2 - straddling.size() - 2, 'z') + "\r\n";
  ASSERT_EQ(straddling.size(), kDiskReadSize - 2);
  const struct {
    const char* name;
    std::string list;
    std::size_t additions;
  } cases[] = {
      {"a carriage return alone ends a line", "abc\rabc\r\nabc", 3},
      {"a line feed alone is data", "abc\nabc\r\nabc\n", 0},
      {"an empty line between returns", "abc\r\r\nabc\r\n", 2},
      {"a Ctrl-Z ends the list", "abc\r\n\x1a" "abc\r\n", 1},
      {"a line over the buffer's edge", straddling + "abc\r\nabc", 2},
      {"a longer line that starts like the identity", "abcd\r\nab\r\n" + straddling + "abcabc\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs checked;
    addStandardFiles(checked, c.list);
    CheckOutcome outcome = checkRun(checked);
    std::string announced = "a run makes " + std::to_string(c.additions) + (c.additions == 1 ? " addition\n" : " additions\n");
    EXPECT_NE(outcome.report.find(announced), std::string::npos) << outcome.report;

    FakeOs ran;
    addStandardFiles(ran, c.list);
    runInProcess(ran);
    std::string expected;
    for (std::size_t i = 0; i < c.additions; ++i) expected += "abc\r\n";
    EXPECT_EQ(ran.contents("TARGET.LST"), expected);
  }
}

}  // namespace
}  // namespace skeldarn
