// The operating system's refusals, made real with strace's fault injection
// on the built program: each errno reaches SKELDARN.ERR (or, on the error
// log itself, the fatal report) as the error number a user reads, and
// --check names that number beforehand.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/vfs.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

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

// A folder seen through a FUSE file system (bindfs), the kind a network's
// files may come through, unmounted with this. The kernel keeps its record
// locks, as a network file system's server would.
class FuseMount {
 public:
  static constexpr unsigned kFuseType = 0x65735546u;

  FuseMount() {
    fs::create_directory(backing_);
    fs::create_directory(mount_);
    std::string program = "bindfs";
    std::vector<std::string> words = {program, "-f", backing_.string(), mount_.string()};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&server_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) server_ = -1;
    for (int tries = 0; server_ > 0 && tries < 100 && !mounted(); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~FuseMount() {
    if (server_ <= 0) return;
    // Unmounted, bindfs ends; one that does not, within 5 s, is ended.
    if (mounted()) system(("timeout 5 fusermount -u " + mount_.string() + " >/dev/null 2>&1").c_str());
    int status = 0;
    for (int tries = 0; tries < 100 && waitpid(server_, &status, WNOHANG) == 0; ++tries) {
      if (tries == 99) {
        kill(server_, SIGKILL);
        waitpid(server_, &status, 0);
        // Its mount, left without a server, is taken away all the same.
        system(("fusermount -uz " + mount_.string() + " >/dev/null 2>&1").c_str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool mounted() const {
    struct statfs info;
    return statfs(mount_.c_str(), &info) == 0 && static_cast<unsigned>(info.f_type) == kFuseType;
  }
  const fs::path& path() const { return mount_; }

 private:
  ScratchFolder dir_;
  fs::path backing_ = dir_.path() / "backing";
  fs::path mount_ = dir_.path() / "mount";
  pid_t server_ = -1;
};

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

  // Every file there but the target list, which the configuration names
  // at `target`.
  static Files namingTarget(const std::string& target) {
    Files files = kEveryFileThere;
    files["SKELDARN.CFG"] = "SOURCE.TXT\r\n" + target + "\r\nACTIVITY.LOG\r\n";
    files.erase("TARGET.LST");
    return files;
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
      {{"pwritev2", "ENOSPC", "TARGET.LST"}, 61, NoRecord},
      {{"pwritev2", "EFBIG", "ACTIVITY.LOG"}, 61, TargetRecord},
      {{"pwritev2", "EIO", "ACTIVITY.LOG"}, 57, TargetRecord},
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

// A lock the file system cannot keep: where other machines' runs may
// append to the file too, the run fails at once as for a lock held too
// long (error 70), and writes nothing; on this machine's own disk it goes
// on unlocked. The same mount without the fault locks and appends.
TEST_F(InjectedError, ALockNoneCanKeepFailsTheRunOnlyWhereOtherMachinesShareTheFile) {
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
  ASSERT_TRUE(haveTool("bindfs"));
  FuseMount mount;
  ASSERT_TRUE(mount.mounted()) << "bindfs did not mount " << mount.path();
  const std::string shared = (mount.path() / "TARGET.LST").string();
  const std::string local = (folder_.path() / "TARGET.LST").string();
  const Files sharedTarget = namingTarget(shared);

  folder_.reset(sharedTarget);
  writeFile(shared, "old\r\n");
  runBinary(folder_.path(), withFixedClock(kFixedClock));
  EXPECT_EQ(readFile(shared), "old\r\nabc\r\n");
  EXPECT_TRUE(sameFolder(snapshot(folder_.path()), overlaid(sharedTarget, {{"ACTIVITY.LOG", activityRecord("abc")}})));

  for (const char* error : {"ENOLCK", "EOPNOTSUPP", "EINVAL"}) {
    SCOPED_TRACE(error);
    folder_.reset(kEveryFileThere);
    runWith({"fcntl", error, local.c_str()});
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()),
                           overlaid(kEveryFileThere, {{"TARGET.LST", "old\r\nabc\r\n"},
                                                      {"ACTIVITY.LOG", activityRecord("abc")}})))
        << "on this machine's disk";

    folder_.reset(sharedTarget);
    writeFile(shared, "old\r\n");
    auto start = std::chrono::steady_clock::now();
    BinaryOutcome outcome = runWith({"fcntl", error, shared.c_str()});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the run waited";
    EXPECT_EQ(programErrors(outcome.err), "");
    EXPECT_EQ(readFile(shared), "old\r\n");
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), overlaid(sharedTarget, {{"SKELDARN.ERR", record(70)}})))
        << "on a FUSE file system";
  }
}

// --check beside it: it asks the file system the question the run's lock
// meets, and forecasts what the run above did, naming the ground each
// time. The mount without the fault shows its locks working.
TEST_F(InjectedError, CheckForecastsALockNoneCanKeepAsTheRunMeetsIt) {
  if (!fs::exists("/dev/fuse")) GTEST_SKIP() << "no /dev/fuse: FUSE cannot mount here";
  ASSERT_TRUE(haveTool("bindfs"));
  FuseMount mount;
  ASSERT_TRUE(mount.mounted()) << "bindfs did not mount " << mount.path();
  const std::string shared = (mount.path() / "TARGET.LST").string();
  const std::string local = (folder_.path() / "TARGET.LST").string();
  const Files sharedTarget = namingTarget(shared);
  const std::string fuse = "fuse (FUSE, which a run takes as shared with other machines; ";
  struct Case {
    const char* name;
    const Files& files;
    std::optional<Fault> fault;
    int status;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"on the mount, locks kept", sharedTarget, std::nullopt, 0,
       {"File systems\n", "  the target list: " + fuse + "record locks work)\n", "A run would succeed: 1 addition"}},
      {"on the mount, no lock kept", sharedTarget, Fault{"fcntl", "ENOLCK", shared.c_str()}, 1,
       {"  the target list: " + fuse + "record locks refused: a run appends to no file here)\n",
        "\"" + shared + "\": its file system, shared with other machines, keeps no record locks: a run refuses to"
        " append unlocked there, so it gives error 70 (write protection or sharing violation) at once\n",
        "it records error 70 (write protection or sharing violation) in SKELDARN.ERR, opening the target list"}},
      {"on this machine's disk, no lock kept", kEveryFileThere, Fault{"fcntl", "EOPNOTSUPP", local.c_str()}, 0,
       {"record locks refused: a run appends here unlocked)", "A run would succeed: 1 addition"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.reset(c.files);
    if (&c.files == &sharedTarget) writeFile(shared, "old\r\n");
    BinaryRun how = withArguments({"--check"});
    how.timeLimit = std::chrono::seconds(5);
    BinaryOutcome check = c.fault ? runWith(*c.fault, {"--check"}) : runBinary(folder_.path(), how);
    EXPECT_EQ(check.status, c.status) << check.out;
    for (const auto& text : c.says) EXPECT_NE(check.out.find(text), std::string::npos) << text << "\n" << check.out;
    EXPECT_TRUE(sameFolder(snapshot(folder_.path()), c.files)) << "the check changed the folder";
  }
}

TEST_F(InjectedError, ARefusedErrorLogEndsInTheFatalReport) {
  const struct {
    Fault fault;
    std::string report;
  } cases[] = {
      {{"openat", "EACCES", "SKELDARN.ERR"}, "skeldarn: Error 75 at pgm-ctr: 27: access refused writing SKELDARN.ERR\n"},
      {{"pwritev2", "ENOSPC", "SKELDARN.ERR"}, "skeldarn: Error 61 at pgm-ctr: 32: disk full writing SKELDARN.ERR\n"},
      {{"pwritev2", "EIO", "SKELDARN.ERR"},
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
