#include <gtest/gtest.h>

#include <map>

#include "activity_record.h"
#include "app/check_run.h"
#include "app/error_meaning.h"
#include "app/error_places.h"
#include "fake_run.h"
#include "fileio/os_error_table.h"
#include "test_support.h"

namespace skeldarn {
namespace {

using testing::activityRecord;
using testing::addStandardFiles;
using testing::runOnFake;
using testing::shown;

TEST(MainRun, EveryEqualLineIsAddedInOrder) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n");
  auto result = runOnFake(os);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(os.contents("TARGET.LST"), "abc\r\nabc\r\nabc\r\n");
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), activityRecord("abc") + activityRecord("abc") + activityRecord("abc"));
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.screen(), FakeOs::kClearMark);
  EXPECT_EQ(os.openHandleCount(), 0u);
}

TEST(MainRun, EachRecordIsOneWriteWithItsOwnReadingOfTheClock) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nabc\r\n");
  runOnFake(os);
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({5, 59, 5, 59}));
  EXPECT_EQ(os.clockReads(), 2) << "one reading for the date and time of each record";
}

TEST(MainRun, NoMatchOpensNeitherTargetNorLog) {
  FakeOs os;
  os.addFile("SKELDARN.CFG", "SRC.TXT,NO\\SUCH\\DIR.LST,LOG");
  os.addFile("SRC.TXT", "first,abc");
  os.addFile("SKELDARN.DAT", "abd\r\n\x1a" "abc\r\n");
  runOnFake(os);
  EXPECT_FALSE(os.exists("LOG"));
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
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
    EXPECT_EQ(runOnFake(os).exitStatus, 0);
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
    runOnFake(os);
    EXPECT_EQ(os.contents("TARGET.LST"), "abc\r\n") << device;
    EXPECT_EQ(os.contents("SKELDARN.ERR"), device ? "Error  62  on line  0 \r\n" : "") << device;
  }
}

TEST(MainRun, AFailureWritesOneRecordAndEndsTheRun) {
  FakeOs os;
  os.addFile("SKELDARN.ERR", "Error  53  on line  0 \r\n");
  runOnFake(os);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error  53  on line  0 \r\nError  53  on line  0 \r\n");
  EXPECT_EQ(os.screen(), FakeOs::kClearMark) << "nothing else is shown";
}

TEST(MainRun, AFailureInTheHandlerShowsTheFatalReportAlone) {
  FakeOs os;
  os.addDirectory("SKELDARN.ERR");
  auto result = runOnFake(os);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 75 at pgm-ctr: 27\n");
}

TEST(MainRun, ARecordCutByAFullDiskIsNotContinuedByTheNextRun) {
  FakeOs os;
  os.diskFullAfter(6);
  runOnFake(os);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error ");
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 61 at pgm-ctr: 32\n");
  os.clearFaults();
  runOnFake(os);
  EXPECT_EQ(shown(os.contents("SKELDARN.ERR")), shown("Error \r\nError  53  on line  0 \r\n"));
}

TEST(MainRun, AnInternalFailureIsNeverTrapped) {
  FakeOs os;
  os.failRequest(1, 7);  // memory control blocks damaged
  runOnFake(os);
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 241 at pgm-ctr: 1\n");
}

TEST(MainRun, WithoutAScreenTheFatalReportIsOneLineThatNamesTheFileOnlyWhenItIsTheErrorLog) {
  FakeOs os;
  os.setHasScreen(false);
  os.failRequest(1, 7);
  runOnFake(os);
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) +
                             "skeldarn: Error 241 at pgm-ctr: 1: internal failure (damaged memory control)\n");

  FakeOs full;
  full.setHasScreen(false);
  full.diskFullAfter(0);
  runOnFake(full);
  EXPECT_EQ(full.screen(), std::string(FakeOs::kClearMark) + "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n");
}

TEST(MainRun, AnIdentityTooLongForItsActivityLineFailsBeforeAnyRecord) {
  for (std::size_t length : {std::size_t{32696}, std::size_t{32697}}) {
    FakeOs os;
    std::string identity(length, 'i');
    addStandardFiles(os, identity + "\r\n");
    os.addFile("SRC.TXT", "first," + identity);
    runOnFake(os);
    bool fits = length == 32696;
    EXPECT_EQ(os.contents("TARGET.LST").size(), fits ? length + 2 : 0) << length;
    EXPECT_EQ(os.contents("ACTIVITY.LOG").size(), fits ? length + 56 : 0) << length;
    EXPECT_EQ(os.exists("TARGET.LST"), fits) << "not even created";
    EXPECT_EQ(os.contents("SKELDARN.ERR"), fits ? "" : "Error  15  on line  0 \r\n") << length;
  }
}

TEST(MainRun, AFailedCloseAtTheEndIsNotRecorded) {
  FakeOs os;
  addStandardFiles(os, "x\r\n");
  FakeOs probe;
  addStandardFiles(probe, "x\r\n");
  runOnFake(probe);
  os.failRequest(static_cast<int>(probe.requestCount(RequestKind::Close)), dos::kGeneralFailure, RequestKind::Close);
  EXPECT_EQ(runOnFake(os).exitStatus, 0);
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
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
    FakeOs checked;
    addStandardFiles(checked, list);
    checked.failRequest(c.nth, c.code, c.kind);
    CheckOutcome outcome = checkRun(checked);
    EXPECT_EQ(outcome.status, c.status) << outcome.report;
    EXPECT_TRUE(outcome.report.ends_with(c.says)) << outcome.report;
    EXPECT_FALSE(checked.exists("SKELDARN.ERR"));

    FakeOs ran;
    addStandardFiles(ran, list);
    ran.failRequest(c.nth, c.code, c.kind);
    runOnFake(ran);
    EXPECT_EQ(ran.contents("SKELDARN.ERR"), c.recorded);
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
    runOnFake(ran);
    std::string expected;
    for (std::size_t i = 0; i < c.additions; ++i) expected += "abc\r\n";
    EXPECT_EQ(ran.contents("TARGET.LST"), expected);
  }
}

struct Fault {
  const char* name;
  std::uint16_t code;  // 0: a short write
};

const Fault kFaults[] = {
    {"access denied", dos::kAccessDenied},
    {"path not found", dos::kPathNotFound},
    {"general failure", dos::kGeneralFailure},
    {"short write", 0},
};

// What the sweep's files hold before the run: a target list with one line
// and a Ctrl-Z after it, and an error log with one record of an older run.
const std::string kOldTargetLine = "old\r\n";
const std::string kOldRecord = "Error  53  on line  0 \r\n";

void setUpSweepFiles(FakeOs& os, bool failing) {
  addStandardFiles(os, "abc\r\nzzz\r\nabc\r\nabc");
  os.addFile("TARGET.LST", kOldTargetLine + "\x1a");
  os.addFile("SKELDARN.ERR", kOldRecord);
  if (failing) os.addFile("SRC.TXT", "only one field");
}

std::size_t countPrefix(const std::string& text, const std::string& record) {
  std::size_t count = 0;
  while (text.compare(count * record.size(), record.size(), record) == 0) ++count;
  return count;
}

// Where a request of the clean run stands, which decides what failing it
// must leave behind.
enum class Phase {
  Run,      // the run's own steps: the failure is recorded
  Handler,  // writing the error log: the fatal report instead
  Closing,  // endRun's closes: nothing is recorded
};

struct SweptRequest {
  Request request;
  Phase phase;
  std::size_t additionsDone;  // additions complete before this request
  int writeIndex;             // 1-based among the writes; 0 for others
};

std::vector<SweptRequest> classify(const std::vector<Request>& log) {
  std::map<std::uint16_t, std::string> names;
  std::vector<SweptRequest> swept;
  Phase phase = Phase::Run;
  std::size_t additions = 0;
  int writes = 0;
  bool handlerDone = false;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Request& r = log[i];
    if (r.kind == RequestKind::Open || r.kind == RequestKind::Create) names[r.handle] = r.name;
    bool errorLog = names[r.handle] == "SKELDARN.ERR";
    if (errorLog && (r.kind == RequestKind::Open || r.kind == RequestKind::Create)) phase = Phase::Handler;
    if (handlerDone) phase = Phase::Closing;
    // The last close of a good run is endRun's close of the match list,
    // before its flush. A failed flush is the run's failure when it is the
    // first, and the fatal report after a recorded one.
    bool flush = r.kind == RequestKind::Flush;
    bool lastClose = r.kind == RequestKind::Close && (i + 1 == log.size() || log[i + 1].kind == RequestKind::Flush);
    Phase at = flush ? (handlerDone ? Phase::Handler : Phase::Run) : lastClose ? Phase::Closing : phase;
    SweptRequest entry{r, at, additions, r.kind == RequestKind::Write ? ++writes : 0};
    swept.push_back(entry);
    if (r.kind == RequestKind::Close && names[r.handle] == "ACTIVITY.LOG") ++additions;
    if (r.kind == RequestKind::Close && errorLog) handlerDone = true;
  }
  return swept;
}

// Every request of a run, failed in turn, in several ways: the run still
// ends with status 0, records exactly one whole error (or shows the fatal
// report when the failure hit the handler), keeps every addition it had
// completed, and leaves no handle behind. Asked for its exit status, the
// same run writes the same bytes and says how it ended.
void sweep(bool failing) {
  FakeOs clean;
  setUpSweepFiles(clean, failing);
  runOnFake(clean);
  const std::vector<SweptRequest> swept = classify(clean.requests());
  ASSERT_EQ(swept.back().additionsDone, failing ? 0u : 3u);
  const std::string firstError = failing ? "Error  62  on line  0 \r\n" : "";
  const std::string activity = activityRecord("abc");

  for (std::size_t k = 1; k <= swept.size(); ++k) {
    const SweptRequest& at = swept[k - 1];
    for (const Fault& fault : kFaults) {
      if (fault.code == 0 && at.request.kind != RequestKind::Write) continue;
      // The same files and the same fault for the run and the run asked for its status.
      auto setUp = [&](FakeOs& fake) {
        setUpSweepFiles(fake, failing);
        if (fault.code == 0) {
          fake.shortWrite(at.writeIndex, at.request.asked - 1);
        } else {
          fake.failRequest(static_cast<int>(k), fault.code);
        }
      };
      FakeOs os;
      setUp(os);
      FakeOs asked;
      setUp(asked);
      const int expected = fault.code == 0 ? 61 : errorNumberForOsCode(fault.code);
      auto result = runOnFake(os);
      auto askedResult = runOnFake(asked, true);
      std::string where = std::string(fault.name) + " at request " + std::to_string(k) + " (" +
                          requestKindName(at.request.kind) + ")\n" + os.describeRequests();
      ASSERT_EQ(result.exitStatus, 0) << where;
      const int told = at.phase == Phase::Handler ? 2 : at.phase == Phase::Run || failing ? 1 : 0;
      EXPECT_EQ(askedResult.exitStatus, told) << where;
      for (const char* name : {"SKELDARN.ERR", "TARGET.LST", "ACTIVITY.LOG"}) {
        EXPECT_EQ(shown(asked.contents(name)), shown(os.contents(name))) << name << "\n" << where;
      }
      EXPECT_EQ(asked.screen(), os.screen()) << where;
      // Asked for its status, a run that recorded an error says that record
      // on standard error, with its meaning and the file and step it failed
      // at; no other run says anything there.
      EXPECT_EQ(result.standardError, "") << where;
      const bool recorded = told == 1;
      const int said = at.phase == Phase::Run ? expected : 62;
      const std::string saying = "skeldarn: recorded in SKELDARN.ERR: Error  " + std::to_string(said) +
                                 "  on line  0 : " + std::string(errorMeaning(static_cast<std::int16_t>(said))) + ": ";
      if (recorded) {
        EXPECT_TRUE(askedResult.standardError.starts_with(saying)) << shown(askedResult.standardError) << "\n" << where;
        EXPECT_GT(askedResult.standardError.size(), saying.size() + 1) << "no file or step named\n" << where;
        EXPECT_EQ(askedResult.standardError.find('\n'), askedResult.standardError.size() - 1) << where;
      } else {
        EXPECT_EQ(askedResult.standardError, "") << where;
      }
      EXPECT_EQ(os.openHandleCount(), 0u) << where;
      EXPECT_EQ(result.channelsLeft, 0u) << where;

      std::string errors = os.contents("SKELDARN.ERR");
      switch (at.phase) {
        case Phase::Closing:
          EXPECT_EQ(errors, kOldRecord + firstError) << "a failed close at the end is not recorded\n" << where;
          break;
        case Phase::Handler:
          EXPECT_NE(os.screen().find("\nError " + std::to_string(expected) + " at pgm-ctr:"), std::string::npos)
              << where;
          EXPECT_EQ(errors.substr(0, kOldRecord.size()), kOldRecord) << where;
          EXPECT_TRUE(firstError.starts_with(errors.substr(kOldRecord.size()))) << shown(errors) << where;
          break;
        case Phase::Run: {
          std::string record = "Error  " + std::to_string(expected) + "  on line  0 \r\n";
          EXPECT_EQ(shown(errors), shown(kOldRecord + record)) << where;
          EXPECT_EQ(os.screen(), FakeOs::kClearMark) << where;
          break;
        }
      }

      std::string target = os.contents("TARGET.LST");
      ASSERT_TRUE(target.starts_with(kOldTargetLine)) << shown(target) << where;
      EXPECT_GE(countPrefix(target.substr(kOldTargetLine.size()), "abc\r\n"), at.additionsDone)
          << shown(target) << where;
      EXPECT_GE(countPrefix(os.contents("ACTIVITY.LOG"), activity), at.additionsDone) << where;
    }
  }
}

TEST(FaultSweep, EveryRequestOfAGoodRunFailedInTurn) { sweep(false); }

TEST(FaultSweep, EveryRequestOfAFailingRunFailedInTurn) { sweep(true); }

// An internal failure is never trapped: the fatal report shows the place of
// the step whose request failed. Every request of a run failed so in turn
// shows the places of its steps in run order, each file's as numbered since
// the first records were written (consecutive requests of one step merged;
// "-" is endRun's close of the match list, which reports nothing).
TEST(FaultSweep, EachRequestFailedAsInternalShowsThePlaceOfItsStep) {
  struct Case {
    const char* name;
    bool failing;
    std::string places;
  };
  const Case cases[] = {
      // configuration, source, match list, then three additions: the target
      // list's open, record and close, the activity log's.
      {"a good run", false, "1 5 6 9 10 13 15 16 17 25 26 13 15 16 17 25 26 13 15 16 17 25 26 - 34"},
      // The source has one field: the error log's open, record and close.
      {"a run that records an error", true, "1 5 6 27 32 33 - 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOs clean;
    setUpSweepFiles(clean, c.failing);
    runOnFake(clean);
    std::string places;
    std::string last;
    for (std::size_t k = 1; k <= clean.requests().size(); ++k) {
      FakeOs os;
      setUpSweepFiles(os, c.failing);
      os.failRequest(static_cast<int>(k), 7 /* memory control blocks damaged */);
      runOnFake(os);
      const std::string report = os.screen().substr(std::string(FakeOs::kClearMark).size());
      std::string place = "-";
      if (!report.empty()) {
        const std::string head = "\nError 241 at pgm-ctr: ";
        ASSERT_TRUE(report.starts_with(head) && report.ends_with("\n")) << shown(report) << " at request " << k;
        place = report.substr(head.size(), report.size() - head.size() - 1);
      }
      if (place != last) places += (places.empty() ? "" : " ") + place;
      last = place;
    }
    EXPECT_EQ(places, c.places);
  }
}

}  // namespace
}  // namespace skeldarn
