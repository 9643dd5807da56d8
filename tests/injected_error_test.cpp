// The operating system's refusals, made real with strace's fault injection
// on the built program: each errno reaches SKELDARN.ERR (or, on the error
// log itself, the fatal report) as the error number a user reads, and
// --check names that number beforehand.
#include <gtest/gtest.h>

#include <sstream>

#include "activity_record.h"
#include "binary_run.h"
#include "run_texts.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

// A good folder: one equal line, so every file of a run is reached, and
// every file there before the run, so strace can follow it by its name.
const Files kEveryFileThere = {
    {"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", "abc\r\n"},
    {"TARGET.LST", "old\r\n"},         {"ACTIVITY.LOG", ""},
};
// No configuration: a run that records 53 after one older record.
const Files kFailingFolder = {{"SKELDARN.ERR", record(53)}};

// Every call of `syscall` on `file` fails with `error`.
struct Fault {
  const char* syscall;
  const char* error;
  const char* file;
};

std::string nameOf(const Fault& fault) { return std::string(fault.syscall) + " " + fault.error + " on " + fault.file; }

// What standard error held, without strace's own notes.
std::string programErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("strace: ")) kept += line + "\n";
  }
  return kept;
}

class InjectedError : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(haveTool("strace"));
    ASSERT_TRUE(haveFakeTime());
  }

  // The program, with its clock fixed, under strace with the fault; the
  // fault must have struck.
  BinaryOutcome runWith(const Fault& fault, std::vector<std::string> arguments = {}) {
    const fs::path log = folder_.path().string() + ".strace";
    BinaryRun how = withFixedClock(kFixedClock);
    how.arguments = std::move(arguments);
    // LeakSanitizer cannot work under a tracer: its failure would be the exit status.
    how.wrapper = {"strace", "-qq", "-o", log.string(), "-E", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                   "-e", std::string("trace=") + fault.syscall,
                   "-e", std::string("inject=") + fault.syscall + ":error=" + fault.error, "-P", fault.file};
    BinaryOutcome outcome = runBinary(folder_.path(), how);
    EXPECT_NE(readFile(log).find("(INJECTED)"), std::string::npos) << "the call was never made";
    fs::remove(log);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.out.empty(), how.arguments.empty());
    return outcome;
  }

  ScratchFolder folder_;
};

TEST_F(InjectedError, EachRefusalOfTheSystemIsRecordedAsItsErrorNumber) {
  // How far the addition came before the fault: its records made.
  enum Reached { NoRecord, TargetRecord, BothRecords };
  const struct {
    Fault fault;
    int recorded;  // the number SKELDARN.ERR gains; 0 for none
    Reached reached;
  } cases[] = {
      {{"openat", "EACCES", "SKELDARN.CFG"}, 75, NoRecord},
      {{"openat", "EISDIR", "SOURCE.TXT"}, 75, NoRecord},
      {{"openat", "ENOTDIR", "SOURCE.TXT"}, 76, NoRecord},
      {{"openat", "ENAMETOOLONG", "SOURCE.TXT"}, 76, NoRecord},
      {{"openat", "EMFILE", "SOURCE.TXT"}, 67, NoRecord},
      {{"openat", "ENOMEM", "SKELDARN.DAT"}, 7, NoRecord},
      {{"openat", "ETXTBSY", "SKELDARN.DAT"}, 70, NoRecord},
      {{"openat", "EROFS", "TARGET.LST"}, 70, NoRecord},
      {{"openat", "EXDEV", "TARGET.LST"}, 74, NoRecord},
      {{"openat", "ENXIO", "ACTIVITY.LOG"}, 68, TargetRecord},
      {{"openat", "EINVAL", "ACTIVITY.LOG"}, 57, TargetRecord},  // no meaning of its own: a general failure
      {{"newfstatat", "EIO", "SOURCE.TXT"}, 57, NoRecord},
      {{"pread64", "EIO", "SKELDARN.DAT"}, 57, NoRecord},
      {{"pread64", "EBADF", "SOURCE.TXT"}, 51, NoRecord},
      {{"pwrite64", "ENOSPC", "TARGET.LST"}, 61, NoRecord},
      {{"pwrite64", "EFBIG", "ACTIVITY.LOG"}, 61, TargetRecord},
      {{"pwrite64", "EIO", "ACTIVITY.LOG"}, 57, TargetRecord},
      {{"close", "EIO", "SKELDARN.CFG"}, 57, NoRecord},
      {{"close", "EIO", "TARGET.LST"}, 57, TargetRecord},
      {{"close", "EIO", "SKELDARN.DAT"}, 0, BothRecords},  // closed by the end of the run, which records nothing
      // The flush at the end of the run fails as a write does.
      {{"fdatasync", "EIO", "TARGET.LST"}, 57, BothRecords},
      {{"fdatasync", "ENOSPC", "ACTIVITY.LOG"}, 61, BothRecords},
      // A file system gone read-only kept nothing of what was written.
      {{"fdatasync", "EROFS", "TARGET.LST"}, 57, BothRecords},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.fault));
    folder_.reset(kEveryFileThere);
    BinaryOutcome outcome = runWith(c.fault);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(programErrors(outcome.err), "");
    Files expected = kEveryFileThere;
    if (c.recorded) expected["SKELDARN.ERR"] = record(c.recorded);
    if (c.reached >= TargetRecord) expected["TARGET.LST"] += "abc\r\n";
    if (c.reached == BothRecords) expected["ACTIVITY.LOG"] = activityRecord("abc");
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), expected));
  }
}

TEST_F(InjectedError, ARefusedErrorLogEndsInTheFatalReport) {
  const struct {
    Fault fault;
    std::string report;
  } cases[] = {
      {{"openat", "EACCES", "SKELDARN.ERR"}, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n"},
      {{"pwrite64", "ENOSPC", "SKELDARN.ERR"}, "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n"},
      {{"pwrite64", "EIO", "SKELDARN.ERR"},
       "skeldarn: Error 57 at pgm-ctr: 32: device input/output failure writing SKELDARN.ERR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.fault));
    folder_.reset(kFailingFolder);
    BinaryOutcome outcome = runWith(c.fault);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(programErrors(outcome.err), c.report);
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), kFailingFolder)) << "nothing of the new record reaches the log";
  }
}

// The record is made; only its flush at the end of the run failed.
TEST_F(InjectedError, ARefusedFlushOfTheErrorLogEndsInTheFatalReport) {
  const Fault fault{"fdatasync", "EIO", "SKELDARN.ERR"};
  folder_.reset(kFailingFolder);
  BinaryOutcome outcome = runWith(fault);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(programErrors(outcome.err), "skeldarn: Error 57 at pgm-ctr: 34: device input/output failure\n");
  EXPECT_TRUE(sameFolder(snapshot(folder_.path()), {{"SKELDARN.ERR", record(53) + record(53)}}));
}

TEST_F(InjectedError, CheckNamesTheNumberTheRunThenRecords) {
  const struct {
    Fault fault;
    int recorded;
    std::string says;  // the report's last line
  } cases[] = {
      {{"openat", "EACCES", "SKELDARN.CFG"}, 75,
       "A run would fail: it records error 75 (access refused) in SKELDARN.ERR, opening SKELDARN.CFG.\n"},
      {{"openat", "EMFILE", "SKELDARN.DAT"}, 67,
       "A run would fail: it records error 67 (too many open files) in SKELDARN.ERR, opening SKELDARN.DAT.\n"},
      {{"pread64", "EBADF", "SOURCE.TXT"}, 51,
       "A run would fail: it records error 51 (internal failure reported by the system) in SKELDARN.ERR, opening the "
       "source file \"SOURCE.TXT\", named by the 1st field of SKELDARN.CFG.\n"},
      {{"close", "EIO", "SOURCE.TXT"}, 57,
       "A run would fail: it records error 57 (device input/output failure) in SKELDARN.ERR, closing the source file "
       "\"SOURCE.TXT\".\n"},
      // The run's last close: a run neither records nor reports its failure.
      {{"close", "EIO", "SKELDARN.DAT"}, 0, "A run would succeed: 1 addition, nothing in SKELDARN.ERR.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(nameOf(c.fault));
    folder_.reset(kEveryFileThere);
    BinaryOutcome check = runWith(c.fault, {"--check"});
    EXPECT_EQ(check.status, c.recorded ? 1 : 0);
    EXPECT_TRUE(check.out.ends_with(c.says)) << check.out;
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), kEveryFileThere)) << "the check changed the folder";

    runWith(c.fault);
    const Files made = c.recorded ? Files{{"SKELDARN.ERR", record(c.recorded)}}
                                  : Files{{"TARGET.LST", "old\r\nabc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc")}};
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), overlaid(kEveryFileThere, made)));
  }
}

}  // namespace
}  // namespace skeldarn
