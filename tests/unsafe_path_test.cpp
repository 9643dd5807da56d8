// Paths another user steered: a run as root in a job folder another user
// may write never appends to, reads or creates through a link, a hard link
// or a file that user planted, and --check forecasts the same number. Runs
// of the built program, as root, with a second user who needs no entry in
// the password file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "activity_record.h"
#include "binary_run.h"
#include "check_forecast.h"
#include "run_texts.h"
#include "scratch_folder.h"

namespace skeldarn {
namespace {

using namespace skeldarn::testing;

constexpr uid_t kOther = 4242;  // user B
constexpr uid_t kThird = 4343;  // user C

// The job folder and a folder of root's elsewhere, holding the files B
// would steer a run to.
struct Places {
  fs::path job, outside;
};

void own(const fs::path& path, uid_t user) { ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path; }
void mode(const fs::path& path, mode_t bits) { ASSERT_EQ(chmod(path.c_str(), bits), 0) << path; }
void link(const fs::path& target, const fs::path& at, uid_t owner) {
  fs::create_symlink(target, at);
  own(at, owner);
}

// A run of the program as user B, from a copy that user can reach.
class OtherUsersProgram {
 public:
  OtherUsersProgram() {
    mode(dir_.path(), 0755);
    program_ = (dir_.path() / "skeldarn").string();
    fs::copy_file(SKELDARN_BINARY, program_, fs::copy_options::overwrite_existing);
  }
  BinaryRun how() const {
    BinaryRun run;
    run.program = program_;
    const std::string id = std::to_string(kOther);
    run.wrapper = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    return run;
  }

 private:
  ScratchFolder dir_;
  std::string program_;
};

Files undatedFiles(Files files) {
  for (auto& [name, bytes] : files) bytes = undated(bytes);
  return files;
}

struct UnsafeCase {
  const char* name;
  Files job;      // over the standard job folder
  Files outside;  // root's, each file only root may write
  std::function<void(const Places&)> plant;  // B's part, and the folders' modes
  RunResult expected;
  Files jobAfter;      // what the run adds to the job folder
  Files outsideAfter;  // what it changes outside it
  bool asOther = false;
};

// The swap races come in shards (the parameter), for CTest to run side by side.
class UnsafePath : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the runs are root's, in folders another user may write";
    ASSERT_TRUE(haveTool("setpriv"));
    ASSERT_TRUE(haveFakeTime());
  }

  // Lays both folders out as root: the job folder writable by its group,
  // as a shared job folder is, and root's own folder with files only root
  // may write (and one only root may read).
  Places layOut(const UnsafeCase& c) {
    job_.reset(overlaid(kGood, c.job));
    outside_.reset(c.outside);
    for (const auto& [name, bytes] : c.outside) {
      if (bytes != kDirectory && !bytes.starts_with(kLinkMarker)) mode(outside_.path() / name, name == "secret" ? 0600 : 0644);
    }
    mode(outside_.path(), 0755);
    mode(job_.path(), 0775);
    const Places places{job_.path(), outside_.path()};
    if (c.plant) c.plant(places);
    return places;
  }

  BinaryRun how(const UnsafeCase& c, std::vector<std::string> arguments) {
    BinaryRun run = c.asOther ? other_.how() : BinaryRun{};
    // The fixed clock's library keeps state another user cannot share:
    // that user's runs read the real clock, and their records are compared
    // undated.
    if (!c.asOther) run.fixedClock = kFixedClock;
    run.arguments = std::move(arguments);
    run.timeLimit = std::chrono::seconds(10);
    return run;
  }

  // The check first, then the run, each on a fresh layout: the check
  // forecasts what the run then does and changes nothing; the run changes
  // only what the row says.
  void checkThenRun(const UnsafeCase& c, const std::vector<std::string>& wrapper = {}) {
    SCOPED_TRACE(c.name);
    Places places = layOut(c);
    const Files job = job_.snapshot(), outside = outside_.snapshot();
    BinaryRun check = how(c, {"--check"});
    check.wrapper.insert(check.wrapper.end(), wrapper.begin(), wrapper.end());
    BinaryOutcome checked = runBinary(places.job, check);
    checked.out = unwrapped(checked.out);
    EXPECT_TRUE(checked.exited && !checked.timedOut);
    EXPECT_EQ(checked.status, checkStatusOf(c.expected)) << checked.out;
    EXPECT_EQ(forecastOf(checked.out), c.expected) << checked.out;
    EXPECT_TRUE(sameFolder(job_.snapshot(), job)) << "the check changed the job folder";
    EXPECT_TRUE(sameFolder(outside_.snapshot(), outside)) << "the check changed root's folder";

    places = layOut(c);
    BinaryRun run = how(c, {});
    run.wrapper.insert(run.wrapper.end(), wrapper.begin(), wrapper.end());
    BinaryOutcome ran = runBinary(places.job, run);
    EXPECT_TRUE(ran.exited && !ran.timedOut);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(resultOf(job, job_.snapshot(), ran.err), c.expected) << ran.err;
    EXPECT_TRUE(sameFolder(undatedFiles(job_.snapshot()), undatedFiles(overlaid(job, c.jobAfter))));
    EXPECT_TRUE(sameFolder(outside_.snapshot(), overlaid(outside, c.outsideAfter)));
  }

  const Files kGood = {{"SKELDARN.CFG", kStandardConfig}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
  const std::string kPasswd = "root:x:0:0:root:/root:/bin/sh\n";
  ScratchFolder job_, outside_;
  OtherUsersProgram other_;
};

TEST_F(UnsafePath, NoFileIsReachedThroughWhatAnotherUserPlanted) {
  const Files target = {{"TARGET.LST", "abc\r\n"}};
  const Files refused = {{"SKELDARN.ERR", record(75)}};
  const Files passwd = {{"passwd", kPasswd}};
  const UnsafeCase cases[] = {
      {"the target list swapped for B's link to root's file", {}, passwd,
       [](const Places& at) { link(at.outside / "passwd", at.job / "TARGET.LST", kOther); }, {75, 0, 0}, refused, {}},
      // No configuration: the run has error 53 to record.
      {"the error log swapped for B's link to root's file", {}, passwd,
       [](const Places& at) {
         fs::remove(at.job / "SKELDARN.CFG");
         link(at.outside / "passwd", at.job / "SKELDARN.ERR", kOther);
       },
       {0, 75, 0}, {}, {}},
      {"the target list B's link to a new file in root's folder", {}, {},
       [](const Places& at) { link(at.outside / "new", at.job / "TARGET.LST", kOther); }, {75, 0, 0}, refused, {}},
      {"the source file B's link to a file only root may read", {}, {{"secret", "x,abc"}},
       [](const Places& at) {
         fs::remove(at.job / "SOURCE.TXT");
         link(at.outside / "secret", at.job / "SOURCE.TXT", kOther);
       },
       {75, 0, 0}, refused, {}},
      {"the match list B's link to a file only root may read", {{"SKELDARN.DAT", "zzz\r\n"}}, {{"secret", "abc\r\n"}},
       [](const Places& at) {
         fs::remove(at.job / "SKELDARN.DAT");
         link(at.outside / "secret", at.job / "SKELDARN.DAT", kOther);
       },
       {75, 0, 0}, refused, {}},
      {"the target list a hard link to root's file", {}, passwd,
       [](const Places& at) { fs::create_hard_link(at.outside / "passwd", at.job / "TARGET.LST"); }, {75, 0, 0},
       refused, {}},
      {"B's link in B's folder named by the configuration",
       {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST,LOGS/ACTIVITY.LOG"}, {"LOGS", kDirectory}}, passwd,
       [](const Places& at) {
         own(at.job / "LOGS", kOther);
         mode(at.job / "LOGS", 0755);
         link(at.outside / "passwd", at.job / "LOGS/ACTIVITY.LOG", kOther);
       },
       {75, 0, 0}, overlaid(refused, target), {}},
      {"a folder on the way B's link to root's folder", {{"SKELDARN.CFG", "SOURCE.TXT,TARGET.LST,LOGS/ACTIVITY.LOG"}},
       {{"ACTIVITY.LOG", "old\r\n"}}, [](const Places& at) { link(at.outside, at.job / "LOGS", kOther); },
       {75, 0, 0}, overlaid(refused, target), {}},
      // B makes it where hard links are not protected (fs.protected_hardlinks=0).
      {"the target list a second name of root's link to root's file", {}, {{"list", "old\r\n"}},
       [](const Places& at) {
         link(at.outside / "list", at.outside / "link", 0);
         fs::create_hard_link(at.outside / "link", at.job / "TARGET.LST");
       },
       {75, 0, 0}, refused, {}},
      {"past B's link to B's folder, a .. up into root's folder", {{"SKELDARN.CFG", "SOURCE.TXT,LOGS/../list,ACTIVITY.LOG"}},
       {{"list", "old\r\n"}, {"B", kDirectory}},
       [](const Places& at) {
         own(at.outside / "B", kOther);
         link(at.outside / "B", at.job / "LOGS", kOther);
       },
       {75, 0, 0}, refused, {}},
      {"B's own target list in a sticky folder anyone may write", {{"TARGET.LST", "B's list\r\n"}}, {},
       [](const Places& at) {
         own(at.job / "TARGET.LST", kOther);
         mode(at.job, 01777);
       },
       {75, 0, 0}, refused, {}},
  };
  for (const UnsafeCase& c : cases) checkThenRun(c);
}

TEST_F(UnsafePath, LinksTheirOwnersMaySetAreFollowed) {
  const std::string abc = "abc\r\n";
  const UnsafeCase cases[] = {
      {"root's own link to root's file", {}, {{"list", "old\r\n"}},
       [](const Places& at) { link(at.outside / "list", at.job / "TARGET.LST", 0); }, {0, 0, 1},
       {{"ACTIVITY.LOG", activityRecord("abc")}}, {{"list", "old\r\n" + abc}}},
      {"B's link to B's own file", {}, {{"list", "old\r\n"}},
       [](const Places& at) {
         own(at.outside / "list", kOther);
         link(at.outside / "list", at.job / "TARGET.LST", kOther);
       },
       {0, 0, 1}, {{"ACTIVITY.LOG", activityRecord("abc")}}, {{"list", "old\r\n" + abc}}},
      {"past B's link, a .. that stays in B's folder", {{"SKELDARN.CFG", "SOURCE.TXT,LOGS/../list,ACTIVITY.LOG"}},
       {{"B", kDirectory}, {"B/list", "old\r\n"}, {"B/sub", kDirectory}},
       [](const Places& at) {
         for (const char* name : {"B", "B/list", "B/sub"}) own(at.outside / name, kOther);
         link(at.outside / "B/sub", at.job / "LOGS", kOther);
       },
       {0, 0, 1}, {{"ACTIVITY.LOG", activityRecord("abc")}}, {{"B/list", "old\r\n" + abc}}},
      {"a hard link in a folder only root may write", {}, {{"list", "old\r\n"}},
       [](const Places& at) {
         fs::create_hard_link(at.outside / "list", at.job / "TARGET.LST");
         mode(at.job, 0755);
       },
       {0, 0, 1}, {{"TARGET.LST", "old\r\n" + abc}, {"ACTIVITY.LOG", activityRecord("abc")}},
       {{"list", "old\r\n" + abc}}},
      {"B's run through B's own links", {{"TARGET.LST", linkTo("LIST")}, {"LIST", "old\r\n"}}, {},
       [](const Places& at) {
         for (const char* name : {"", "SKELDARN.CFG", "SOURCE.TXT", "SKELDARN.DAT", "TARGET.LST", "LIST"}) {
           own(at.job / name, kOther);
         }
         mode(at.job, 0755);
       },
       {0, 0, 1}, {{"LIST", "old\r\n" + abc}, {"ACTIVITY.LOG", activityRecord("abc")}}, {}, true},
      // Beside the refusals: what a shared folder rightly holds.
      {"B's run through B's own link in B's folder that B's group may write",
       {{"TARGET.LST", linkTo("LIST")}, {"LIST", "old\r\n"}}, {},
       [](const Places& at) {
         for (const char* name : {"", "SKELDARN.CFG", "SOURCE.TXT", "SKELDARN.DAT", "TARGET.LST", "LIST"}) {
           own(at.job / name, kOther);
         }
         mode(at.job, 02775);
       },
       {0, 0, 1}, {{"LIST", "old\r\n" + abc}, {"ACTIVITY.LOG", activityRecord("abc")}}, {}, true},
      {"the folder owner's own target list in the owner's sticky folder anyone may write",
       {{"TARGET.LST", "B's list\r\n"}}, {},
       [](const Places& at) {
         own(at.job, kOther);
         own(at.job / "TARGET.LST", kOther);
         mode(at.job, 01777);
       },
       {0, 0, 1}, {{"TARGET.LST", "B's list\r\n" + abc}, {"ACTIVITY.LOG", activityRecord("abc")}}, {}},
      {"B's run on a second name of B's own list in B's own folder", {{"LIST", "old\r\n"}}, {},
       [](const Places& at) {
         fs::create_hard_link(at.job / "LIST", at.job / "TARGET.LST");
         for (const char* name : {"", "SKELDARN.CFG", "SOURCE.TXT", "SKELDARN.DAT", "LIST"}) own(at.job / name, kOther);
         mode(at.job, 0755);
       },
       {0, 0, 1}, {{"LIST", "old\r\n" + abc}, {"TARGET.LST", "old\r\n" + abc}, {"ACTIVITY.LOG", activityRecord("abc")}},
       {}, true},
  };
  for (const UnsafeCase& c : cases) checkThenRun(c);
}

// As user B, swaps two names of B's folder over and over until stopped,
// or a minute has passed.
class NameSwapper {
 public:
  NameSwapper(const fs::path& one, const fs::path& other) {
    const std::string a = one.string(), b = other.string();
    pid_ = fork();
    if (pid_ != 0) return;
    if (setgroups(0, nullptr) != 0 || setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) {
      _exit(1);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    _exit(0);
  }
  ~NameSwapper() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// B's link to B's own file, looked at and found B's, then swapped in B's
// folder for C's file before the open: the run never writes C's file. Four
// shards of 100 runs, each with a swapper of its own.
constexpr int kSwapShards = 4;

TEST_P(UnsafePath, ALinkSwappedUnderTheRunLeadsToNoOtherUsersFile) {
  const std::string theirs = "C's\r\n";
  const UnsafeCase c = {"B swaps C's file under B's link", {}, {{"B", kDirectory}, {"B/list", "B's\r\n"}, {"B/theirs", theirs}},
                        [](const Places& at) {
                          own(at.outside / "B", kOther);
                          own(at.outside / "B/list", kOther);
                          own(at.outside / "B/theirs", kThird);
                          mode(at.job, 01777);
                          link(at.outside / "B/list", at.job / "TARGET.LST", kOther);
                        },
                        {}, {}, {}};
  const Places places = layOut(c);
  const fs::path one = places.outside / "B/list", other = places.outside / "B/theirs";
  auto thirdsFile = [&] {
    struct stat info {};
    return stat(one.c_str(), &info) == 0 && info.st_uid == kThird ? one : other;
  };
  BinaryRun run;
  run.timeLimit = std::chrono::seconds(10);
  int written = 0;
  {
    NameSwapper swapper(one, other);
    ASSERT_TRUE(swapper.started());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 400 / kSwapShards && std::chrono::steady_clock::now() < end; ++i) {
      BinaryOutcome ran = runBinary(places.job, run);
      ASSERT_TRUE(ran.exited && !ran.timedOut);
      if (!fs::exists(places.job / "SKELDARN.ERR")) ++written;
      fs::remove(places.job / "SKELDARN.ERR");
      fs::remove(places.job / "ACTIVITY.LOG");
    }
  }
  EXPECT_EQ(readFile(thirdsFile()), theirs) << "a run wrote C's file";
  EXPECT_GT(written, 0) << "no run reached B's own file";
}
INSTANTIATE_TEST_SUITE_P(Swaps, UnsafePath, ::testing::Range(0, kSwapShards));

// A write to one of the kernel's own files is a request to it: the target
// list that leads to one is a device, which takes no append. In a UTS
// namespace of the run's own, so the machine's name is never at stake.
TEST_F(UnsafePath, ALinkToAKernelFileIsADevice) {
  ASSERT_TRUE(haveTool("unshare"));
  const fs::path after = job_.path().string() + ".hostname";
  const std::vector<std::string> ownNamespace = {
      "unshare", "-u", "sh", "-c", "\"$0\" \"$@\"; status=$?; cat /proc/sys/kernel/hostname >" + after.string() +
                                       "; exit $status"};
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  const UnsafeCase c = {"the target list root's link to the host name", {}, {},
                        [](const Places& at) { link("/proc/sys/kernel/hostname", at.job / "TARGET.LST", 0); },
                        {54, 0, 0}, {{"SKELDARN.ERR", record(54)}}, {}};
  checkThenRun(c, ownNamespace);
  EXPECT_EQ(readFile(after), std::string(name) + "\n") << "the run wrote to the host name";
  fs::remove(after);
}

// The kernel's links to a process's own open files lead where no path does
// (a pipe): /dev/stdin and /dev/fd reach the pipe the run was given, read
// as input and a device to a writer, as before any link was walked.
TEST(KernelLinks, APipeTheRunWasGivenIsReachedThroughThem) {
  ASSERT_TRUE(haveFakeTime());
  struct Case {
    const char* name;
    std::string config, shell;
    RunResult expected;
    Files after;
  };
  const Files added = {{"TARGET.LST", "abc\r\n"}, {"ACTIVITY.LOG", activityRecord("abc")}};
  const Case cases[] = {
      {"the source file /dev/stdin, a pipe", "/dev/stdin,TARGET.LST,ACTIVITY.LOG", "printf x,abc | \"$0\" \"$@\"",
       {0, 0, 1}, added},
      {"the source file /dev/fd/3, a pipe", "/dev/fd/3,TARGET.LST,ACTIVITY.LOG",
       "printf x,abc | { \"$0\" \"$@\" 3<&0; }", {0, 0, 1}, added},
      {"the target list /dev/stdin, a pipe", "SOURCE.TXT,/dev/stdin,ACTIVITY.LOG", "printf '' | \"$0\" \"$@\"",
       {54, 0, 0}, {{"SKELDARN.ERR", record(54)}}},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    const Files files = {{"SKELDARN.CFG", c.config}, {"SOURCE.TXT", "x,abc"}, {"SKELDARN.DAT", "abc\r\n"}};
    for (const char* argument : {"--check", ""}) {
      SCOPED_TRACE(std::string(c.name) + (*argument ? ", checked" : ", run"));
      folder.reset(files);
      BinaryRun how = withFixedClock(kFixedClock);
      how.wrapper = {"sh", "-c", c.shell};
      how.timeLimit = std::chrono::seconds(10);
      if (*argument) how.arguments = {argument};
      BinaryOutcome outcome = runBinary(folder.path(), how);
      EXPECT_TRUE(outcome.exited && !outcome.timedOut);
      if (*argument) {
        EXPECT_EQ(outcome.status, c.expected.recorded + c.expected.fatal == 0 ? 0 : 1) << outcome.out;
        EXPECT_EQ(forecastOf(outcome.out), c.expected) << outcome.out;
        EXPECT_TRUE(sameFolder(folder.snapshot(), files));
      } else {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(sameFolder(folder.snapshot(), overlaid(files, c.after)));
      }
    }
  }
}

// A name the system finds too long is refused as such, never taken for a
// missing one to be looked for in other spellings and created.
TEST(LongName, ANameTooLongIsRefusedAndNothingCreated) {
  ASSERT_TRUE(haveFakeTime());
  ScratchFolder folder;
  const Files files = {{"SKELDARN.CFG", "SOURCE.TXT,DIR" + std::string(5000, '/') + "T.LST,ACTIVITY.LOG"},
                       {"SOURCE.TXT", "x,abc"},
                       {"SKELDARN.DAT", "abc\r\n"},
                       {"DIR", kDirectory}};
  for (const char* argument : {"--check", ""}) {
    SCOPED_TRACE(*argument ? argument : "the run");
    folder.reset(files);
    BinaryRun how = withFixedClock(kFixedClock);
    if (*argument) how.arguments = {argument};
    BinaryOutcome outcome = runBinary(folder.path(), how);
    EXPECT_TRUE(outcome.exited && !outcome.timedOut);
    if (*argument) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(forecastOf(outcome.out), (RunResult{76, 0, 0})) << outcome.out;
      EXPECT_TRUE(sameFolder(folder.snapshot(), files));
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_TRUE(sameFolder(folder.snapshot(), overlaid(files, {{"SKELDARN.ERR", record(76)}})));
    }
  }
}

}  // namespace
}  // namespace skeldarn
