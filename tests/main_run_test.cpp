#include <gtest/gtest.h>

#include "app/error_places.h"
#include "fake_run.h"
#include "fileio/os_error_table.h"
#include "test_support.h"

namespace skeldarn {
namespace {

using testing::runOnFake;
using testing::shown;

const std::string kAdded = " has been added to VORNE.DAT on 03-07-2024 at 09:05:03\r\n";

void addStandardFiles(FakeOs& os, std::string_view matchList) {
  os.addFile("SKELDARN.CFG", "SRC.TXT\r\nTARGET.LST\r\nACTIVITY.LOG\r\n");
  os.addFile("SRC.TXT", "first,abc\r\n");
  os.addFile("SKELDARN.DAT", matchList);
}

TEST(MainRun, EveryEqualLineIsAddedInOrder) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nABC\r\nabc \r\nx\r\nabc\r\nabc\x1a" "abc\r\n");
  auto result = runOnFake(os);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(os.contents("TARGET.LST"), "abc\r\nabc\r\nabc\r\n");
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), "abc" + kAdded + "abc" + kAdded + "abc" + kAdded);
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.screen(), FakeOs::kClearMark);
  EXPECT_EQ(os.openHandleCount(), 0u);
}

TEST(MainRun, EachAdditionTakesTwoWritesPerRecordAndItsOwnClock) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nabc\r\n");
  runOnFake(os);
  EXPECT_EQ(os.writeSizesAsked(), std::vector<std::size_t>({3, 2, 57, 2, 3, 2, 57, 2}));
  EXPECT_EQ(os.clockReads(), 4) << "date and time read afresh for every record";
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

TEST(MainRun, AnEmptyIdentityMatchesEmptyLines) {
  FakeOs os;
  addStandardFiles(os, "a\r\n\r\nb\r\n\r\n");
  os.addFile("SRC.TXT", "first,\r\n");
  runOnFake(os);
  EXPECT_EQ(os.contents("TARGET.LST"), "\r\n\r\n");
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), kAdded + kAdded);
}

TEST(MainRun, TargetAndLogMayBeOneFile) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nabc");
  os.addFile("SKELDARN.CFG", "SRC.TXT,BOTH.TXT,both.txt");
  runOnFake(os);
  EXPECT_EQ(os.contents("BOTH.TXT"), "abc\r\nabc" + kAdded + "abc\r\nabc" + kAdded);
}

TEST(MainRun, AMatchListThatIsItsOwnTargetIsScannedAsItStood) {
  FakeOs os;
  addStandardFiles(os, "abc\r\nabc\r\n");
  os.addFile("SKELDARN.CFG", "SRC.TXT,SKELDARN.DAT,ACTIVITY.LOG");
  runOnFake(os);
  EXPECT_EQ(os.contents("SKELDARN.DAT"), "abc\r\nabc\r\nabc\r\nabc\r\n");
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), "abc" + kAdded + "abc" + kAdded);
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
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 75 at pgm-ctr: 27");
}

TEST(MainRun, TheDiskFillingInTheRecordLeavesItUnfinishedForTheNextRun) {
  FakeOs os;
  os.diskFullAfter(6);
  runOnFake(os);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error ");
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 61 at pgm-ctr: 29");
  os.clearFaults();
  runOnFake(os);
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error Error  53  on line  0 \r\n");
}

TEST(MainRun, AnInternalFailureIsNeverTrapped) {
  FakeOs os;
  os.failRequest(1, 7);  // memory control blocks damaged
  runOnFake(os);
  EXPECT_FALSE(os.exists("SKELDARN.ERR"));
  EXPECT_EQ(os.screen(), std::string(FakeOs::kClearMark) + "\nError 241 at pgm-ctr: 1");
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
  EXPECT_EQ(full.screen(), std::string(FakeOs::kClearMark) + "skeldarn: Error 61 at pgm-ctr: 28: disk full writing SKELDARN.ERR\n");
}

TEST(MainRun, ATooLongActivityLineFailsAfterItsTargetRecord) {
  FakeOs os;
  std::string identity(32697, 'i');
  addStandardFiles(os, identity + "\r\n");
  os.addFile("SRC.TXT", "first," + identity);
  runOnFake(os);
  EXPECT_EQ(os.contents("TARGET.LST"), identity + "\r\n");
  EXPECT_TRUE(os.exists("ACTIVITY.LOG"));
  EXPECT_EQ(os.contents("ACTIVITY.LOG"), "");
  EXPECT_EQ(os.contents("SKELDARN.ERR"), "Error  15  on line  0 \r\n");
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

// Every request of a run, failed in turn, in several ways: the run still
// ends with status 0, records exactly one whole error (or shows the fatal
// report when the failure hit the handler), keeps every addition it had
// completed, and leaves no handle behind.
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

void setUpSweepFiles(FakeOs& os, bool failing) {
  addStandardFiles(os, "abc\r\nzzz\r\nabc\r\nabc");
  os.addFile("TARGET.LST", "old\r\n\x1a");
  os.addFile("SKELDARN.ERR", "Error  53  on line  0 \r\n");
  if (failing) os.addFile("SRC.TXT", "only one field");
}

std::size_t countPrefix(const std::string& text, const std::string& record) {
  std::size_t count = 0;
  while (text.compare(count * record.size(), record.size(), record) == 0) ++count;
  return count;
}

void sweep(bool failing) {
  FakeOs clean;
  setUpSweepFiles(clean, failing);
  runOnFake(clean);
  const auto& log = clean.requests();
  // Which request finishes each addition, and which belong to the handler.
  std::map<std::uint16_t, std::string> names;
  std::vector<std::size_t> additionDone;
  std::size_t handlerFrom = log.size() + 1, handlerTo = log.size() + 1, finalClose = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const Request& r = log[i];
    if (r.kind == RequestKind::Open || r.kind == RequestKind::Create) {
      names[r.handle] = r.name;
      if (r.name == "SKELDARN.ERR" && handlerFrom > log.size()) handlerFrom = i + 1;
    }
    if (r.kind == RequestKind::Close && names[r.handle] == "ACTIVITY.LOG") additionDone.push_back(i + 1);
    if (r.kind == RequestKind::Close) finalClose = i + 1;
    if (r.kind == RequestKind::Close && names[r.handle] == "SKELDARN.ERR") handlerTo = i + 1;
  }
  ASSERT_EQ(additionDone.size(), failing ? 0u : 3u);
  const std::string oldErrors = clean.contents("SKELDARN.ERR").substr(0, 24);
  const std::string activity = "abc" + kAdded;

  for (std::size_t k = 1; k <= log.size(); ++k) {
    for (const Fault& fault : kFaults) {
      if (fault.code == 0 && log[k - 1].kind != RequestKind::Write) continue;
      FakeOs os;
      setUpSweepFiles(os, failing);
      int expected = 0;
      if (fault.code == 0) {
        os.shortWrite(static_cast<int>(std::count_if(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(k),
                                                     [](const Request& r) { return r.kind == RequestKind::Write; })),
                      log[k - 1].asked - 1);
        expected = 61;
      } else {
        os.failRequest(static_cast<int>(k), fault.code);
        expected = errorNumberForOsCode(fault.code);
      }
      auto result = runOnFake(os);
      std::string where = std::string(fault.name) + " at request " + std::to_string(k) + " (" +
                          requestKindName(log[k - 1].kind) + ")\n" + os.describeRequests();
      ASSERT_EQ(result.exitStatus, 0) << where;
      EXPECT_EQ(os.openHandleCount(), 0u) << where;
      EXPECT_EQ(result.channelsLeft, 0u) << where;

      std::string errors = os.contents("SKELDARN.ERR");
      std::string firstError = failing ? "Error  62  on line  0 \r\n" : "";
      if (k > handlerTo || k == finalClose) {
        EXPECT_EQ(errors, oldErrors + firstError) << "a failed close at the end is not recorded\n" << where;
      } else if (k >= handlerFrom) {
        // The handler itself failed: the fatal report with its number.
        EXPECT_NE(os.screen().find("\nError " + std::to_string(expected) + " at pgm-ctr:"), std::string::npos)
            << where;
        EXPECT_EQ(errors.substr(0, 24), oldErrors) << where;
        EXPECT_TRUE(firstError.starts_with(errors.substr(24))) << shown(errors) << where;
      } else {
        std::string record = "Error  " + std::to_string(expected) + "  on line  0 \r\n";
        EXPECT_EQ(shown(errors), shown(oldErrors + record)) << where;
        EXPECT_EQ(os.screen(), FakeOs::kClearMark) << where;
      }

      std::size_t done = static_cast<std::size_t>(
          std::count_if(additionDone.begin(), additionDone.end(), [k](std::size_t at) { return at < k; }));
      std::string target = os.contents("TARGET.LST");
      ASSERT_TRUE(target.starts_with("old\r\n")) << shown(target) << where;
      EXPECT_GE(countPrefix(target.substr(5), "abc\r\n"), done) << shown(target) << where;
      EXPECT_GE(countPrefix(os.contents("ACTIVITY.LOG"), activity), done) << where;
    }
  }
}

TEST(FaultSweep, EveryRequestOfAGoodRunFailedInTurn) { sweep(false); }

TEST(FaultSweep, EveryRequestOfAFailingRunFailedInTurn) { sweep(true); }

}  // namespace
}  // namespace skeldarn
