// The operating system's refusals, made real with strace's fault injection
// on the built program: each errno reaches SKELDARN.ERR (or, on the error
// log itself, the fatal report) as the error number a user reads.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "binary_run.h"
#include "run_texts.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

// A good folder: one equal line, so every file of a run is reached, and
// every file there before the run, so strace can follow it by its name.
const std::map<std::string, std::string> kGoodFolder = {
    {"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc\r\n"}, {"SKELDARN.DAT", "abc\r\n"},
    {"TARGET.LST", "old\r\n"},         {"ACTIVITY.LOG", ""},
};
// No configuration: a run that records 53 after one older record.
const std::string kOlderRecord = record(53);
const std::map<std::string, std::string> kFailingFolder = {{"SKELDARN.ERR", kOlderRecord}};

struct Injection {
  const char* syscall;
  const char* error;
  const char* file;  // every call of the syscall on this file fails
  int recorded;      // the number SKELDARN.ERR gains; 0 for none
  const char* fatal = nullptr;  // or the fatal report, when the error log itself fails
};

// What standard error held, without strace's own notes.
std::string programErrors(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("strace: ")) kept += line + "\n";
  }
  return kept;
}

TEST(InjectedError, EachRefusalOfTheSystemIsRecordedAsItsErrorNumber) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_FAIL() << "cannot run: strace is not installed";
  const Injection cases[] = {
      {"openat", "EACCES", "SKELDARN.CFG", 75},
      {"openat", "EISDIR", "SOURCE.TXT", 75},
      {"openat", "ENOTDIR", "SOURCE.TXT", 76},
      {"openat", "ENAMETOOLONG", "SOURCE.TXT", 76},
      {"openat", "EMFILE", "SOURCE.TXT", 67},
      {"openat", "ENOMEM", "SKELDARN.DAT", 7},
      {"openat", "ETXTBSY", "SKELDARN.DAT", 70},
      {"openat", "EROFS", "TARGET.LST", 70},
      {"openat", "EXDEV", "TARGET.LST", 74},
      {"openat", "ENXIO", "ACTIVITY.LOG", 68},
      {"openat", "EINVAL", "ACTIVITY.LOG", 57},  // one the system gives no meaning to: a general failure
      {"newfstatat", "EIO", "SOURCE.TXT", 57},
      {"pread64", "EIO", "SKELDARN.DAT", 57},
      {"pread64", "EBADF", "SOURCE.TXT", 51},
      {"pwrite64", "ENOSPC", "TARGET.LST", 61},
      {"pwrite64", "EFBIG", "ACTIVITY.LOG", 61},
      {"pwrite64", "EIO", "ACTIVITY.LOG", 57},
      {"close", "EIO", "SKELDARN.CFG", 57},
      {"close", "EIO", "SKELDARN.DAT", 0},  // closed by the end of the run, which records nothing
      {"openat", "EACCES", "SKELDARN.ERR", 0, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n"},
      {"pwrite64", "ENOSPC", "SKELDARN.ERR", 0, "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n"},
      {"pwrite64", "EIO", "SKELDARN.ERR", 0,
       "skeldarn: Error 57 at pgm-ctr: 32: device input/output failure writing SKELDARN.ERR\n"},
  };
  char pattern[] = "/tmp/skeldarn-inject-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  for (const Injection& c : cases) {
    std::string name = std::string(c.syscall) + " " + c.error + " on " + c.file;
    SCOPED_TRACE(name);
    const bool onErrorLog = c.fatal != nullptr;
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const auto& [file, bytes] : onErrorLog ? kFailingFolder : kGoodFolder) writeFile(dir / file, bytes);

    const fs::path log = dir.string() + ".strace";
    BinaryRun how;
    how.wrapper = {"strace", "-qq", "-o", log.string(), "-e", std::string("trace=") + c.syscall,
                   "-e", std::string("inject=") + c.syscall + ":error=" + c.error, "-P", c.file};
    BinaryOutcome outcome = runBinary(dir, how);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(readFile(log).find("(INJECTED)"), std::string::npos) << "the call was never made";
    fs::remove(log);
    if (onErrorLog) {
      EXPECT_EQ(programErrors(outcome.err), c.fatal);
      EXPECT_EQ(readFile(dir / "SKELDARN.ERR"), kOlderRecord) << "nothing of the new record reaches the log";
    } else {
      EXPECT_EQ(programErrors(outcome.err), "");
      EXPECT_EQ(readFile(dir / "SKELDARN.ERR"), c.recorded ? record(c.recorded) : "");
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace skeldarn
